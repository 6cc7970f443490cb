// File names and the user's directories, as the operating system spells and places them (one
// file per OS).
#pragma once

#include <string>

// "dir/name" -> "dir/" (with its delimiter); a bare name -> "".
std::string ExtractFilePath(const std::string& fileName);
// The directory holding a file, without a delimiter at its end: "dir/name" -> "dir",
// "/name" -> "/", a bare name -> ".".
std::string DirectoryOfFile(const std::string& fileName);
// "dir/name" -> "name".
std::string ExtractFileName(const std::string& fileName);
// The path with one delimiter at its end; "" stays "".
std::string IncludeTrailingPathDelimiter(const std::string& path);
// The directory `name` inside `dir`, ending in a delimiter: ("/tmp", "a") -> "/tmp/a/".
std::string DirectoryIn(const std::string& dir, const std::string& name);

// The temporary directory for this user's files, without a delimiter at its end: $TMPDIR when
// set and not empty, else the system's own (/tmp). No length limit of its own: a path too long
// for the system fails where a file is made in it.
std::string TempDirectory();
// A directory of this user's that lasts only while the user is logged in, and one for cached
// files that lasts: each "" when the environment does not name one absolutely.
std::string RuntimeDirectory();
std::string CacheDirectory();

// A name for a directory private to the effective user: `base` with the user's id appended
// ("vortane" -> "vortane-1000").
std::string UserTagged(const std::string& base);
