// Helpers shared by the music tests: scratch directories, environment, child processes.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "support/ScopedEnv.h"

// Requests to handle waiting messages since the last ResetMusicUnit, which installs a handler
// that counts them.
extern int ProcessMessagesCalls;

constexpr uid_t NobodyId = 65534;

// A fresh directory under /tmp, removed with all it holds when the test ends.
class TTempDir {
  public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::string& Path() const { return FPath; }

  private:
    std::string FPath;
};

// "ok", or the class and message of the error body raised, e.g. "EWriteError: Stream-Write-Fehler".
std::string Outcome(const std::function<void()>& body);

// Runs body in a forked child and returns its result, or how the child died. With asNobody
// the child first becomes user and group nobody: file modes bind it, unlike root.
std::string InChild(const std::function<std::string()>& body, bool asNobody = false);

// The create error as the user sees it for fileName, followed by the system's reason.
std::string CreateError(const std::string& fileName, const std::string& reason = {});

// File contents; nullopt when there is no regular file.
std::optional<std::string> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0600);
bool Exists(const std::string& path); // anything at path, symlinks not followed

// Every entry under root (symlinks not followed) with its kind, owner, mode and content or
// target: equal snapshots mean nothing there was touched.
std::map<std::string, std::string> Snapshot(const std::string& root);

// Back to the state before any music call: no library bound, nothing playing or recorded, no
// message requests counted.
void ResetMusicUnit();
