/*
 * The host object's own address serves as both file spec and open file, so the static routines in
 * the table cast it back and pass the work to read and seek. These count each call before applying
 * the plan in faults, then move the shared position. Reopening resets the position but not the
 * counts, so a planned fault can fall after a reopen.
 */
#include "tests/support/fault_host.h"

#include <algorithm>
#include <cstring>

namespace faxtest {

namespace {
FaultHost *host_of(FaxValue v) { return reinterpret_cast<FaultHost *>(v); }
}  // namespace

const IoProcs *FaultHost::procs() {
    static const IoProcs table = {do_open, do_close, do_read, nullptr, do_seek};
    return &table;
}

FaxValue FaultHost::open_file() {
    isOpen = true;
    ++opens;
    position = 0;
    return file_spec();
}

int32_t FaultHost::read(void *dest, uint32_t count) {
    ++reads;
    // The count is already raised here, so a read of a closed file also uses up a number in the
    // plan.
    if (!isOpen || reads == faults.failReadOnce || (faults.failReadFrom && reads >= faults.failReadFrom))
        return -1;
    uint32_t asked = count;
    if (faults.shortReads) count = std::min(count, faults.shortReads);
    const bool overClaim = reads == faults.overClaimAt;
    // The position moves only by what was delivered: asked for 100 with short reads of 40, this
    // read copies 20 bytes, advances 20 and returns 100.
    if (overClaim) count /= 2;
    // Summed in 64 bits, since a position near 4 GiB plus the count would wrap in 32. A position
    // past the end gives n = 0.
    const uint64_t end = std::min<uint64_t>(file_.size(), uint64_t(position) + count);
    const uint32_t n = end > position ? static_cast<uint32_t>(end - position) : 0;
    if (n) {
        uint8_t *out = static_cast<uint8_t *>(dest);
        // Gaps between pieces read as zeros; the loop then copies in the part of a piece that
        // overlaps the range read.
        std::memset(out, 0, n);
        for (const Piece &p : file_.pieces) {
            const uint64_t from = std::max<uint64_t>(p.at, position), to = std::min<uint64_t>(p.at + p.bytes.size(), end);
            if (from < to) std::memcpy(out + (from - position), p.bytes.data() + (from - p.at), size_t(to - from));
        }
    }
    position += n;
    bytesRead += n;
    return static_cast<int32_t>(overClaim ? asked : n);
}

uint32_t FaultHost::seek(uint32_t offset, int32_t origin) {
    ++seeks;
    if (seeks == faults.failSeekAt) return 0xFFFFFFFFu;
    position = origin == 0 ? offset : position + offset;
    return position;
}

int32_t FAX_CDECL FaultHost::do_open(FaxValue fileSpec, int32_t, FaxValue *file) {
    FaultHost *h = host_of(fileSpec);
    if (h->faults.failOpen) return 0;
    *file = h->open_file();
    return 1;
}

void FAX_CDECL FaultHost::do_close(FaxValue file) {
    FaultHost *h = host_of(file);
    if (!h) return;
    ++h->closes;
    if (!h->isOpen) ++h->badCloses;
    h->isOpen = false;
}

int32_t FAX_CDECL FaultHost::do_read(FaxValue file, void *dest, uint32_t count) {
    return file ? host_of(file)->read(dest, count) : -1;
}

uint32_t FAX_CDECL FaultHost::do_seek(FaxValue file, uint32_t offset, int32_t origin) {
    return file ? host_of(file)->seek(offset, origin) : 0;
}

}  // namespace faxtest
