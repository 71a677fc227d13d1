#include "Fax/tiff/strip_addressing.h"

namespace fax {

uint32_t strip_slots(const TiffHeader &tiff) {
    uint32_t n = tiff.stripsPerImage <= 1 ? 1 : tiff.stripsPerImage;
    if (tiff.planarConfig == 2) n *= 3;
    return n;
}

uint32_t strip_position(uint32_t k, const ImageContext &ctx) {
    const TiffHeader &tiff = ctx.tiff;
    uint32_t n = strip_slots(tiff);
    if (n == 1) return ctx.baseOffset + tiff.stripOffset;
    LockedBlock<uint32_t> offsets(tiff.stripOffsets);
    uint32_t present = offsets.count();
    if (present == 0) return ctx.baseOffset + tiff.stripOffset;
    uint32_t index = k < n && k < present ? k : 0;
    return ctx.baseOffset + offsets.get()[index];
}

}  // namespace fax
