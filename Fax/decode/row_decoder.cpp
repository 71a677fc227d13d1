#include "Fax/decode/row_decoder.h"

#include <limits.h>
#include <string.h>

#include "Fax/decode/bit_input.h"
#include "Fax/decode/code_tables.h"

namespace fax {

namespace {

// The bit window in registers for one row; written back when the row ends.
// pad counts the low valid bits that lie past the data's end: a code word
// that reaches into them was never in the file.
// The buffer position is kept here too: row stores could alias the context.
struct Window {
    ImageContext &ctx;
    uint32_t w;
    int32_t n;
    int32_t pad;
    const uint8_t *buffer;
    int32_t pos;
    int32_t filled;

    explicit Window(ImageContext &c)
        : ctx(c), w(c.bitWindow), n(c.bitCount), pad(c.padBits), buffer(c.buffer()), pos(c.bufPos),
          filled(c.bufFilled) {}

    void store() {
        ctx.bitWindow = w;
        ctx.bitCount = n;
        ctx.padBits = pad < n ? pad : n;
        ctx.bufPos = pos;
    }
    void refill() {
        uint32_t word;
        if (pos + 2 <= filled) {
            word = static_cast<uint32_t>(buffer[pos] << 8 | buffer[pos + 1]);
            pos += 2;
        } else {
            ctx.bufPos = pos;
            ctx.padBits = pad;
            word = next_word(ctx);
            pad = ctx.padBits;
            pos = ctx.bufPos;
            filled = ctx.bufFilled;
        }
        w |= word << (16 - n);
        n += 16;
    }
    void refill_below(int32_t bits) {
        if (n < bits) refill();
    }
    // False when the bits dropped were not all in the file.
    bool drop(int32_t k) {
        w <<= k;
        n -= k;
        return n >= pad;
    }
    bool top8_zero() const { return (w >> 24) == 0; }
};

int32_t saturating_add(int32_t run, int32_t add) { return add > INT32_MAX - run ? INT32_MAX : run + add; }

// One run of one colour: make-up words and a terminating word. False when the
// row ends first (eight 0 bits, or the end of the data).
template <int LookupBits>
bool decode_run(Window &win, const std::array<uint16_t, (1u << LookupBits)> &codes, int32_t &run) {
    run = 0;
    for (;;) {
        win.refill_below(LookupBits);
        if (win.top8_zero()) return false;
        uint32_t code = codes[win.w >> (32 - LookupBits)];
        if (!win.drop(static_cast<int32_t>(code & 15u))) return false;
        int32_t length = static_cast<int32_t>(code >> 4);
        run = saturating_add(run, length);
        if (length < 64) return true;
    }
}

// Skips an EOL and its fill at a row start. False at the end of the data.
bool skip_eol(Window &win) {
    if (!win.top8_zero()) return true;
    do {
        if (!win.drop(8)) return false;
        win.refill_below(12);
    } while (win.top8_zero());
    while (!(win.w & 0x80000000u))
        if (!win.drop(1)) return false;
    return win.drop(1);
}

}  // namespace

int32_t decode_row(ImageContext &ctx, uint8_t *row) {
    if (ctx.tiff.photometric == 1) ctx.tiff.photometric = 0;
    return mh_decode_row(ctx, row, static_cast<int32_t>(ctx.tiff.width));
}

int32_t mh_decode_row(ImageContext &ctx, uint8_t *row, int32_t width) {
    const int32_t rowBits = static_cast<int32_t>(row_bytes_of(static_cast<uint32_t>(width))) * 8;
    memset(row, 0xFF, static_cast<size_t>(rowBits / 8));
    // Past the data's end every row stays white.
    if (data_used_up(ctx)) return RC_OK;
    const bool paintBlack = ctx.tiff.photometric == 0;

    Window win(ctx);
    win.refill_below(16);
    if (skip_eol(win)) {
        int32_t position = 0;
        int32_t run;
        for (;;) {
            if (!decode_run<12>(win, whiteRunCodes, run)) break;
            if (run != 0) {
                // A run past the row's end is cut at its last byte.
                if (!paintBlack) paint_run(row, position, run < rowBits - position ? run : rowBits - position);
                if (run >= width - position) break;
                position += run;
            }
            if (!decode_run<13>(win, blackRunCodes, run)) break;
            if (run != 0) {
                if (paintBlack) paint_run(row, position, run < rowBits - position ? run : rowBits - position);
                if (run >= width - position) break;
                position += run;
            }
        }
    }
    win.store();
    return RC_OK;
}

}  // namespace fax
