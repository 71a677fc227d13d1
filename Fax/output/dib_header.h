// The DIB header that describes the current page to the host.
#pragma once

#include <stdint.h>

#include "Fax/Fax.h"

namespace fax {

#pragma pack(push, 1)
struct DibInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(DibInfoHeader) == 40, "BITMAPINFOHEADER is 40 bytes");

uint16_t dib_bit_count(const TiffHeader &tiff);
// Pixels per metre from a resolution (numerator, denominator) and its unit.
uint32_t pixels_per_metre(const uint32_t (&resolution)[2], uint32_t unit);
DibInfoHeader dib_info_header(const TiffHeader &tiff);
// Fills the host's ImageInfo and hands it a new, locked header block.
int32_t build_dib_header(const TiffHeader &tiff, ImageInfo *info);

}  // namespace fax
