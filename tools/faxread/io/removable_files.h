// Files opened so that they can be removed while open. Windows refuses to
// remove a file that any handle holds without delete sharing, which the C
// library's own opens never give: the cleanup after an interrupt could then
// remove none of the temporary files a worker is still writing or reading
// (a part file, the copy of standard input or of standard output).
#pragma once

#include <cstdio>
#include <string>

// The file, which must exist, to read; null with errno set when it cannot.
std::FILE *open_removable_to_read(const std::string &path);
// A new file, which must not exist, to write and read back; null with errno
// set when it cannot.
std::FILE *create_removable(const std::string &path);
