/*
 * Turns the directory at the host file's current position into a TiffHeader: defaults first, then
 * the entries in file order, then the row size and strip count derived from them. The order of
 * entries matters, because the row limit, the colour map and the planar setting use the height or
 * bit depth known so far. Longer values are loaded into blocks that the record names by handle,
 * under one byte budget for the whole directory. The first failure ends the walk and leaves the
 * blocks loaded so far in the record, whose owner frees them.
 */
#include "Fax/tiff/tag_directory.h"

#include <string.h>

#include "Fax/failure.h"
#include "Fax/platform/memory.h"
#include "Fax/tiff/format.h"

namespace fax {

namespace {

// The value field holds either the value itself or the position of an array, depending on the tag
// and count.
struct DirectoryEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
};

// More strips than any page can use: 65,535 rows, three planes.
constexpr uint32_t kMaxStripValues = 3u * 65535u;

// What one directory's arrays may ask for: its strip offsets, byte counts
// and a 16-bit colour map at their largest, several times over. A directory
// may repeat an array entry as often as it has entries, and each would cost
// a block and a read of its size.
constexpr uint64_t kArrayBytesPerDirectory = 16u << 20;

// Counts bytes as stored, 4 a value. A strip array of 196,605 values takes 786,420 bytes, so 21 of
// them fit into the 16,777,216 and a 22nd is refused.
class ArrayBudget {
public:
    // False, and nothing taken, when `count` values no longer fit.
    bool take(uint32_t count) {
        uint64_t bytes = 4ull * count;
        if (bytes > left_) return false;
        left_ -= bytes;
        return true;
    }

private:
    uint64_t left_ = kArrayBytesPerDirectory;
};

// Spreads 16-bit values packed at the block's front into 32-bit ones, in place. It must run from
// the last to the first: writing value i covers the 16-bit values 2i and 2i + 1, which have been
// read by then. Going upwards, writing value 0 would destroy value 1.
void widen_values(uint32_t *values, uint32_t count) {
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(values);
    for (uint32_t i = count; i-- > 0;) {
        uint16_t v;
        memcpy(&v, bytes + 2 * i, 2);
        values[i] = v;
    }
}

// A new block of count 32-bit values read from position, or 0. Reports
// nothing: each caller decides what a missing array means.
FaxHandle load_values(const HostFile &host, uint32_t position, uint32_t count, uint16_t type) {
    if (count > 0x3FFFFFFFu) return 0;  // its byte size passes 32 bits
    if (count == 0) return mem_alloc(0, Sharing::Dde);  // an empty block cannot be locked
    ScratchBlock values(4u * count, Sharing::Dde);
    if (!values) return 0;
    // The block has room for the widened values: three of kTypeShort fill 6 of its 12 bytes until
    // widen_values spreads them.
    uint32_t bytes = type == kTypeLong ? 4u * count : 2u * count;
    uint32_t saved = host.position();
    host.seek(position, kFromStart);
    if (!host.read_exactly(values.data(), bytes)) return 0;
    host.seek(saved, kFromStart);
    if (type == kTypeShort) widen_values(reinterpret_cast<uint32_t *>(values.data()), count);
    return values.release_unlocked();
}

uint32_t low16(const DirectoryEntry &e) { return e.value & 0xFFFFu; }
// Array positions count from the fax's header, which lies at baseOffset in the host file.
uint32_t value_offset(const DirectoryEntry &e, uint32_t baseOffset) { return e.value + baseOffset; }

// A handle field takes a new block; the block it named is no longer named
// by anything and goes.
void replace_block(FaxHandle &field, FaxHandle block) {
    // The field must hold 0 or a live block. Passing 0 as the new block just frees the old one.
    if (field && field != block) mem_free(field);
    field = block;
}

// Loads a small temporary array; false when its values cannot be loaded.
template <uint32_t N>
bool load_small(const HostFile &host, uint32_t position, uint16_t type, uint32_t (&out)[N]) {
    FaxHandle h = load_values(host, position, N, type);
    if (!h) return false;
    {
        // The inner scope ends the lock before the block is freed.
        LockedBlock<uint32_t> values(h);
        for (uint32_t i = 0; i < N; ++i) out[i] = values ? values.get()[i] : 0;
    }
    mem_free(h);
    return true;
}

int32_t apply_bits_per_sample(const HostFile &host, TiffHeader &tiff, const DirectoryEntry &e,
                              uint32_t baseOffset) {
    // A single value stands in the entry itself; three stand in an array elsewhere and must agree:
    // 8, 8, 8 gives 8, while 5, 6, 5 is refused.
    if (e.count <= 1) {
        tiff.bitsPerSample = low16(e);
        return RC_OK;
    }
    if (e.count != 3) return fail(ERR_BITS, RC_UNSUPPORTED);
    uint32_t v[3];
    if (!load_small(host, value_offset(e, baseOffset), e.type, v)) return fail(ERR_MEMORY, RC_NO_MEMORY);
    if (v[0] != v[1] || v[1] != v[2]) return fail(ERR_BITS, RC_UNSUPPORTED);
    tiff.bitsPerSample = v[0];
    return RC_OK;
}

int32_t apply_strip_array(const HostFile &host, const DirectoryEntry &e, uint32_t baseOffset,
                          FaxHandle &field, ArrayBudget &budget) {
    uint32_t count = e.count;
    if (count > 0x3FFFFFFFu) return fail(ERR_MEMORY, RC_NO_MEMORY);  // byte size passes 32 bits
    // The cut comes after the size check, so a count of 0x40000000 fails while 0x3FFFFFFF is cut
    // to 196,605.
    if (count > kMaxStripValues) count = kMaxStripValues;
    if (!budget.take(count)) return fail(ERR_MEMORY, RC_NO_MEMORY);
    FaxHandle block = load_values(host, value_offset(e, baseOffset), count, e.type);
    if (!block) return fail(ERR_MEMORY, RC_NO_MEMORY);
    // The old block goes only once the new one is loaded; after a failure the field still names
    // the old one.
    replace_block(field, block);
    return RC_OK;
}

int32_t apply_resolution(const HostFile &host, const DirectoryEntry &e, uint32_t baseOffset,
                         uint32_t (&resolution)[2]) {
    uint32_t v[2];
    if (!load_small(host, value_offset(e, baseOffset), kTypeLong, v)) return fail(ERR_MEMORY, RC_NO_MEMORY);
    resolution[0] = v[0];
    // The second number is the divisor, so 0 becomes 1: 204/0 is kept as 204/1.
    resolution[1] = v[1] ? v[1] : 1;
    return RC_OK;
}

// RowsPerStrip is limited by the height of the moment. It never ends at 0,
// which would divide the page into nothing: 0 means the whole page, the
// height, or the default while the height is 0.
uint32_t limited_rows_per_strip(uint32_t rows, uint32_t height) {
    // If this entry comes before ImageLength, the height is still the default 100, and 128 rows
    // become 100.
    if (rows > height) rows = height;
    if (rows == 0) rows = height ? height : 0xFFFFFFFFu;
    return rows;
}

// Only maps a bitmap can use: 1 to 16 bits per sample.
void apply_color_map(const HostFile &host, TiffHeader &tiff, const DirectoryEntry &e, uint32_t baseOffset,
                     ArrayBudget &budget) {
    FaxHandle block = 0;
    // The size comes from the bit depth, not the entry's count: 8 bits give 3 << 8 = 768 values.
    // The range test must come first, since it also bounds the shift. A map that is not loaded is
    // no failure; the handle just becomes 0.
    if (tiff.bitsPerSample >= 1 && tiff.bitsPerSample <= 16 && budget.take(3u << tiff.bitsPerSample))
        block = load_values(host, value_offset(e, baseOffset), 3u << tiff.bitsPerSample, kTypeShort);
    replace_block(tiff.colorMap, block);
}

int32_t check(bool accepted, uint32_t messageId) {
    return accepted ? RC_OK : fail(messageId, RC_UNSUPPORTED);
}

// Clears the colour map's handle without freeing its block, so the caller must free it first. The
// strip offsets, strip byte counts and predictor are not set here and keep what the record held.
void set_tag_defaults(TiffHeader &t) {
    t.subfileType = 1;
    t.width = 100;
    t.height = 100;
    t.bitsPerSample = 1;
    t.compression = kCompressionNone;
    t.stripsPerImage = 1;
    t.rowsPerStrip = 0xFFFFFFFFu;
    t.photometric = kWhiteIsZero;
    t.minSampleValue = 0;
    t.maxSampleValue = 1;
    t.threshholding = 1;
    t.fillOrder = kFillOrderHighBitFirst;
    t.xResolution[0] = 300;
    t.xResolution[1] = 1;
    t.yResolution[0] = 300;
    t.yResolution[1] = 1;
    t.reserved92 = 0;
    t.reserved96 = 0;
    t.colorMap = 0;
    t.reserved108 = 2;
    t.reserved112 = 1;
    t.samplesPerPixel = 1;
    t.planarConfig = kPlanarContiguous;
    t.reserved128 = 2;
    t.bytesPerRow = 1;
    t.resolutionUnit = kResolutionInch;
    t.reserved140 = 0;
    t.t4Options = 0;
    t.t6Options = 0;
}

int32_t read_entry(const HostFile &host, uint32_t *position, DirectoryEntry &entry) {
    // Loading an entry's array moves the file, so the walk keeps its own position and seeks for
    // each entry.
    host.seek(*position, kFromStart);
    uint8_t b[kDirectoryEntrySize] = {};
    if (!host.read_exactly(b, kDirectoryEntrySize)) return fail(ERR_READ, RC_READ_ERROR);
    entry.tag = le16(b);
    entry.type = le16(b + 2);
    entry.count = le32(b + 4);
    entry.value = le32(b + 8);
    *position += kDirectoryEntrySize;
    return RC_OK;
}

int32_t apply_tag(const HostFile &host, TiffHeader &t, uint32_t *position, uint32_t baseOffset,
                  ArrayBudget &budget) {
    DirectoryEntry e;
    int32_t status = read_entry(host, position, e);
    if (status != RC_OK) return status;
    switch (e.tag) {
    case kTagSubfileType: t.subfileType = low16(e); break;
    case kTagImageWidth: t.width = low16(e); break;
    case kTagImageLength: t.height = low16(e); break;
    case kTagBitsPerSample: return apply_bits_per_sample(host, t, e, baseOffset);
    case kTagCompression:
        t.compression = low16(e);
        // Up to 5 the value must be at least 1; above that only PackBits passes. So 0 and 6 are
        // both refused.
        return check(t.compression <= kCompressionLzw ? t.compression >= kCompressionNone
                                                      : t.compression == kCompressionPackBits,
                     ERR_COMPRESSION);
    case kTagPhotometric:
        t.photometric = low16(e);
        return check(t.photometric <= kPalette, ERR_PHOTOMETRIC);
    case kTagThreshholding: t.threshholding = static_cast<uint16_t>(low16(e)); break;
    case kTagFillOrder: t.fillOrder = low16(e); break;
    case kTagStripOffsets:
        if (e.count != 1) return apply_strip_array(host, e, baseOffset, t.stripOffsets, budget);
        // A single offset needs no block, and one left by an earlier entry is freed so that the
        // two cannot stand side by side.
        t.stripOffset = e.type == kTypeLong ? e.value : low16(e);
        replace_block(t.stripOffsets, 0);
        break;
    case kTagSamplesPerPixel: t.samplesPerPixel = low16(e); break;
    case kTagRowsPerStrip:
        t.rowsPerStrip = limited_rows_per_strip(e.type == kTypeLong ? e.value : low16(e), t.height);
        break;
    case kTagStripByteCounts:
        if (e.count != 1) return apply_strip_array(host, e, baseOffset, t.stripByteCounts, budget);
        t.stripByteCount = e.value;
        replace_block(t.stripByteCounts, 0);
        break;
    case kTagMinSampleValue: t.minSampleValue = low16(e); break;
    case kTagMaxSampleValue: t.maxSampleValue = low16(e); break;
    case kTagXResolution: return apply_resolution(host, e, baseOffset, t.xResolution);
    case kTagYResolution: return apply_resolution(host, e, baseOffset, t.yResolution);
    case kTagPlanarConfig:
        // At 1 bit per sample the entry is ignored, whatever its value, and the default stays.
        if (t.bitsPerSample <= 1) break;
        t.planarConfig = low16(e);
        return check(t.planarConfig == kPlanarContiguous || t.planarConfig == kPlanarSeparate, ERR_PLANAR);
    case kTagT4Options: t.t4Options = e.value; break;
    case kTagT6Options: t.t6Options = e.value; break;
    case kTagResolutionUnit: t.resolutionUnit = low16(e); break;
    case kTagPredictor:
        t.predictor = low16(e);
        return check(t.predictor == kPredictorNone || t.predictor == kPredictorHorizontal, ERR_PREDICTOR);
    case kTagColorMap: apply_color_map(host, t, e, baseOffset, budget); break;
    default: break;
    }
    return RC_OK;
}

}  // namespace

