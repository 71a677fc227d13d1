/*
 * Serves file callbacks from a byte vector while counting and logging them, with failures switched
 * on through public fields. The file value is the host object's own address, so the shared static
 * table needs no state and each callback recovers its host by a cast. Reads need an open host and
 * advance the position that seeks set.
 */
#include "tests/support/memory_host.h"

#include <algorithm>
#include <cstring>

namespace {
MemoryHost *host_of(FaxValue v) { return reinterpret_cast<MemoryHost *>(v); }
}  // namespace

MemoryHost::MemoryHost(std::vector<uint8_t> b) : bytes(std::move(b)) {}

const IoProcs *MemoryHost::procs() {
    static const IoProcs table = {do_open, do_close, do_read, nullptr, do_seek};
    return &table;
}

// Opens without going through do_open, so neither opens nor the log changes; a later do_close
// still counts as a good close.
FaxValue MemoryHost::open_file() {
    isOpen = true;
    position = 0;
    return file_spec();
}

std::vector<uint32_t> MemoryHost::absolute_seeks() const {
    std::vector<uint32_t> out;
    for (const Call &c : calls)
        if (c.op == 's' && c.b == 0) out.push_back(c.a);
    return out;
}

std::vector<MemoryHost::Call> MemoryHost::reads_only() const {
    std::vector<Call> out;
    for (const Call &c : calls)
        if (c.op == 'r') out.push_back(c);
    return out;
}

int32_t FAX_CDECL MemoryHost::do_open(FaxValue fileSpec, int32_t mode, FaxValue *file) {
    MemoryHost *h = host_of(fileSpec);
    ++h->opens;
    h->calls.push_back({'o', static_cast<uint32_t>(mode), 0, 0});
    if (h->failOpen) {
        *file = h->valueWrittenOnFailedOpen;
        // The failed attempt stays counted and logged, with result 0.
        return 0;
    }
    *file = fileSpec;
    h->isOpen = true;
    h->position = 0;
    h->calls.back().result = 1;
    return 1;
}

void FAX_CDECL MemoryHost::do_close(FaxValue file) {
    MemoryHost *h = host_of(file);
    if (!h) return;
    ++h->closes;
    // A second close is still counted and logged as a close as well.
    if (!h->isOpen) ++h->badCloses;
    h->isOpen = false;
    h->calls.push_back({'c', 0, 0, 0});
}

int32_t FAX_CDECL MemoryHost::do_read(FaxValue file, void *dest, uint32_t count) {
    MemoryHost *h = host_of(file);
    if (!h) return -1;
    ++h->reads;
    Call call{'r', h->position, count, 0};
    // The current read is already counted: with failReadFrom at 3, two reads can deliver and the
    // third returns -1, leaving the position alone.
    if (!h->isOpen || (h->failReadFrom && h->reads >= h->failReadFrom)) {
        call.result = -1;
        h->calls.push_back(call);
        return -1;
    }
    // With 1000 bytes, endAt 600 and position 500, a request for 200 delivers 100.
    uint64_t end = std::min<uint64_t>(h->bytes.size(), h->endAt);
    uint64_t available = h->position < end ? end - h->position : 0;
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, available));
    if (n) std::memcpy(dest, h->bytes.data() + h->position, n);
    h->position += n;
    call.result = n;
    h->calls.push_back(call);
    return static_cast<int32_t>(n);
}

uint32_t FAX_CDECL MemoryHost::do_seek(FaxValue file, uint32_t offset, int32_t origin) {
    MemoryHost *h = host_of(file);
    if (!h) return 0;
    ++h->seeks;
    // The 32-bit sum wraps, so a relative offset of 0xFFFFFFFC from 100 lands on 96. A position
    // past the end is accepted, and the next read there returns 0.
    h->position = origin == 0 ? offset : h->position + offset;
    h->calls.push_back({'s', offset, static_cast<uint32_t>(origin), h->position});
    return h->position;
}
