#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "MusicTestSupport.h"
#include "sys/PrivateDir.h"
#include "toolkit/SysUtils.h"

namespace {

struct stat Stat(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* listing = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(listing))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.insert(entry->d_name);
        ::closedir(listing);
    }
    return names;
}

// What the save reports, in the words the intro's errors carry ("ok", or the error and its text).
std::string SaveOutcome(const TPrivateDir& dir, const std::string& name, const std::string& bytes) {
    return Outcome([&] {
        switch (dir.SaveFile(name, bytes.data(), bytes.size())) {
        case TSaveResult::Saved:
            return;
        case TSaveResult::CannotCreate:
            throw FileCreateError(dir.Path() + name);
        case TSaveResult::WriteFailed:
            throw EWriteError("Stream-Write-Fehler");
        }
    });
}

// A private directory "own" inside a scratch directory, held open.
class PrivateDir : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(Dir.Open(Path)); }
    TTempDir Base;
    const std::string Path = Base.Path() + "/own/";
    TPrivateDir Dir;
};

// Whatever was at the name is replaced by a new owner-only file and never written through: a
// hard link to a file elsewhere leaves that file as it was. No temporary file is left behind.
TEST_F(PrivateDir, SaveReplacesWhatIsThereInsteadOfWritingThroughIt) {
    struct Case {
        const char* name;
        const char* old; // nullptr: nothing there
        mode_t mode;
        bool hardLink;
    };
    const Case cases[] = {
        {"nothing there", nullptr, 0, false},
        {"an older, longer file", "an older file, longer than the new one", 0600, false},
        {"a file others may read", "old", 0644, false},
        {"a hard link to a file outside", "precious", 0600, true},
    };
    const std::string outside = Base.Path() + "/outside";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path + "payload";
        ::unlink(path.c_str());
        ::unlink(outside.c_str());
        if (c.old != nullptr) {
            WriteFile(c.hardLink ? outside : path, c.old, c.mode);
            if (c.hardLink) {
                ASSERT_EQ(::link(outside.c_str(), path.c_str()), 0);
            }
        }
        EXPECT_EQ(SaveOutcome(Dir, "payload", "new"), "ok");
        EXPECT_EQ(ReadFile(path), "new");
        EXPECT_EQ(Stat(path).st_mode & 07777, 0600u);
        EXPECT_EQ(Stat(path).st_nlink, 1u);
        if (c.hardLink) {
            EXPECT_EQ(ReadFile(outside), c.old);
        }
        EXPECT_EQ(Entries(Path), std::set<std::string>{"payload"});
    }
}

// Things in the way that are not a regular file of ours are refused with the create error and
// left as they were; a FIFO without reader must not hang the open.
TEST_F(PrivateDir, SaveRefusesWhatIsNotARegularFileOfOurs) {
    struct Case {
        const char* name;
        void (*plant)(const std::string& path);
        bool needsRoot;
    };
    const Case cases[] = {
        {"directory", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, false},
        {"fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, false},
        {"symlink to a file",
         [](const std::string& p) {
             WriteFile(p + ".target", "keep");
             ::symlink((p + ".target").c_str(), p.c_str());
         },
         false},
        {"dangling symlink",
         [](const std::string& p) { ::symlink((p + ".new").c_str(), p.c_str()); }, false},
        {"file of another user",
         [](const std::string& p) {
             WriteFile(p, "theirs", 0666);
             ::chown(p.c_str(), NobodyId, NobodyId);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;
        TTempDir scratch;
        TPrivateDir dir;
        ASSERT_TRUE(dir.Open(scratch.Path()));
        c.plant(scratch.Path() + "/out.bin");
        const auto before = Snapshot(scratch.Path());
        EXPECT_EQ(SaveOutcome(dir, "out.bin", "data"), CreateError(dir.Path() + "out.bin"));
        EXPECT_EQ(Snapshot(scratch.Path()), before);
    }
}

// Renamed away and replaced by another directory of the same name, the held directory is still
// the one written to, deleted from and reached through Through().
TEST_F(PrivateDir, StaysWithTheDirectoryItOpenedWhenThePathIsSwapped) {
    const std::string moved = Base.Path() + "/moved";
    ASSERT_EQ(::rename(Path.c_str(), moved.c_str()), 0);
    ASSERT_EQ(::mkdir(Path.c_str(), 0700), 0);
    WriteFile(Path + "planted", "planted");

    EXPECT_TRUE(Dir.StillPrivate());
    EXPECT_EQ(Dir.Path(), Path);
    EXPECT_EQ(SaveOutcome(Dir, "payload", "ours"), "ok");
    EXPECT_EQ(ReadFile(moved + "/payload"), "ours");
    EXPECT_EQ(ReadFile(Dir.Through("payload")), "ours");
    EXPECT_FALSE(ReadFile(Dir.Through("planted")));
    Dir.DeleteFile("planted");
    EXPECT_EQ(ReadFile(Path + "planted"), "planted");
    Dir.DeleteFile("payload");
    EXPECT_FALSE(Exists(moved + "/payload"));

    // Opened to others meanwhile, it no longer counts as private.
    ASSERT_EQ(::chmod(moved.c_str(), 0755), 0);
    EXPECT_FALSE(Dir.StillPrivate());
    EXPECT_EQ(SaveOutcome(Dir, "payload", "ours"), CreateError(Path + "payload"));
}

// The directory around it decides too: one that others may write to lets them rename ours
// away, unless its sticky bit stops them; one of another user's lets that user do it anyway.
TEST(PrivateDirOpen, RefusesADirectoryOthersCanRenameUnlessSticky) {
    struct Case {
        mode_t parentMode;
        bool opens;
        bool nobodyOwns = false; // needs root to set up
    };
    const Case cases[] = {
        {0700, true},  {0755, true},  {0777, false},       {01777, true},
        {0757, false}, {01757, true}, {0755, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.parentMode) + (c.nobodyOwns ? " nobody's" : ""));
        if (c.nobodyOwns && ::geteuid() != 0) continue;
        TTempDir base;
        ASSERT_EQ(::chmod(base.Path().c_str(), c.parentMode), 0);
        if (c.nobodyOwns) {
            ASSERT_EQ(::chown(base.Path().c_str(), NobodyId, NobodyId), 0);
        }
        TPrivateDir dir;
        EXPECT_EQ(dir.Open(base.Path() + "/own"), c.opens);
        EXPECT_EQ(dir.IsOpen(), c.opens);
        // Nothing is made where it would be refused.
        EXPECT_EQ(Exists(base.Path() + "/own"), c.opens);
    }
}

} // namespace
