// File names inside faxread are UTF-8 strings on every system. On Windows the
// program runs with UTF-8 as its code page (faxread.manifest), so the C
// library's narrow calls take them as they are; std::filesystem, though,
// reads a narrow string in its own way there and must be told.
#pragma once

#include <filesystem>
#include <string>

inline std::filesystem::path path_of(const std::string &name) { return std::filesystem::u8path(name); }
inline std::string name_of(const std::filesystem::path &path) { return path.u8string(); }
