// A private temporary directory for the intro's payload files while the render tool runs, made
// the process's temporary directory (and its run-time and cache directories) so the intro's
// start-up writes there, and removed with everything in it when the tool ends, however it ends
// short of being killed outright.
#pragma once

#include <string>

#include "sys/TempFiles.h"

class PrivateTemp {
  public:
    PrivateTemp();

    bool ok() const { return FDir.Ok(); }
    const std::string& path() const { return FDir.Path(); }
    // "<the temporary directory>: <why>" when it could not be made.
    const std::string& error() const { return FDir.Error(); }

  private:
    TTempDirectory FDir;
};
