// What starting and stopping the music do alike wherever the intro runs, whether the library
// is loaded from its payload file or linked into the program.
#pragma once

#include <string>

// On the music's start, before anything can fail: from now on, whatever the outcome, the end
// releases the library and deletes the payload files that were tried (a start that failed
// halfway must not leave the library loaded and its files behind).
void NoteMusicTried(const std::string& Dir, const std::string& LibName,
                    const std::string& ModulePath);

// With the library bound: opens the output if the library is the intro's version. A wrong
// version or no output is said in the diagnostics and goes on to the load, which then fails by
// itself, as the intro's calls always have.
void OpenMusicOutput();

// Once the module is loaded: plays it.
bool PlayLoadedMusic();
