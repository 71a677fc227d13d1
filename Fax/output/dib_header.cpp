/*
 * Describes a page as a device-independent bitmap: a 40-byte header with its colour table directly
 * behind it in one block. The header is worked out first, because its bit depth gives biClrUsed,
 * and that count both sizes the block and selects the table. The block goes to the host still
 * locked, so the address in info->dibHeader stays valid.
 */
#include "Fax/output/dib_header.h"

#include <string.h>

#include "Fax/failure.h"
#include "Fax/platform/memory.h"
#include "Fax/tiff/format.h"

namespace fax {

namespace {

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

struct Rgb {
    uint8_t blue, green, red, reserved;
};
static_assert(sizeof(Rgb) == 4, "RGBQUAD is 4 bytes");

// Sixteen colours with step 16 run 0, 16 and so on up to 240; 256 colours with step 1 run 0 to
// 255, so the cast loses nothing.
void fill_grey_ramp(Rgb *table, uint32_t colours, uint32_t stepValue) {
    for (uint32_t i = 0; i < colours; ++i) {
        uint8_t v = static_cast<uint8_t>(i * stepValue);
        table[i] = Rgb{v, v, v, 0};
    }
}

// A map smaller than the table asks for (bits per sample that are not a
// table's own, several samples per pixel) would be read past its end: such
// a page gets the grey ramp.
bool fill_from_color_map(Rgb *table, uint32_t colours, FaxHandle colorMap) {
    LockedBlock<uint32_t> map(colorMap);
    if (!map || map.count() < 3 * colours) return false;
    const uint32_t *m = map.get();
    // The map holds all reds, then all greens, then all blues, as 16-bit values whose high byte is
    // kept: entry 5 of 16 reads m[5], m[21] and m[37].
    for (uint32_t i = 0; i < colours; ++i)
        table[i] = Rgb{static_cast<uint8_t>(m[2 * colours + i] >> 8), static_cast<uint8_t>(m[colours + i] >> 8),
                       static_cast<uint8_t>(m[i] >> 8), 0};
    return true;
}

void fill_colour_table(Rgb *table, uint32_t colours, const TiffHeader &tiff) {
    switch (colours) {
    case 2:
        table[0] = Rgb{0, 0, 0, 0};
        table[1] = Rgb{255, 255, 255, 0};
        break;
    case 16:
        // A refused map has written nothing, and the ramp then fills the whole table.
        if (!(tiff.colorMap && tiff.photometric == kPalette && fill_from_color_map(table, 16, tiff.colorMap)))
            fill_grey_ramp(table, 16, 16);
        break;
    case 256:
        if (!(tiff.colorMap && fill_from_color_map(table, 256, tiff.colorMap))) fill_grey_ramp(table, 256, 1);
        break;
    default:
        break;
    }
}

uint16_t dib_bit_count(const TiffHeader &tiff) {
    uint32_t p = tiff.samplesPerPixel * tiff.bitsPerSample;
    if (p > 8) return 24;
    if (p > 4) return 8;
    if (p > 1) return 4;
    return static_cast<uint16_t>(p);
}

// Pixels per metre from a resolution (numerator, denominator) and its unit.
uint32_t pixels_per_metre(const uint32_t (&resolution)[2], uint32_t unit) {
    uint32_t scaled;
    if (unit == kResolutionInch) {
        // volatile keeps the product a rounded double wherever it is computed.
        volatile double product = static_cast<double>(resolution[0]) * 39.37;
        // The fraction is cut off before the division: 204/1 per inch gives 8031.48, so 8031.
        // Going through 64 bits keeps the conversion defined for products past 32 bits.
        scaled = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(product)));
    } else {
        scaled = resolution[0] * 100u;
    }
    return scaled / resolution[1];
}

DibInfoHeader dib_info_header(const TiffHeader &tiff) {
    DibInfoHeader h{};
    h.biSize = sizeof(DibInfoHeader);
    h.biWidth = static_cast<int32_t>(tiff.width);
    // A positive height means bottom-up rows, matching deliver_rows, which fills the buffer from
    // its last slot.
    h.biHeight = static_cast<int32_t>(tiff.height);
    h.biPlanes = 1;
    h.biBitCount = dib_bit_count(tiff);
    h.biCompression = 0;
    // Rows are padded to 32 bits: 1730 pixels at 1 bit give 1761 >> 5 = 55 words, 220 bytes a row.
    h.biSizeImage = ((h.biBitCount * tiff.width + 31u) >> 5) * tiff.height * 4u;
    h.biXPelsPerMeter = static_cast<int32_t>(pixels_per_metre(tiff.xResolution, tiff.resolutionUnit));
    h.biYPelsPerMeter = static_cast<int32_t>(pixels_per_metre(tiff.yResolution, tiff.resolutionUnit));
    // Depths 1, 4 and 8 give 2, 16 and 256; at 24 the mask leaves 0, so no table follows.
    h.biClrUsed = (1u << h.biBitCount) & 0x1FFu;
    h.biClrImportant = 0;
    return h;
}

}  // namespace

int32_t build_dib_header(const TiffHeader &tiff, ImageInfo *info) {
    DibInfoHeader header = dib_info_header(tiff);
    info->width = tiff.width;
    info->height = tiff.height;
    info->cleared = 0;
    info->pageCount = tiff.pageCount;

    ScratchBlock block(static_cast<uint32_t>(sizeof header + sizeof(Rgb) * header.biClrUsed), Sharing::Private);
    if (!block) return fail(ERR_MEMORY, RC_NO_MEMORY);
    memcpy(block.data(), &header, sizeof header);
    fill_colour_table(reinterpret_cast<Rgb *>(block.data() + sizeof header), header.biClrUsed, tiff);
    info->dibHeader = block.release_locked();
    return RC_OK;
}

}  // namespace fax
