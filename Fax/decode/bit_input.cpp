/*
 * Supplies coded bits sixteen at a time where next_word finds fewer than two bytes left, refilling
 * the buffer through the host's read routine. A short read marks the data as ended; from then on
 * missing bytes are made up with 0 bits and counted in padBits. With fill order 2 each new block
 * is bit-reversed in place through a table built at compile time, so its readers need not know the
 * order.
 */
#include "Fax/decode/bit_input.h"

#include <array>

namespace fax {

namespace {

constexpr uint8_t reversed(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
    return r;
}

constexpr std::array<uint8_t, 256> make_reverse_table() {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = reversed(static_cast<uint8_t>(b));
    return t;
}

constexpr std::array<uint8_t, 256> kReverse = make_reverse_table();
static_assert(kReverse[0x01] == 0x80 && kReverse[0x0F] == 0xF0 && kReverse[0x12] == 0x48, "bit reversal");

void refill_buffer(ImageContext &ctx) {
    int32_t got = ctx.io->read(ctx.file, ctx.buffer(), static_cast<uint32_t>(ctx.bufSize));
    if (got < 0) got = 0;
    if (got > ctx.bufSize) got = ctx.bufSize;
    ctx.bufPos = 0;
    ctx.bufFilled = got;
    // A failed read counts as 0 bytes and so ends the data too; no further read follows while this
    // flag is set.
    if (got < ctx.bufSize) ctx.dataEnded = 1;
    if (ctx.tiff.fillOrder == 2) reverse_buffer(ctx, got);
}

}  // namespace

const uint8_t reverseBits[256] = {
#define R(i) kReverse[i], kReverse[i + 1], kReverse[i + 2], kReverse[i + 3]
#define R16(i) R(i), R(i + 4), R(i + 8), R(i + 12)
    R16(0), R16(16), R16(32), R16(48), R16(64), R16(80), R16(96), R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef R16
#undef R
};

void reverse_buffer(ImageContext &ctx, int32_t count) {
    uint8_t *b = ctx.buffer();
    for (int32_t i = 0; i < count; ++i) b[i] = reverseBits[b[i]];
}

uint32_t next_word_slow(ImageContext &ctx) {
    if (ctx.bufPos >= ctx.bufSize && !ctx.dataEnded) refill_buffer(ctx);
    const uint8_t *b = ctx.buffer();
    int32_t pos = ctx.bufPos;
    if (pos + 2 <= ctx.bufFilled) {
        ctx.bufPos = pos + 2;
        return static_cast<uint32_t>(b[pos] << 8 | b[pos + 1]);
    }
    // The data ends inside this word, or before it.
    bool half = pos < ctx.bufFilled;
    uint32_t word = half ? static_cast<uint32_t>(b[pos] << 8) : 0;
    // With one byte left, say 0xA5, the word is 0xA500 and 8 bits are padding; with none left it
    // is 0 and all 16 are.
    ctx.padBits += half ? 8 : 16;
    ctx.bufPos = pos + 2 < ctx.bufSize ? pos + 2 : ctx.bufSize;
    return word;
}

}  // namespace fax
