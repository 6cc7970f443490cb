// What a program sets up about its own process before anything else runs (one file per OS).
#pragma once

// Opens the null device onto any of the standard streams (0, 1, 2) that is closed, so the next
// file or socket opened cannot take its number and receive what is meant for a stream; and has
// writes to a closed pipe or past the file-size limit fail with an error the program handles,
// instead of ending the process there and then with nothing cleaned up.
void PrepareProcess();

// Whether the process is at its file descriptor limit (ulimit -n) or within a few of it: too
// close for loading a library, which needs more than one at a time.
bool DescriptorsExhausted();
