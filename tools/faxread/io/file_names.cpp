/*
 * Converts names between UTF-8 and Windows' wide paths, asking each time for the length first and
 * then for the text.
 */
#include "io/file_names.h"

#if defined(_WIN32)
#include <windows.h>

std::filesystem::path path_of(const std::string &name) {
    int n = MultiByteToWideChar(CP_UTF8, 0, name.data(), int(name.size()), nullptr, 0);
    std::wstring wide(size_t(n), L'\0');
    // An empty name gives a length of 0, skips this call and yields an empty path.
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, name.data(), int(name.size()), &wide[0], n);
    return std::filesystem::path(wide);
}

std::string name_of(const std::filesystem::path &path) {
    const std::wstring &wide = path.native();
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string name(size_t(n), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &name[0], n, nullptr, nullptr);
    return name;
}
#endif
