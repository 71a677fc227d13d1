#include "host_file.h"

#include <cstdio>

namespace {

std::FILE *stream_of(FaxValue file) { return static_cast<std::FILE *>(host_file(file)->stream); }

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

// Relative moves are forward only in practice; a position past 4 GiB cannot occur.
uint32_t FAX_CDECL seek_file(FaxValue file, uint32_t offset, int32_t origin) {
    if (!file) return 0;
    std::FILE *f = stream_of(file);
    if (origin == 1)
        std::fseek(f, static_cast<long>(static_cast<int32_t>(offset)), SEEK_CUR);
    else
        std::fseek(f, static_cast<long>(offset), SEEK_SET);
    std::clearerr(f);
    return static_cast<uint32_t>(std::ftell(f));
}

const IoProcs kProcs = {open_file, close_file, read_file, nullptr, seek_file};

}  // namespace

const IoProcs &stdio_procs() { return kProcs; }
