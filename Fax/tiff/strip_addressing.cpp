/*
 * Turns a strip number into a file position by adding the page's base offset to the strip's own
 * offset. The constructor settles the slot count and locks the offsets, so `at` only looks up;
 * strip_position builds a whole object for one answer.
 */
#include "Fax/tiff/strip_addressing.h"

#include "Fax/tiff/format.h"

namespace fax {

namespace {

// Strips the page is addressed by: three planes of them when planar.
uint32_t strip_slots(const TiffHeader &tiff) {
    uint32_t n = tiff.stripsPerImage <= 1 ? 1 : tiff.stripsPerImage;
    if (tiff.planarConfig == kPlanarSeparate) n *= 3;
    return n;
}

}  // namespace

// `offsets_` needs `slots_`, and `present_` needs `offsets_`, so their declaration order matters.
StripPositions::StripPositions(const ImageContext &ctx)
    : base_(ctx.baseOffset), first_(ctx.tiff.stripOffset), slots_(strip_slots(ctx.tiff)),
      offsets_(slots_ > 1 ? ctx.tiff.stripOffsets : 0), present_(offsets_.count()) {}

uint32_t StripPositions::at(uint32_t k) const {
    if (slots_ == 1 || present_ == 0) return base_ + first_;
    uint32_t index = k < slots_ && k < present_ ? k : 0;
    return base_ + offsets_.get()[index];
}

uint32_t strip_position(uint32_t k, const ImageContext &ctx) { return StripPositions(ctx).at(k); }

}  // namespace fax
