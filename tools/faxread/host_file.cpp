/*
 * Gives the module its file access as a table of callbacks over stdio. open_file makes a HostFile
 * whose address is the module's file value; the other routines cast it back to reach the stream,
 * and close_file ends both.
 */
#include "host_file.h"

#include <cstdio>

#include "file_position.h"

namespace {

std::FILE *stream_of(FaxValue file) { return static_cast<std::FILE *>(host_file(file)->stream); }

bool seek_to(std::FILE *f, uint64_t position) { return seek_stream(f, static_cast<int64_t>(position), SEEK_SET); }

uint64_t position_of(std::FILE *f) {
    int64_t p = stream_position(f);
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
    // Reaching the end is no failure: the bytes got are returned, and the shortfall is only
    // counted.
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
    // The sum wraps at 32 bits, which is how a move backwards works: from 100, an offset of
    // 0xFFFFFFF6 lands on 90.
    if (origin == 1) target = static_cast<uint32_t>(position_of(f)) + offset;
    seek_to(f, target);
    std::clearerr(f);
    return static_cast<uint32_t>(position_of(f));
}

const IoProcs kProcs = {open_file, close_file, read_file, nullptr, seek_file};

}  // namespace

const IoProcs &stdio_procs() { return kProcs; }