int32_t read_directory(const HostFile &host, TiffHeader &t, uint32_t baseOffset) {
    replace_block(t.colorMap, 0);  // the defaults clear it
    set_tag_defaults(t);
    uint32_t start = host.position();
    uint8_t b[kEntryCountSize] = {};
    if (!host.read_exactly(b, kEntryCountSize)) return fail(ERR_READ, RC_READ_ERROR);
    uint32_t entryCount = le16(b);
    uint32_t position = start + kEntryCountSize;
    // Made once outside the loop, so that repeated array entries draw on the same budget.
    ArrayBudget budget;
    for (uint32_t i = 0; i < entryCount; ++i) {
        int32_t status = apply_tag(host, t, &position, baseOffset, budget);
        if (status != RC_OK) return status;
    }
    // Rounds up to whole bytes: 1 sample of 1 bit at width 1730 gives 1737 / 8 = 217.
    t.bytesPerRow = (t.samplesPerPixel * t.bitsPerSample * t.width + 7u) / 8u;
    // Rounds up: height 1000 at 128 rows gives 1127 / 128 = 8. The divisor is never 0, thanks to
    // the default and limited_rows_per_strip.
    t.stripsPerImage = (t.height + t.rowsPerStrip - 1u) / t.rowsPerStrip;
    // With the default 0xFFFFFFFF rows the sum wraps: height 100 gives 98, and the division 0,
    // though the page is one strip.
    if (t.stripsPerImage == 0) t.stripsPerImage = 1;
    return RC_OK;
}

void release_value_arrays(TiffHeader &t) {
    replace_block(t.stripOffsets, 0);
    replace_block(t.stripByteCounts, 0);
    replace_block(t.colorMap, 0);
}

// The destructor frees whatever handles it finds, so they must be 0 even if no directory is ever
// read.
PageRecord::PageRecord() { memset(&tiff, 0, sizeof tiff); }

// Forgets the handles without freeing the blocks; the receiver must have copied them from tiff
// before this call.
void PageRecord::hand_over() {
    tiff.stripOffsets = 0;
    tiff.stripByteCounts = 0;
    tiff.colorMap = 0;
}

}  // namespace fax
