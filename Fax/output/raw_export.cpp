#include "Fax/output/raw_export.h"

#include <string.h>

#include "Fax/failure.h"
#include "Fax/image_context.h"

namespace fax {

namespace {

constexpr uint32_t kChunk = 4096;
// No fax page comes near this (a dense A4 page codes to well under 1 MiB); a
// file claiming more gets no block.
constexpr uint64_t kMaxStripData = 64u << 20;

// The strips as the record gives them. A strip whose offset or length is not
// among the values present contributes no bytes.
class StripTable {
public:
    explicit StripTable(const TiffHeader &tiff)
        : single_(tiff.stripsPerImage <= 1), tiff_(tiff), offsets_(single_ ? 0 : tiff.stripOffsets),
          counts_(single_ ? 0 : tiff.stripByteCounts),
          present_(offsets_.count() < counts_.count() ? offsets_.count() : counts_.count()) {}

    uint32_t strips() const { return single_ ? 1 : tiff_.stripsPerImage; }
    bool known(uint32_t i) const { return single_ || i < present_; }
    uint32_t offset(uint32_t i) const { return single_ ? tiff_.stripOffset : offsets_.get()[i]; }
    uint32_t length(uint32_t i) const { return single_ ? tiff_.stripByteCount : counts_.get()[i]; }

    uint64_t total() const {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < strips(); ++i)
            if (known(i)) sum += length(i);
        return sum;
    }

private:
    bool single_;
    const TiffHeader &tiff_;
    LockedBlock<uint32_t> offsets_;
    LockedBlock<uint32_t> counts_;
    uint32_t present_;  // strips with both an offset and a length
};

enum class Copied { kWhole, kCutShort, kReadFailed };

// A strip's bytes, chunk by chunk through the scratch block. A short read
// ends the data: what it did not deliver stays zero in the block.
Copied copy_strip(const HostFile &host, uint32_t position, uint32_t length, uint8_t *scratch, uint8_t *dest) {
    host.seek(position, kFromStart);
    for (uint32_t copied = 0; copied < length; copied += kChunk) {
        uint32_t chunk = length - copied < kChunk ? length - copied : kChunk;
        int32_t got = host.read(scratch, chunk);
        if (got < 0) return Copied::kReadFailed;
        uint32_t delivered = static_cast<uint32_t>(got) > chunk ? chunk : static_cast<uint32_t>(got);
        memcpy(dest + copied, scratch, delivered);
        if (delivered < chunk) return Copied::kCutShort;
    }
    return Copied::kWhole;
}

}  // namespace

FaxHandle export_strips(const ImageContext &ctx, uint32_t *byteCount) {
    StripTable strips(ctx.tiff);
    uint64_t total = strips.total();
    *byteCount = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
    if (total > kMaxStripData) return fail(ERR_MEMORY, kNoBlock);
    if (total == 0) {
        FaxHandle empty = mem_alloc(0, Sharing::Private);
        return empty ? empty : fail(ERR_MEMORY, kNoBlock);
    }

    ScratchBlock data(static_cast<uint32_t>(total), Sharing::Private);
    ScratchBlock scratch(kChunk, Sharing::Private);
    if (!data || !scratch) return fail(ERR_MEMORY, kNoBlock);
    uint8_t *dest = data.data();
    // After a short read the host is asked for nothing more: the rest stays zero.
    Copied copied = Copied::kWhole;
    for (uint32_t i = 0; i < strips.strips() && copied == Copied::kWhole; ++i) {
        if (!strips.known(i)) continue;
        copied = copy_strip(ctx.host(), ctx.baseOffset + strips.offset(i), strips.length(i), scratch.data(), dest);
        dest += strips.length(i);
    }
    if (copied == Copied::kReadFailed) return fail(ERR_READ, kNoBlock);
    return data.release_unlocked();
}

}  // namespace fax
