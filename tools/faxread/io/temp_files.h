// Every temporary file faxread has made and not yet renamed or removed, so
// that an interrupt (Ctrl-C, SIGINT, SIGTERM) removes them all before the
// process ends with status 130.
#pragma once

#include <cstdio>
#include <string>

// Starts watching for interrupts; call once before any worker starts.
void install_interrupt_cleanup();

// Creates the file, which must not exist, for writing and registers it.
// Null with errno set when it cannot.
std::FILE *create_temp_file(const std::string &path);
// Renames a registered file over final, or (noReplace) only where final does
// not exist; false with errno set when it fails. The file stays registered then.
bool rename_temp_file(const std::string &path, const std::string &final, bool noReplace);
// Removes a registered file.
void remove_temp_file(const std::string &path);
// A fresh name in the system's temporary folder, for stdin and stdout copies.
std::string system_temp_name(const std::string &purpose);
