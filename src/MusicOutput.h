// What starting and stopping the music do alike wherever the intro runs, whether the library
// is loaded from its payload file or linked into the program.
#pragma once

#include <string>

// With the library bound: opens the output if the library is the intro's version. A wrong
// version or no output is said in the diagnostics and goes on to the load, which then fails by
// itself, as the intro's calls always have.
void OpenMusicOutput();

// Once the module is loaded: plays it and records what plays.
bool PlayLoadedMusic(const std::string& Dir, const std::string& LibName,
                     const std::string& ModulePath);
