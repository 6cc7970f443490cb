// Temporary directories: each one still there when the program exits is removed, however many
// were made and in whatever order the others went. Checked in child processes, since exit()
// ends the process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sys/TempFiles.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(TempDirectoryAtExit, EveryDirectoryStillThereIsRemoved) {
    const struct {
        const char* label;
        int made;
        int removedEarly; // index of one destroyed before the exit, or -1
    } cases[] = {
        {"one", 1, -1},
        {"three", 3, -1},
        {"three, the last gone first", 3, 2},
        {"three, the first gone first", 3, 0},
    };
    for (const auto& c : cases) {
        // Made here rather than as a TTempDirectory, which the child's exit would remove too.
        std::string pattern = (fs::temp_directory_path() / "vortane-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        const fs::path parent = pattern;
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<std::unique_ptr<TTempDirectory>> dirs;
            for (int i = 0; i < c.made; ++i) {
                dirs.push_back(std::make_unique<TTempDirectory>(parent.string(), "dir-"));
                if (!dirs.back()->Ok()) ::_exit(2);
            }
            if (c.removedEarly >= 0) dirs[static_cast<std::size_t>(c.removedEarly)].reset();
            if (Entries(parent).size() != static_cast<std::size_t>(c.made - (c.removedEarly >= 0)))
                ::_exit(3);
            std::exit(0); // the rest are left to the exit: it destroys no local object
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.label << ": " << status;
        EXPECT_EQ(Entries(parent), std::vector<std::string>{}) << c.label;
        fs::remove_all(parent);
    }
}

} // namespace
