// The Modified Huffman row decoder: one coded row into one row of one-bit
// pixels, first pixel in the most significant bit.
#pragma once

#include <stdint.h>

#include "Fax/image_context.h"

namespace fax {

// Decodes the next row of the current page into row, (width + 7) / 8 bytes.
int32_t decode_row(ImageContext &ctx, uint8_t *row);
int32_t mh_decode_row(ImageContext &ctx, uint8_t *row, int32_t width);
// Clears len bits of row from bit s on.
void paint_run(uint8_t *row, int32_t s, int32_t len);

inline uint32_t row_bytes_of(uint32_t width) { return (width + 7u) / 8u; }

}  // namespace fax
