// The Modified Huffman row decoder: one coded row into one row of one-bit
// pixels, first pixel in the most significant bit.
#pragma once

#include <stdint.h>
#include <string.h>

#include "Fax/decode/code_tables.h"

#include "Fax/image_context.h"

namespace fax {

// Decodes the next row of the current page into row, (width + 7) / 8 bytes.
int32_t decode_row(ImageContext &ctx, uint8_t *row);
int32_t mh_decode_row(ImageContext &ctx, uint8_t *row, int32_t width);
// Clears len bits of row from bit s on; the bits are 1 before.
inline void paint_run(uint8_t *row, int32_t start, int32_t length) {
    if (length <= 0) return;
    uint32_t s = static_cast<uint32_t>(start);
    uint32_t len = static_cast<uint32_t>(length);
    uint32_t b = s >> 3;
    uint32_t k = s & 7u;
    if (k != 0) {
        if (k + len < 8) {
            row[b] ^= static_cast<uint8_t>(leftMask[len] >> k);
            return;
        }
        row[b] &= leftMask[k];
        len -= 8 - k;
        ++b;
    }
    uint32_t whole = len >> 3;
    // Most runs are short: a call to memset would cost more than the bytes.
    if (whole <= 8) {
        for (uint32_t i = 0; i < whole; ++i) row[b + i] = 0;
    } else {
        memset(row + b, 0, whole);
    }
    b += whole;
    if (len & 7u) row[b] ^= leftMask[len & 7u];
}

inline uint32_t row_bytes_of(uint32_t width) { return (width + 7u) / 8u; }

}  // namespace fax
