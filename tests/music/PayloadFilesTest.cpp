#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Brenholt_Functions.h"
#include "MusicTestSupport.h"

namespace {

const std::string Uid = std::to_string(::geteuid());

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7) ^ (i >> 8));
    return bytes;
}

const std::string LibraryBytes = Pattern(3000);
const std::string ModuleBytes = "M.K.module";

void Save(const std::string& fileName, const std::string& bytes) {
    SaveDataToFile(fileName, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// As the intro does it: the library first, the module only when that worked.
void SavePayloads(const std::string& dir) {
    Save(dir + LibraryFileName, LibraryBytes);
    Save(dir + ModuleFileName, ModuleBytes);
}

struct stat Stat(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

class PayloadFiles : public ::testing::Test {
  protected:
    void SetUp() override { ResetMusicUnit(); }
    void TearDown() override { ResetMusicUnit(); }
};

TEST_F(PayloadFiles, TempDirectoryFollowsTmpdir) {
    TTempDir base;
    const std::string own = base.Path() + "/vortane-" + Uid + "/";
    const std::string shared = "/tmp/vortane-" + Uid + "/";
    struct Case {
        std::optional<std::string> tmpdir; // nullopt: unset
        std::string expected;
    };
    const Case cases[] = {
        {base.Path(), own}, {base.Path() + "/", own}, {base.Path() + "//", own},
        {"", shared},       {std::nullopt, shared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpdir.value_or("(unset)"));
        ScopedEnv env("TMPDIR", c.tmpdir ? c.tmpdir->c_str() : nullptr);
        EXPECT_EQ(GetTempDirectory(), c.expected);
    }
    const struct stat info = Stat(own);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
}

TEST_F(PayloadFiles, WritesExactBytesAndReplacesOlderLongerFiles) {
    TTempDir base;
    ScopedEnv env("TMPDIR", base.Path().c_str());
    const std::string path = GetTempDirectory() + LibraryFileName;
    const std::string contents[] = {Pattern(70000), "abc", ""};
    int saves = 0;
    for (const std::string& content : contents) {
        SCOPED_TRACE(content.size());
        Save(path, content);
        EXPECT_EQ(ReadFile(path), content);
        EXPECT_EQ(Stat(path).st_mode & 07777, 0600u);
        EXPECT_EQ(ProcessMessagesCalls, ++saves);
    }
}

// Whatever stands in the way is refused with the create error naming the library file, the
// module is not written, and nothing under TMPDIR changes.
TEST_F(PayloadFiles, RefusesUnsafePlaces) {
    struct Case {
        const char* name;
        const char* tmpdirSuffix;
        std::function<void(const std::string& base, const std::string& dir)> plant;
        bool needsRoot = false;
    };
    const auto makeDir = [](const std::string& dir, mode_t mode) {
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
    };
    const Case cases[] = {
        {"symlink at the library path", "",
         [&](const std::string& base, const std::string& dir) {
             makeDir(dir, 0700);
             WriteFile(base + "/target", "precious");
             ASSERT_EQ(::symlink((base + "/target").c_str(), (dir + LibraryFileName).c_str()), 0);
         }},
        {"missing directory", "/missing", [](const std::string&, const std::string&) {}},
        {"directory is a symlink", "",
         [&](const std::string& base, const std::string& dir) {
             makeDir(base + "/real", 0700);
             const std::string link = dir.substr(0, dir.size() - 1);
             ASSERT_EQ(::symlink((base + "/real").c_str(), link.c_str()), 0);
         }},
        {"file in place of the directory", "",
         [](const std::string&, const std::string& dir) {
             WriteFile(dir.substr(0, dir.size() - 1), "x");
         }},
        {"directory open to everyone", "",
         [&](const std::string&, const std::string& dir) { makeDir(dir, 0777); }},
        {"directory open to the group", "",
         [&](const std::string&, const std::string& dir) { makeDir(dir, 0750); }},
        {"directory of another user", "",
         [&](const std::string&, const std::string& dir) {
             makeDir(dir, 0700);
             ASSERT_EQ(::chown(dir.c_str(), NobodyId, NobodyId), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;
        ProcessMessagesCalls = 0;
        TTempDir base;
        const std::string tmpdir = base.Path() + c.tmpdirSuffix;
        c.plant(base.Path(), tmpdir + "/vortane-" + Uid + "/");
        ScopedEnv env("TMPDIR", tmpdir.c_str());
        const std::string dir = GetTempDirectory();
        const auto before = Snapshot(base.Path());
        EXPECT_EQ(Outcome([&] { SavePayloads(dir); }), CreateError(dir + LibraryFileName));
        EXPECT_EQ(Snapshot(base.Path()), before);
        EXPECT_EQ(ProcessMessagesCalls, 0);
    }
}

// Refusals that only the kernel's permission checks produce, so they run as user nobody.
TEST_F(PayloadFiles, RefusalsOfAnUnprivilegedUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
    struct Case {
        const char* name;
        const char* tmpdirSuffix;
        std::function<void(const std::string& dir)> plant; // runs as root
        bool written;
    };
    const auto nobodysDir = [](const std::string& dir) {
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(::chown(dir.c_str(), NobodyId, NobodyId), 0);
    };
    const Case cases[] = {
        {"nothing in the way", "", [](const std::string&) {}, true},
        {"read-only library file in the way", "",
         [&](const std::string& dir) {
             nobodysDir(dir);
             WriteFile(dir + LibraryFileName, "old", 0400);
             ASSERT_EQ(::chown((dir + LibraryFileName).c_str(), NobodyId, NobodyId), 0);
         },
         false},
        {"directory of root", "",
         [](const std::string& dir) { ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0); }, false},
        {"TMPDIR not writable", "/locked",
         [](const std::string& dir) {
             const std::string locked = dir.substr(0, dir.rfind("/vortane-"));
             ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir base;
        ASSERT_EQ(::chown(base.Path().c_str(), NobodyId, NobodyId), 0);
        const std::string tmpdir = base.Path() + c.tmpdirSuffix;
        const std::string dir = tmpdir + "/vortane-" + std::to_string(NobodyId) + "/";
        c.plant(dir);
        const auto oldLibrary = ReadFile(dir + LibraryFileName);
        ScopedEnv env("TMPDIR", tmpdir.c_str());
        const std::string result = InChild(
            [] {
                const std::string dir = GetTempDirectory();
                return dir + " " + Outcome([&] { SavePayloads(dir); });
            },
            true);
        if (c.written) {
            EXPECT_EQ(result, dir + " ok");
            EXPECT_EQ(ReadFile(dir + LibraryFileName), LibraryBytes);
            EXPECT_EQ(ReadFile(dir + ModuleFileName), ModuleBytes);
            EXPECT_EQ(Stat(dir).st_uid, NobodyId);
            EXPECT_EQ(Stat(dir + LibraryFileName).st_uid, NobodyId);
        } else {
            EXPECT_EQ(result, dir + " " + CreateError(dir + LibraryFileName));
            EXPECT_EQ(ReadFile(dir + LibraryFileName), oldLibrary);
            EXPECT_FALSE(Exists(dir + ModuleFileName));
        }
    }
}

int OpenDescriptors() {
    int count = 0;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (::readdir(fds) != nullptr)
            ++count;
        ::closedir(fds);
    }
    return count;
}

// A file size limit cuts the one write short (or, at 0, fails it): the write error follows,
// the file is closed all the same and no messages are processed.
TEST_F(PayloadFiles, ShortWriteIsAWriteError) {
    TTempDir base;
    ScopedEnv env("TMPDIR", base.Path().c_str());
    const std::string path = GetTempDirectory() + LibraryFileName;
    for (const rlim_t limit : {rlim_t{0}, rlim_t{4096}}) {
        SCOPED_TRACE(limit);
        const std::string result = InChild([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit size{limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &size) != 0) return std::string("setrlimit failed");
            const int before = OpenDescriptors();
            std::string outcome = Outcome([&] { Save(path, Pattern(100000)); });
            outcome += OpenDescriptors() == before ? "; closed" : "; left open";
            return outcome + "; messages processed " + std::to_string(ProcessMessagesCalls);
        });
        EXPECT_EQ(result, "EWriteError: Stream-Write-Fehler; closed; messages processed 0");
    }
}

TEST_F(PayloadFiles, DeletesWhatIsThereModuleFirst) {
    enum Kind { None, File, Directory };
    struct Case {
        const char* name;
        Kind module;
        Kind library;
        bool moduleNamed; // ModuleFilePath set
    };
    const Case cases[] = {
        {"both files", File, File, true},
        {"module already gone", None, File, true},
        {"library already gone", File, None, true},
        {"directory at the module path", Directory, File, true},
        {"no module path", File, File, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir base;
        const std::string module = base.Path() + "/" + ModuleFileName;
        const std::string library = base.Path() + "/" + LibraryFileName;
        for (const auto& [path, kind] :
             {std::pair{module, c.module}, std::pair{library, c.library}}) {
            if (kind == File) WriteFile(path, "x");
            if (kind == Directory) {
                ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
            }
        }
        ModuleFilePath = c.moduleNamed ? module : "";
        LibFilePath = library;
        EXPECT_NO_THROW(DeleteTempFiles());
        EXPECT_EQ(Exists(module), c.module == Directory || (c.module == File && !c.moduleNamed));
        EXPECT_FALSE(Exists(library));
    }
}

} // namespace
