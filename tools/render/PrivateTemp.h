// A private temporary directory for the intro's payload files while the render tool runs: made
// with mkdtemp, made the process's TMPDIR (and its run-time and cache directories) so the intro's
// start-up writes there, and removed with everything in it when the tool ends, however it ends
// short of being killed outright.
#pragma once

#include <string>

class PrivateTemp {
  public:
    PrivateTemp();
    ~PrivateTemp();
    PrivateTemp(const PrivateTemp&) = delete;
    PrivateTemp& operator=(const PrivateTemp&) = delete;

    bool ok() const { return !FPath.empty(); }
    const std::string& path() const { return FPath; }
    const std::string& error() const { return FError; }

    // Removes the directory now; safe to repeat.
    void Remove();

  private:
    std::string FPath;
    std::string FError;
};
