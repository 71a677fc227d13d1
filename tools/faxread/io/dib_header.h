// The BITMAPINFOHEADER at the start of the module's DIB header block, as
// packed in memory on every target. The one reading of it for faxread and
// the tests alike.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <cstring>

#pragma pack(push, 1)
struct DibInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    uint32_t biXPelsPerMeter;
    uint32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(DibInfoHeader) == 40, "BITMAPINFOHEADER is 40 bytes");

// The header at the block's start; false, out untouched, when the block is shorter.
inline bool read_dib_info(const uint8_t *block, size_t size, DibInfoHeader *out) {
    if (size < sizeof(DibInfoHeader)) return false;
    std::memcpy(out, block, sizeof(DibInfoHeader));
    return true;
}

// The header written over the block's start; false when the block is shorter.
inline bool write_dib_info(const DibInfoHeader &header, uint8_t *block, size_t size) {
    if (size < sizeof(DibInfoHeader)) return false;
    std::memcpy(block, &header, sizeof(DibInfoHeader));
    return true;
}
