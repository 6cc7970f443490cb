/*
 * Gives the music tests scratch space on disk, a way to run code in a separate process, and one
 * textual form for results. Whether a call succeeded, threw or ran in a forked child, the outcome
 * comes back as a string, so a test compares a single value. The file checks look at the path
 * itself and not through a symlink, which lets a test notice a planted or replaced link. The music
 * unit keeps its state in globals, so ResetMusicUnit has to run between tests.
 */
#include "MusicTestSupport.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "BASSMOD_Dynamic.h"
#include "Brenholt_Functions.h"
#include "toolkit/Messages.h"
#include "toolkit/SysUtils.h"

int ProcessMessagesCalls = 0;

TTempDir::TTempDir() {
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array.
    char pattern[] = "/tmp/vortane-music-test-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
}

TTempDir::~TTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
}

std::string Outcome(const std::function<void()>& body) {
    try {
        body();
        return "ok";
    } catch (const EFCreateError& e) {
        return "EFCreateError: " + e.Message();
    } catch (const EWriteError& e) {
        return "EWriteError: " + e.Message();
    } catch (const EStreamError& e) {
        return "EStreamError: " + e.Message();
    } catch (const std::exception& e) {
        return std::string("other error: ") + e.what();
    }
}

std::string InChild(const std::function<std::string()>& body, bool asNobody) {
    int channel[2];
    if (::pipe(channel) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        ::close(channel[0]);
        std::string result;
        // Groups go before the user: once setuid has given up root, setgroups and setgid would be
        // refused.
        if (asNobody &&
            (::setgroups(0, nullptr) != 0 || ::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0)) {
            result = "cannot become nobody";
        } else {
            result = body();
        }
        const char* data = result.data();
        std::size_t left = result.size();
        while (left > 0) {
            const ssize_t n = ::write(channel[1], data, left);
            if (n <= 0) break;
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0); // no atexit work in the child: the parent's test owns it
    }
    ::close(channel[1]);
    std::string result;
    char buffer[4096];
    ssize_t n;
    // Read to the end before waiting: a child with more to write than the pipe holds would block
    // in write while the parent blocked in waitpid. The end is seen only because the parent closed
    // its own writing end.
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        result += " [child killed by signal " + std::to_string(WTERMSIG(status)) + "]";
    return result;
}

std::string CreateError(const std::string& fileName, const std::string& reason) {
    return "EFCreateError: Datei " + fileName + " kann nicht erstellt werden" +
           (reason.empty() ? "" : ": " + reason);
}

std::optional<std::string> ReadFile(const std::string& path) {
    // A symlink gives nullopt even when its target is a file. An empty file gives an empty string,
    // so it can be told from a missing one.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& content, mode_t mode) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) throw std::runtime_error("cannot write " + path);
    }
    ::chmod(path.c_str(), mode);
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string();
        struct stat info {};
        ::lstat(path.c_str(), &info);
        // The mode is printed in decimal with its file type bits: a file of user 0 with mode 0600
        // and content "x" becomes "0 33152 x".
        std::string description =
            std::to_string(info.st_uid) + " " + std::to_string(info.st_mode) + " ";
        if (S_ISLNK(info.st_mode))
            description += "-> " + std::filesystem::read_symlink(entry.path()).string();
        else if (S_ISREG(info.st_mode))
            description += *ReadFile(path);
        entries[path] = description;
    }
    return entries;
}

void ResetMusicUnit() {
    BASSMOD_MusicFree = nullptr; // released without a call into the library
    UnloadMusicLibrary();
    SetMessageHandler([] { ++ProcessMessagesCalls; });
    MusicActive = false;
    MusicTried = false;
    ModuleFilePath.clear();
    LibFilePath.clear();
    ProcessMessagesCalls = 0;
}
