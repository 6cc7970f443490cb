#include "sys/Machine.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

const char* ProgramName() {
    // The file the process runs, read once; the kernel names it whatever the C library.
    static const std::string name = [] {
        std::error_code error;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::string("vortane") : self.filename().string();
    }();
    return name.c_str();
}

bool GraphicsDevicePresent() {
    // Mesa's drivers open a render node; the proprietary NVIDIA driver its control device.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
        if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
    return std::filesystem::exists("/dev/nvidiactl", error);
}

bool DisplayNamed() {
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}
