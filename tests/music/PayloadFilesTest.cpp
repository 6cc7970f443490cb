/*
 * Checks where the music payloads are written, when writing is refused, what a failed write leaves
 * behind and how the files are deleted. Most tests point TMPDIR at a scratch directory, arrange an
 * obstacle there, ask GetTempDirectory for the private directory and save into it. The outcome is
 * then compared as text, and the files or a snapshot show what changed on disk. Changes a process
 * cannot easily take back, such as a new user, mount namespace or file size limit, are made in a
 * forked child that reports through its returned string. Cases that need root or mounts are
 * skipped where those are not available.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Brenholt_Functions.h"
#include "MusicTestSupport.h"
#include "support/TestFiles.h"

namespace {

// The private directory's name ends in the effective user id. This is the test process's own id,
// so a test whose child becomes nobody has to build the name from NobodyId instead.
const std::string Uid = std::to_string(::geteuid());

// Byte i is the low 8 bits of (i * 7) ^ (i >> 8). Byte 0 is 0 while byte 256 is 1792 ^ 1 cut to 8
// bits, which is 1, so neighbouring blocks of 256 differ and a misplaced block shows. The pattern
// repeats after 65536 bytes.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7) ^ (i >> 8));
    return bytes;
}

// Arbitrary bytes, enough for tests that only save and compare. A test that starts the music needs
// a real library file instead.
const std::string LibraryBytes = Pattern(3000);
const std::string ModuleBytes = "M.K.module";

// The size is passed along with the pointer, so zero bytes inside the content do not end it early.
void Save(const std::string& fileName, const std::string& bytes) {
    SaveDataToFile(fileName, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// As the intro does it: the library first, the module only when that worked.
void SavePayloads(const std::string& dir) {
    // When this save throws, the next line is not reached. That is why the refusal tests expect
    // the library's name in the error and no module on disk.
    Save(dir + LibraryFileName, LibraryBytes);
    Save(dir + ModuleFileName, ModuleBytes);
}

struct stat Stat(const std::string& path) {
    // Zeroed first, so a failed lstat is reported as a test failure and the caller still gets
    // defined values to compare.
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Resets on both sides of each test, because the paths, the bound library and the message counter
// are globals that would otherwise carry over.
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
    // One, two or no final slashes on TMPDIR have to lead to the same directory, and an empty
    // value counts as unset, which means /tmp.
    const Case cases[] = {
        {base.Path(), own}, {base.Path() + "/", own}, {base.Path() + "//", own},
        {"", shared},       {std::nullopt, shared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpdir.value_or("(unset)"));
        ScopedEnv env("TMPDIR", c.tmpdir ? c.tmpdir->c_str() : nullptr);
        EXPECT_EQ(GetTempDirectory(), c.expected);
    }
    // Nothing has been saved yet, so the directory exists because GetTempDirectory made it. The
    // mask 07777 removes the file type and keeps the special bits, so a sticky or setgid bit would
    // fail the comparison too.
    const struct stat info = Stat(own);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
}

TEST_F(PayloadFiles, WritesExactBytesAndReplacesOlderLongerFiles) {
    TTempDir base;
    ScopedEnv env("TMPDIR", base.Path().c_str());
    const std::string path = GetTempDirectory() + LibraryFileName;
    // Each content is shorter than the one before, 70000, 3 and 0 bytes, so a save that kept the
    // old file's tail would be caught by the next comparison.
    const std::string contents[] = {Pattern(70000), "abc", ""};
    int saves = 0;
    for (const std::string& content : contents) {
        SCOPED_TRACE(content.size());
        Save(path, content);
        EXPECT_EQ(ReadFile(path), content);
        EXPECT_EQ(Stat(path).st_mode & 07777, 0600u);
        // Each successful save asks for waiting messages to be handled exactly once, so the
        // counter goes 1, 2, 3.
        EXPECT_EQ(ProcessMessagesCalls, ++saves);
    }
}

// Whatever stands in the way is refused with the create error naming the library file and
// saying why ($D stands for the private directory, $T for the temporary directory, both
// without their final "/"), the module is not written, and nothing under TMPDIR changes.
TEST_F(PayloadFiles, RefusesUnsafePlaces) {
    // TMPDIR becomes the base path plus tmpdirSuffix. The plant step gets the base and the private
    // directory with its final "/", and runs before GetTempDirectory is called. Cases marked
    // needsRoot give something to another user with chown, which an ordinary user may not do.
    struct Case {
        const char* name;
        const char* tmpdirSuffix;
        std::function<void(const std::string& base, const std::string& dir)> plant;
        std::string reason;
        bool needsRoot = false;
    };
    // mkdir applies the umask to its mode, so 0777 could come out as 0755; chmod then sets the
    // exact bits. A failed ASSERT leaves only this lambda, and the case itself goes on.
    const auto makeDir = [](const std::string& dir, mode_t mode) {
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
    };
    const Case cases[] = {
        {"symlink at the library path", "",
         [&](const std::string& base, const std::string& dir) {
             makeDir(dir, 0700);
             // The target lies outside the private directory but under the base, so the snapshot
             // would show a write that went through the link.
             WriteFile(base + "/target", "precious");
             ASSERT_EQ(::symlink((base + "/target").c_str(), (dir + LibraryFileName).c_str()), 0);
         },
         "Too many levels of symbolic links"},
        {"directory in place of the library", "",
         [&](const std::string&, const std::string& dir) {
             makeDir(dir, 0700);
             makeDir(dir + LibraryFileName, 0700);
         },
         "Is a directory"},
        {"library file of another user", "",
         [&](const std::string&, const std::string& dir) {
             makeDir(dir, 0700);
             WriteFile(dir + LibraryFileName, "theirs");
             ASSERT_EQ(::chown((dir + LibraryFileName).c_str(), NobodyId, NobodyId), 0);
         },
         "Operation not permitted", true},
        {"missing directory", "/missing", [](const std::string&, const std::string&) {},
         "$T: No such file or directory"},
        {"directory is a symlink", "",
         [&](const std::string& base, const std::string& dir) {
             makeDir(base + "/real", 0700);
             // The final "/" is cut off because a symlink cannot be created at a name that ends in
             // one.
             const std::string link = dir.substr(0, dir.size() - 1);
             ASSERT_EQ(::symlink((base + "/real").c_str(), link.c_str()), 0);
         },
         "$D is a symbolic link"},
        {"file in place of the directory", "",
         [](const std::string&, const std::string& dir) {
             WriteFile(dir.substr(0, dir.size() - 1), "x");
         },
         "$D: Not a directory"},
        {"directory open to everyone", "",
         [&](const std::string&, const std::string& dir) { makeDir(dir, 0777); },
         "$D is open to other users (mode 0777)"},
        {"directory open to the group", "",
         [&](const std::string&, const std::string& dir) { makeDir(dir, 0750); },
         "$D is open to other users (mode 0750)"},
        {"directory open to be read", "",
         [&](const std::string&, const std::string& dir) { makeDir(dir, 0755); },
         "$D is open to other users (mode 0755)"},
        {"directory of another user", "",
         [&](const std::string&, const std::string& dir) {
             makeDir(dir, 0700);
             ASSERT_EQ(::chown(dir.c_str(), NobodyId, NobodyId), 0);
         },
         "$D belongs to another user", true},
        // Anyone could rename the directory away and put another in its place.
        {"temporary directory open to everyone, without the sticky bit", "/shared",
         [&](const std::string& base, const std::string&) { makeDir(base + "/shared", 0777); },
         "other users may rename what is in $T"},
        {"temporary directory open to everyone, private directory already there", "/shared",
         [&](const std::string& base, const std::string& dir) {
             makeDir(base + "/shared", 0777);
             makeDir(dir, 0700);
         },
         "other users may rename what is in $T"},
        {"temporary directory of another user", "/theirs",
         [&](const std::string& base, const std::string&) {
             // Mode 0755 keeps others from writing here, but the owner still can, so the owner has
             // to be checked as well as the mode.
             makeDir(base + "/theirs", 0755);
             ASSERT_EQ(::chown((base + "/theirs").c_str(), NobodyId, NobodyId), 0);
         },
         "other users may rename what is in $T", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;
        // The fixture resets the counter once per test, not once per case, so each round starts it
        // again at zero.
        ProcessMessagesCalls = 0;
        TTempDir base;
        const std::string tmpdir = base.Path() + c.tmpdirSuffix;
        const std::string privateDir = tmpdir + "/vortane-" + Uid;
        c.plant(base.Path(), privateDir + "/");
        ScopedEnv env("TMPDIR", tmpdir.c_str());
        // An unsuitable place does not show here: the path is returned, and the refusal comes with
        // the first save. The snapshot is taken after this call, so it covers what the saves do.
        const std::string dir = GetTempDirectory();
        const auto before = Snapshot(base.Path());
        std::string reason = c.reason;
        // Puts the real paths into the expected reason. With TMPDIR at /tmp/b/missing, "$T: No
        // such file or directory" becomes "/tmp/b/missing: No such file or directory". A reason
        // without a mark stays as it is.
        for (const auto& [mark, path] : {std::pair{"$D", privateDir}, std::pair{"$T", tmpdir}})
            if (const auto at = reason.find(mark); at != std::string::npos)
                reason.replace(at, 2, path);
        EXPECT_EQ(Outcome([&] { SavePayloads(dir); }), CreateError(dir + LibraryFileName, reason));
        EXPECT_EQ(Snapshot(base.Path()), before);
        EXPECT_EQ(ProcessMessagesCalls, 0);
    }
}

// Refusals that only the kernel's permission checks produce, so they run as user nobody.
TEST_F(PayloadFiles, RefusalsOfAnUnprivilegedUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
    // The plant step runs as root and the saves run as nobody. With written set, both payloads
    // must arrive; otherwise the reason is the end of the expected create error.
    struct Case {
        const char* name;
        const char* tmpdirSuffix;
        std::function<void(const std::string& dir)> plant; // runs as root
        bool written;
        std::string reason; // $D: the private directory without its final "/"
    };
    const auto nobodysDir = [](const std::string& dir) {
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(::chown(dir.c_str(), NobodyId, NobodyId), 0);
    };
    const Case cases[] = {
        {"nothing in the way", "", [](const std::string&) {}, true, ""},
        {"read-only library file in the way", "",
         [&](const std::string& dir) {
             nobodysDir(dir);
             // Root would be let through a file of mode 0400, so only the child running as nobody
             // can meet this refusal.
             WriteFile(dir + LibraryFileName, "old", 0400);
             ASSERT_EQ(::chown((dir + LibraryFileName).c_str(), NobodyId, NobodyId), 0);
         },
         false, "Permission denied"},
        {"directory of root", "",
         [](const std::string& dir) { ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0); }, false,
         "$D: Permission denied"},
        {"TMPDIR not writable", "/locked",
         [](const std::string& dir) {
             // Recovers TMPDIR from the private directory's path. The search runs from the end
             // because the scratch directory's own name also starts with "vortane-"; searching
             // from the front would cut the path down to /tmp.
             const std::string locked = dir.substr(0, dir.rfind("/vortane-"));
             ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
         },
         false, "$D: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir base;
        // The scratch directory is made with mode 0700 for root, so without this chown nobody
        // could not even enter it, and every case would fail for the same reason.
        ASSERT_EQ(::chown(base.Path().c_str(), NobodyId, NobodyId), 0);
        const std::string tmpdir = base.Path() + c.tmpdirSuffix;
        const std::string dir = tmpdir + "/vortane-" + std::to_string(NobodyId) + "/";
        c.plant(dir);
        // nullopt where no library was planted, so the later comparison also proves that a refused
        // save created none.
        const auto oldLibrary = ReadFile(dir + LibraryFileName);
        ScopedEnv env("TMPDIR", tmpdir.c_str());
        // The directory is returned along with the outcome, since GetTempDirectory has to be
        // evaluated under the child's user id for its name to be nobody's.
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
            std::string reason = c.reason;
            if (const auto at = reason.find("$D"); at != std::string::npos)
                reason.replace(at, 2, dir.substr(0, dir.size() - 1));
            EXPECT_EQ(result, dir + " " + CreateError(dir + LibraryFileName, reason));
            EXPECT_EQ(ReadFile(dir + LibraryFileName), oldLibrary);
            EXPECT_FALSE(Exists(dir + ModuleFileName));
        }
    }
}

// A hard link at a payload name to a file elsewhere: the payload replaces the link, and the file
// it shared its contents with stays as it was.
TEST_F(PayloadFiles, AHardLinkAtAPayloadNameIsReplacedNotWrittenThrough) {
    TTempDir base;
    ScopedEnv env("TMPDIR", base.Path().c_str());
    const std::string dir = GetTempDirectory();
    const std::string outside = base.Path() + "/precious";
    for (const std::string& name : {LibraryFileName, ModuleFileName}) {
        SCOPED_TRACE(name);
        // Every round starts with a new outside file, because the last one was unlinked at the end
        // of its round. The payload name is cleared as well, since link fails on a name that
        // exists, and the first round leaves a module there.
        WriteFile(outside, "precious, and longer than the payload");
        ::unlink((dir + name).c_str());
        ASSERT_EQ(::link(outside.c_str(), (dir + name).c_str()), 0);
        SavePayloads(dir);
        EXPECT_EQ(ReadFile(outside), "precious, and longer than the payload");
        EXPECT_EQ(ReadFile(dir + LibraryFileName), LibraryBytes);
        EXPECT_EQ(ReadFile(dir + ModuleFileName), ModuleBytes);
        // The outside file still exists at this point, so a count of 1 means the payload has an
        // inode of its own.
        EXPECT_EQ(Stat(dir + name).st_nlink, 1u);
        ::unlink(outside.c_str());
    }
}

// Mounts a fresh tmpfs without execute permission at dir, in a mount namespace of this process's
// own, so the mount goes with it. Returns why it cannot, or "".
std::string MountNoExec(const std::string& dir) {
    // Call this inside InChild: the new namespace belongs to the calling process, and the test
    // process itself should keep its view of the file system.
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    // A new namespace can still share mount events with the one it was copied from. Marking every
    // mount private keeps the tmpfs below from appearing outside the child.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("private mounts: ") + std::strerror(errno);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOEXEC | MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return std::string("mount: ") + std::strerror(errno);
    return "";
}

// A temporary directory that does not let the library be run: the payloads go to the first
// private directory that does, $XDG_RUNTIME_DIR/vortane/, then the cache directory's vortane/,
// and the music plays from there. With none, the temporary directory stays, one line on stderr
// says why, and the intro is silent.
TEST_F(PayloadFiles, ANoExecTemporaryDirectoryFallsBackToOneThatRuns) {
    {
        // Tries the mount once in a child of its own, so that a system which does not allow it
        // skips the test instead of failing each case.
        TTempDir probe;
        const std::string why = InChild([&] { return MountNoExec(probe.Path()); });
        if (!why.empty()) GTEST_SKIP() << "cannot mount a noexec tmpfs here (" << why << ")";
    }
    struct Case {
        const char* name;
        bool noexecTmp;
        const char* runtime; // XDG_RUNTIME_DIR under the base; nullptr: unset
        bool noexecRuntime;
        const char* cache;    // XDG_CACHE_HOME under the base
        const char* home;     // HOME under the base
        const char* plant;    // a directory made beforehand (mode 0755) under the base
        const char* expected; // the payload directory under the base; "tmp" for TMPDIR's
        bool plays;
    };
    const Case cases[] = {
        {"temporary directory runs", false, "run", false, nullptr, "home", nullptr, "tmp", true},
        {"runtime directory", true, "run", false, "cache", "home", nullptr, "run/vortane/", true},
        {"runtime directory noexec too", true, "run", true, "cache", "home", nullptr,
         "cache/vortane/", true},
        {"runtime directory's vortane/ open to others", true, "run", false, nullptr, "home",
         "run/vortane", "home/.cache/vortane/", true},
        {"no runtime directory", true, nullptr, false, "cache", "home", nullptr, "cache/vortane/",
         true},
        {"only a home", true, nullptr, false, nullptr, "home", nullptr, "home/.cache/vortane/",
         true},
        {"nothing else", true, "run", true, nullptr, nullptr, nullptr, "tmp", false},
    };
    // StartMusic has to load this file, so the cases save the bytes of the fake library and not
    // the pattern.
    const std::string library = ReadFile(FAKE_BASSMOD_PATH).value();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir base;
        const std::string root = base.Path() + "/";
        // The cache directory and home/.cache are left out on purpose: the cases that expect a
        // payload directory there also show that missing parents are created.
        for (const char* made : {"tmp", "run", "home"})
            ASSERT_EQ(::mkdir((root + made).c_str(), 0700), 0);
        if (c.plant != nullptr) {
            // Made and then set to 0755 whatever the umask, so the directory is readable by others
            // and has to be passed over for the next candidate.
            ASSERT_EQ(::mkdir((root + c.plant).c_str(), 0700), 0);
            ASSERT_EQ(::chmod((root + c.plant).c_str(), 0755), 0);
        }
        const std::string tmpDir = root + "tmp/vortane-" + Uid + "/";
        const std::string expected = std::string(c.expected) == "tmp" ? tmpDir : root + c.expected;
        const auto under = [&](const char* relative) {
            return relative != nullptr ? std::optional<std::string>(root + relative) : std::nullopt;
        };
        ScopedEnv tmp("TMPDIR", root + "tmp");
        ScopedEnv runtime("XDG_RUNTIME_DIR",
                          under(c.runtime) ? under(c.runtime)->c_str() : nullptr);
        ScopedEnv cache("XDG_CACHE_HOME", under(c.cache) ? under(c.cache)->c_str() : nullptr);
        ScopedEnv home("HOME", under(c.home) ? under(c.home)->c_str() : nullptr);
        ScopedEnv noLog("FAKE_BASSMOD_LOG", nullptr);
        // Lies beside tmp and run, not in them: the child's mounts cover those two, and the parent
        // could not see a file written there.
        const std::string errors = root + "stderr";

        const std::string result = InChild([&] {
            for (const auto& [mount, wanted] :
                 {std::pair{root + "tmp", c.noexecTmp}, std::pair{root + "run", c.noexecRuntime}}) {
                if (!wanted) continue;
                // The new tmpfs comes with mode 1777. It is set back to 0700 afterwards, the mode
                // of the directory it covers, so that noexec stays the obstacle being tested and
                // not open permissions.
                std::string why = MountNoExec(mount);
                if (!why.empty()) return why;
                ::chmod(mount.c_str(), 0700);
            }
            // Anything still buffered goes to the old stderr before descriptor 2 is pointed at the
            // file, so the file holds only what the music code says.
            std::fflush(stderr);
            const int log = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(log, 2);
            const std::string dir = GetTempDirectory();
            Save(dir + LibraryFileName, library);
            Save(dir + ModuleFileName, ModuleBytes);
            const bool plays = StartMusic(dir, LibraryFileName, dir + ModuleFileName);
            StopMusic();
            return dir + (plays ? " plays" : " silent");
        });
        EXPECT_EQ(result, expected + (c.plays ? " plays" : " silent"));
        const std::string said = ReadFile(errors).value_or("");
        if (c.plays) {
            // Falling back to another directory is not worth a message; only the case that ends in
            // silence writes its one line.
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            EXPECT_NE(said.find(tmpDir), std::string::npos) << said;
            EXPECT_NE(said.find("noexec"), std::string::npos) << said;
        }
    }
}

// The names in a directory, hidden ones included.
std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

// A file size limit cuts the write short (or, at 0, fails it): the write error follows, naming
// the file and the system's reason; the file is closed all the same, no hidden temporary file
// is left and no messages are processed.
TEST_F(PayloadFiles, ShortWriteIsAWriteError) {
    TTempDir base;
    ScopedEnv env("TMPDIR", base.Path().c_str());
    const std::string path = GetTempDirectory() + LibraryFileName;
    // A limit of 0 refuses the first byte. With 4096 the first part of the 100000 bytes is
    // accepted and the rest refused, which takes the path of a partial write.
    for (const rlim_t limit : {rlim_t{0}, rlim_t{4096}}) {
        SCOPED_TRACE(limit);
        // Going over the limit raises SIGXFSZ, which kills a process by default. Once it is
        // ignored, write fails with "File too large" instead. The limit does not apply to pipes,
        // so the child can still send its result.
        const std::string result = InChild([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit size{limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &size) != 0) return std::string("setrlimit failed");
            const int before = OpenDescriptors();
            std::string outcome = Outcome([&] { Save(path, Pattern(100000)); });
            outcome += OpenDescriptors() == before ? "; closed" : "; left open";
            return outcome + "; messages processed " + std::to_string(ProcessMessagesCalls);
        });
        EXPECT_EQ(result, "EWriteError: Stream-Write-Fehler: " + path +
                              ": File too large; closed; messages processed 0");
        // Neither a partial library nor a temporary file under another name may remain after
        // either limit.
        EXPECT_EQ(Listing(GetTempDirectory()), std::vector<std::string>{});
    }
}

// A temporary directory on a read-only file system: the private directory cannot be made
// there, and the error says so in the system's words.
TEST_F(PayloadFiles, AReadOnlyTemporaryDirectoryIsNamedAsTheReason) {
    TTempDir base;
    // Permission bits would not stop root, but a read-only mount refuses every user, so this gives
    // the same error whoever runs the test.
    const std::string result = InChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", base.Path().c_str(), "tmpfs", MS_RDONLY, "mode=0700") != 0)
            return std::string("mount: ") + std::strerror(errno);
        ScopedEnv env("TMPDIR", base.Path().c_str());
        const std::string dir = GetTempDirectory();
        return Outcome([&] { SavePayloads(dir); });
    });
    // Searching backwards from position 0 is a test for a prefix. Outcome returns "ok" or text
    // that starts with an error class, so it cannot be mistaken for a failed mount.
    if (result.rfind("mount: ", 0) == 0) GTEST_SKIP() << "cannot mount a tmpfs here: " << result;
    const std::string dir = base.Path() + "/vortane-" + Uid;
    EXPECT_EQ(result, CreateError(dir + "/" + LibraryFileName, dir + ": Read-only file system"));
}

// A small file system that holds one copy of a payload but not two: a close before tick 100
// left the files, and the next start's new copy does not fit beside the old one. The old one is
// ours and replaced anyway, so it goes first; a payload too large for the file system even
// alone is a write error with the system's reason.
TEST_F(PayloadFiles, ANewCopyThatDoesNotFitBesideTheOldReplacesIt) {
    {
        TTempDir probe;
        const std::string why = InChild([&] { return MountNoExec(probe.Path()); });
        if (!why.empty()) GTEST_SKIP() << "cannot mount a tmpfs here (" << why << ")";
    }
    TTempDir base;
    const std::string small = base.Path() + "/small";
    ASSERT_EQ(::mkdir(small.c_str(), 0700), 0);
    // The file system below holds 64k, or 65536 bytes. One copy of 40000 fits and two, 80000, do
    // not. Equal lengths with different bytes make sure that an old copy left in place is not
    // taken for the new one.
    const std::string first = Pattern(40000), second = std::string(40000, 'x');
    const std::string result = InChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
            return std::string("mount: ") + std::strerror(errno);
        ScopedEnv env("TMPDIR", small.c_str());
        const std::string path = GetTempDirectory() + LibraryFileName;
        std::string said;
        for (const std::string* bytes : {&first, &second}) {
            said += Outcome([&] { Save(path, *bytes); }) + "; ";
            // Read back inside the child, because the mount exists only in its namespace and the
            // parent would find an empty directory.
            said += ReadFile(path) == *bytes ? "written; " : "not written; ";
        }
        // 100000 bytes exceed the whole file system, so removing the old copy does not help. The
        // save fails, and the old copy is gone as well: the expected count of entries left is 0.
        said += Outcome([&] { Save(path, Pattern(100000)); });
        said += "; " + std::to_string(Listing(GetTempDirectory()).size()) + " left";
        return said;
    });
    const std::string path = small + "/vortane-" + Uid + "/" + LibraryFileName;
    EXPECT_EQ(result, "ok; written; ok; written; EWriteError: Stream-Write-Fehler: " + path +
                          ": No space left on device; 0 left");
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
        // The two globals are what DeleteTempFiles works from. Setting them directly makes it
        // possible to test deletion without starting the music.
        ModuleFilePath = c.moduleNamed ? module : "";
        LibFilePath = library;
        EXPECT_NO_THROW(DeleteTempFiles());
        // The module survives in two cases: a directory stands at its path, or it is a file whose
        // path was never recorded. The library has to go in every case, so a module that cannot be
        // deleted must not stop the rest.
        EXPECT_EQ(Exists(module), c.module == Directory || (c.module == File && !c.moduleNamed));
        EXPECT_FALSE(Exists(library));
    }
}

} // namespace
