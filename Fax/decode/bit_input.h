// Coded bits of the current page, sixteen at a time, from the read buffer.
#pragma once

#include <stdint.h>

#include "Fax/image_context.h"

namespace fax {

extern const uint8_t reverseBits[256];

// The next two bytes of the buffer, the first in the high byte. Past the end
// of the data it gives 0 bits and counts them in padBits, so that bytes the
// host did not deliver are never taken for code bits.
uint32_t next_word_slow(ImageContext &ctx);
inline uint32_t next_word(ImageContext &ctx) {
    int32_t pos = ctx.bufPos;
    if (pos + 2 > ctx.bufFilled) return next_word_slow(ctx);
    const uint8_t *b = ctx.buffer();
    ctx.bufPos = pos + 2;
    return static_cast<uint32_t>(b[pos] << 8 | b[pos + 1]);
}

// True when every bit of the page's data has been taken.
inline bool data_used_up(const ImageContext &ctx) {
    return ctx.dataEnded && ctx.bufPos >= ctx.bufFilled && ctx.bitCount <= ctx.padBits;
}

// Reverses the bit order of the first `count` buffer bytes.
void reverse_buffer(ImageContext &ctx, int32_t count);

}  // namespace fax
