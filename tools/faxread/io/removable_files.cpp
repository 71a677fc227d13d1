/*
 * Opens files as C streams that can be deleted while open, and reports failure as null with errno
 * on either system. On Windows open_shared() takes a handle with delete sharing, wraps it in a
 * descriptor and that in a stream. Elsewhere plain opens do, since POSIX lets an open file be
 * unlinked.
 */
#include "io/removable_files.h"

#include "io/file_names.h"

#if defined(_WIN32)
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// The C library's own mapping for the failures an open meets.
int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_FILENAME_EXCED_RANGE: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    case ERROR_DISK_FULL: return ENOSPC;
    // Codes not listed all become EINVAL, so errno is set whatever the failure.
    default: return EINVAL;
    }
}

std::FILE *open_shared(const std::string &path, DWORD access, DWORD disposition, int flags, const char *mode) {
    HANDLE h = CreateFileW(path_of(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        return nullptr;
    }
    // Once this succeeds the descriptor owns the handle: _close() below closes both, and a
    // CloseHandle() as well would close it twice.
    int fd = _open_osfhandle(intptr_t(h), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE *f = _fdopen(fd, mode);
    if (!f) {
        int saved = errno;
        _close(fd);
        // Only a file this call has just made is removed; one opened with OPEN_EXISTING was there
        // before. errno is saved first because the cleanup may change it.
        if (disposition == CREATE_NEW) DeleteFileW(path_of(path).c_str());
        errno = saved;
    }
    return f;
}

}  // namespace

std::FILE *open_removable_to_read(const std::string &path) {
    return open_shared(path, GENERIC_READ, OPEN_EXISTING, _O_RDONLY, "rb");
}

std::FILE *create_removable(const std::string &path) {
    return open_shared(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, 0, "w+b");
}

#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

std::FILE *open_removable_to_read(const std::string &path) { return std::fopen(path.c_str(), "rb"); }

std::FILE *create_removable(const std::string &path) {
    // O_EXCL makes an existing path fail with EEXIST, as CREATE_NEW does on Windows.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return nullptr;
    std::FILE *f = fdopen(fd, "w+b");
    if (!f) {
        int saved = errno;
        close(fd);
        unlink(path.c_str());
        errno = saved;
    }
    return f;
}
#endif
