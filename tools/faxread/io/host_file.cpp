#include "io/host_file.h"

#include <cstdio>

#include "io/removable_files.h"

namespace {

int32_t FAX_CDECL open_file(FaxValue fileSpec, int32_t /*mode*/, FaxValue *file) {
    std::FILE *f = open_removable_to_read(reinterpret_cast<const char *>(fileSpec));
    if (!f) return 0;
    *file = reinterpret_cast<FaxValue>(new HostFile(f));
    return 1;
}

void FAX_CDECL close_file(FaxValue file) {
    if (!file) return;
    std::fclose(host_file(file)->stream);
    delete host_file(file);
}

int32_t FAX_CDECL read_file(FaxValue file, void *dest, uint32_t count) {
    if (!file) return -1;
    int64_t got = host_file(file)->window.read(dest, count);
    if (got < 0) return -1;
    if (got < count) ++host_file(file)->shortReads;
    return static_cast<int32_t>(got);
}

// The module's positions are 32-bit and wrap as its own sums do, so a
// relative move lands where the module's arithmetic says it does.
uint32_t FAX_CDECL seek_file(FaxValue file, uint32_t offset, int32_t origin) {
    if (!file) return 0;
    FileWindow &w = host_file(file)->window;
    uint32_t target = offset;
    if (origin == 1) target = static_cast<uint32_t>(w.position()) + offset;
    w.seek(target);
    return target;
}

const IoProcs kProcs = {open_file, close_file, read_file, nullptr, seek_file};

}  // namespace

const IoProcs &stdio_procs() { return kProcs; }
