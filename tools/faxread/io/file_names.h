// File names inside faxread are UTF-8 strings on every system. On Windows the
// program runs with UTF-8 as its code page (faxread.manifest), so the C
// library's narrow calls take them as they are; std::filesystem, though,
// reads a narrow string in its own way there and must be told.
#pragma once

#include <filesystem>
#include <string>

#if defined(_WIN32)
// A name from a list need not be UTF-8 (one saved in the ANSI code page):
// its stray bytes become U+FFFD, as the C library's narrow calls make them,
// where the library's own conversion would throw.
std::filesystem::path path_of(const std::string &name);
std::string name_of(const std::filesystem::path &path);
#else
inline std::filesystem::path path_of(const std::string &name) { return std::filesystem::u8path(name); }
inline std::string name_of(const std::filesystem::path &path) { return path.u8string(); }
#endif
