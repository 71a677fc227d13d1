#include "host_file.h"

#include <cstdio>

#if !defined(_WIN32)
#include <sys/types.h>
static_assert(sizeof(off_t) >= 8, "file positions past 2 GiB need a 64-bit off_t");
#endif

namespace {

std::FILE *stream_of(FaxValue file) { return static_cast<std::FILE *>(host_file(file)->stream); }

// stdio's long is 32 bits on Windows: positions go through the 64-bit calls.
bool seek_to(std::FILE *f, uint64_t position) {
#if defined(_WIN32)
    return _fseeki64(f, static_cast<__int64>(position), SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

uint64_t position_of(std::FILE *f) {
#if defined(_WIN32)
    __int64 p = _ftelli64(f);
#else
    off_t p = ftello(f);
#endif
    return p < 0 ? 0 : static_cast<uint64_t>(p);
}

int32_t FAX_CDECL open_file(FaxValue fileSpec, int32_t /*mode*/, FaxValue *file) {
    std::FILE *f = std::fopen(reinterpret_cast<const char *>(fileSpec), "rb");
    if (!f) return 0;
    *file = reinterpret_cast<FaxValue>(new HostFile{f, 0});
    return 1;
}

void FAX_CDECL close_file(FaxValue file) {
    if (!file) return;
    std::fclose(stream_of(file));
    delete host_file(file);
}

int32_t FAX_CDECL read_file(FaxValue file, void *dest, uint32_t count) {
    if (!file) return -1;
    std::FILE *f = stream_of(file);
    size_t got = std::fread(dest, 1, count, f);
    if (std::ferror(f)) return -1;
    if (got < count) ++host_file(file)->shortReads;
    return static_cast<int32_t>(got);
}

// The module's positions are 32-bit and wrap as its own sums do, so a
// relative move lands where the module's arithmetic says it does.
uint32_t FAX_CDECL seek_file(FaxValue file, uint32_t offset, int32_t origin) {
    if (!file) return 0;
    std::FILE *f = stream_of(file);
    if (origin == 1 && offset == 0) return static_cast<uint32_t>(position_of(f));
    uint32_t target = offset;
    if (origin == 1) target = static_cast<uint32_t>(position_of(f)) + offset;
    seek_to(f, target);
    std::clearerr(f);
    return static_cast<uint32_t>(position_of(f));
}

const IoProcs kProcs = {open_file, close_file, read_file, nullptr, seek_file};

}  // namespace

const IoProcs &stdio_procs() { return kProcs; }
