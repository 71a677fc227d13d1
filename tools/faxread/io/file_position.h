// 64-bit positions in stdio streams on both targets: stdio's long and
// mingw's default off_t are 32 bits on Windows, and fax files may place pages
// past 2 GiB.
#pragma once

#include <cstdint>
#include <cstdio>

#if !defined(_WIN32)
#include <sys/types.h>
static_assert(sizeof(off_t) >= 8, "file positions past 2 GiB need a 64-bit off_t");
#endif

inline bool seek_stream(std::FILE *f, int64_t offset, int whence) {
#if defined(_WIN32)
    return _fseeki64(f, offset, whence) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), whence) == 0;
#endif
}

// The stream's position, or -1 when it cannot be had.
inline int64_t stream_position(std::FILE *f) {
#if defined(_WIN32)
    return _ftelli64(f);
#else
    return ftello(f);
#endif
}
