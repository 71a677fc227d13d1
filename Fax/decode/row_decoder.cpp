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
struct Window {
    ImageContext &ctx;
    uint32_t w;
    int32_t n;
    int32_t pad;

    explicit Window(ImageContext &c) : ctx(c), w(c.bitWindow), n(c.bitCount), pad(c.padBits) {}

    void store() {
        ctx.bitWindow = w;
        ctx.bitCount = n;
        ctx.padBits = pad < n ? pad : n;
    }
    void refill() {
        ctx.padBits = pad;
        uint32_t word = next_word(ctx);
        pad = ctx.padBits;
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
bool decode_run(Window &win, const std::array<uint8_t, (1u << LookupBits)> &lookup,
                const std::array<uint8_t, kCodeIndexes> &lengths, int32_t &run) {
    run = 0;
    for (;;) {
        win.refill_below(LookupBits);
        if (win.top8_zero()) return false;
        int i = lookup[win.w >> (32 - LookupBits)];
        if (!win.drop(lengths[i])) return false;
        if (i < 64) {
            run = saturating_add(run, i);
            return true;
        }
        run = saturating_add(run, (i - 63) * 64);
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

void paint_run(uint8_t *row, int32_t s, int32_t len) {
    if (len <= 0) return;
    int32_t b = s / 8;
    int32_t k = s % 8;
    if (k != 0) {
        if (k + len < 8) {
            row[b] ^= static_cast<uint8_t>(leftMask[len] >> k);
            return;
        }
        row[b] &= leftMask[k];
        len -= 8 - k;
        ++b;
    }
    memset(row + b, 0, static_cast<size_t>(len / 8));
    b += len / 8;
    if (len % 8) row[b] ^= leftMask[len % 8];
}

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
            if (!decode_run<12>(win, whiteLookup, whiteCodeLength, run)) break;
            if (run != 0) {
                // A run past the row's end is cut at its last byte.
                if (!paintBlack) paint_run(row, position, run < rowBits - position ? run : rowBits - position);
                if (run >= width - position) break;
                position += run;
            }
            if (!decode_run<13>(win, blackLookup, blackCodeLength, run)) break;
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
