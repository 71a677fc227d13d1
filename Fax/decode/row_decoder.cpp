// The row decoder's map.
//
// Rows. A coded row is an optional EOL (fill 0 bits, eleven 0 bits, a 1)
// and then runs: white and black in turn, white first, each a chain of
// make-up words and a terminating word. A row ends when its runs reach the
// width (the bits after it wait for the next row start), at eight 0 bits
// where a code word should begin (an EOL: the next row start takes it), at
// the end of the data, or at a bound (kMaxFillBits, max_code_words).
// How the last row ended (RowEnd) stays with the window: after a row that
// reached its width, a zero-length white code right before an EOL is
// skipped with it (zero_white_before_eol); a row whose runs did not add up
// to the width is noted, cold, in the page's damage report (note_damage).
//
// Paths, from the most common:
// - The plain delivery (decode_rows): a strip's rows in one loop of its
//   own, out of line, where the steps below go inline and the cursor stays
//   in registers from row to row.
// - The usual row start (start_usual_row, inline in the caller's loop): the
//   window topped up once, the EOL and its fill dropped with one count of
//   leading zeros, then a blank row (one white run of the width) compared
//   with the code that codes it. A 64-bit window first tries the blank row
//   before, EOL fill and all, in one compare.
// - Runs of blank rows in a 32-bit build (take_blank_rows): after a blank
//   row taken in line, those coded as it, followed by bit position alone
//   and compared with 32 bits loaded there, each row of them filled in
//   decode_rows' loop.
// - Any other start (start_row): no EOL, an EOL past the window, or near
//   the buffer's end; fill is skipped through the reader, bounded.
// - Runs (decode_runs): per top-up of the window, up to kPairsPerTopUp
//   pairs of short white and black runs, each in one lookup of the pair
//   table (take_pair); then one white and one black run by the run tables
//   (decode_pair). Unchecked while the buffer holds the top-ups a step can
//   take (BitReader::kTopUpsPerCheck) and the row is far from its bound of
//   code words (fastWordLimit_); checked, each word is made sure of first,
//   near the buffer's end, the data's end or the bound.
// - Pixels: each painted run flips the bits from its start on and from its
//   end on (Toggles, row_words.h); write_row turns the toggle words into
//   pixels by a prefix XOR, by shifts or by one carry-less multiply. The
//   variant is chosen once per decoder (row_words_in_use).
//
// The look-ahead rule. Between calls the reader rests as a reader of
// sixteen bits at a time would (bit_reader.h): it took the words that its
// look-aheads reached. Each path notes the look-aheads of that reader by
// their kind (note_row_start, note_code_word, note_fill), at the positions
// where it would have made them, and only those that can be the farthest:
// a path that takes more bits at once notes nothing it then passes.
//
// Slow steps (make-up chains, skipping fill, refills) are the reader's own
// routines; a loop that holds the cursor lends it to them (BitReader::lend).
#include "Fax/decode/row_decoder.h"

#include <string.h>

#include "Fax/decode/code_tables.h"
#include "Fax/decode/damage_notes.h"
#include "Fax/tiff/format.h"
#include "Fax/trace.h"

namespace fax {

namespace {

constexpr int32_t kEolZeros = 11;
// The most pixels one lookup of the pair table moves on.
constexpr int32_t kMaxPairRun = 63 + 63;
// Pairs of short runs per top-up: four in a 64-bit window, two in a 32-bit one.
constexpr int32_t kPairsPerTopUp = BitReader::kTopUpBits / kPairLookupBits;
// One step of decode_runs without checks: a top-up and fewer than
// kPairsPerTopUp pairs, then a white and a black run of a make-up and a
// terminating word each, each run with a top-up for each of its two words.
constexpr int32_t kTopUpsPerStep = 1 + 2 + 2;
constexpr int32_t kWordsPerStep = 2 * (kPairsPerTopUp - 1) + 2 + 2;
static_assert(kTopUpsPerStep <= BitReader::kTopUpsPerCheck, "an unchecked step stays inside the buffer");
static_assert(2 * kPairsPerTopUp <= kWordsPerStep, "a step of pairs alone takes fewer words");

}  // namespace

RowDecoder::RowDecoder(ImageContext &ctx)
    : ctx_(ctx), reader_(ctx), rowEnd_(static_cast<RowEnd>(ctx.lastRowEnd)), photometric_(ctx.tiff.photometric) {
    rowWords_ = row_words_in_use().load(std::memory_order_relaxed);
    width_ = static_cast<int32_t>(ctx.tiff.width < static_cast<uint32_t>(kMaxWidth) ? ctx.tiff.width : kMaxWidth);
    rowBytes_ = static_cast<int32_t>(row_bytes_of(static_cast<uint32_t>(width_)));
    rowBits_ = rowBytes_ * 8;
    shape_ = {rowBytes_, (width_ + kRowWordBits - 1) / kRowWordBits, rowBytes_ / kRowWordBytes};
    height_ = ctx.tiff.height;
    maxWords_ = max_code_words(width_);
    // A step without checks starts only where all its words stay within
    // the bound; a page of width 0 takes every word checked, its empty runs count.
    fastWordLimit_ = width_ > 0 ? maxWords_ - kWordsPerStep + 1 : 0;
    paintBlack_ = ctx.tiff.photometric <= kBlackIsZero;
    find_blank_code();
}

void RowDecoder::find_blank_code() {
    blankLength_ = 0;
    if (!paintBlack_ || width_ == 0 || width_ >= 2560 + 64) return;
    uint32_t code = 0;
    int32_t length = 0;
    if (width_ >= 64) {
        uint32_t makeUp = whiteCodeWords[static_cast<size_t>(63 + width_ / 64)];
        code = makeUp >> 4;
        length = code_length(makeUp);
    }
    uint32_t terminating = whiteCodeWords[static_cast<size_t>(width_ % 64)];
    blankLastWord_ = code_length(terminating);
    code = code << blankLastWord_ | terminating >> 4;
    length += blankLastWord_;
    blankLength_ = length;
    blankMask_ = ~WindowWord{0} << (kWindowBits - length);
    blankCode_ = static_cast<WindowWord>(code) << (kWindowBits - length);
}

// A row that is one white run of the row's width, the most common row of
// all, taken whole when the window holds it.
inline bool RowDecoder::take_blank_row(BitReader::Cursor &c) {
    BitReader &r = reader_;
    if (!blankLength_ || !r.can_top_up(c)) return false;
    r.top_up(c);
    if ((c.window & blankMask_) != blankCode_) return false;
    c.drop(blankLength_);
    r.note_code_word(c.bit_position() - blankLastWord_, kWhiteLookupBits);
    return true;
}

// Every row start but the usual one, and every row but a blank one, with
// the row words in use.
BitReader::Cursor RowDecoder::decode_other(BitReader::Cursor c, uint8_t *row, RowStart start, uint32_t index) {
    c = with_row_words(rowWords_, [&](auto words) { return decode_other_with<decltype(words)>(c, row, start); });
    if (rowEnd_ != RowEnd::Full) note_damage(index);
    return c;
}

// Only the page's rows count; a page of width 0 has no pixels to lose.
__attribute__((noinline, cold)) void RowDecoder::note_damage(uint32_t index) {
    if (index >= height_ || width_ == 0) return;
    static constexpr uint32_t kKinds[] = {0, 0, FAX_DAMAGE_LONG, FAX_DAMAGE_SHORT, FAX_DAMAGE_BOUND,
                                          FAX_DAMAGE_DATA_END};
    static_assert(static_cast<int>(RowEnd::DataEnd) == 5, "a kind for each way a row ends");
    note_damaged_row(ctx_.damage, index, kKinds[static_cast<int>(rowEnd_)], rowEnd_ == RowEnd::Short);
}

template <typename Words>
BitReader::Cursor RowDecoder::decode_other_with(BitReader::Cursor c, uint8_t *row, RowStart start) {
    if (start == RowStart::Unusual) start = !start_row(c) ? RowStart::NoRuns : take_blank_row(c) ? RowStart::Blank : RowStart::Runs;
    if (start == RowStart::Blank) {
        rowEnd_ = RowEnd::Full;
        fill_row_bytes(row, 0xFF, static_cast<size_t>(rowBytes_));
        return c;
    }
    int32_t toggled = 0;
    if (start == RowStart::Runs) {
        // The cursor by value, which no toggle written can alias, to stay in registers.
        using Toggles = typename Words::Toggles;
        rowEnd_ = RowEnd::NoRow;  // a make-up chain that ends the row says how
        c = paintBlack_ ? decode_runs<true, Toggles>(c) : decode_runs<false, Toggles>(c);
        toggled = note_row_end(c, touchedWords_);
    }
    Words::write_row(toggles_, row, shape_, toggled);
    return c;
}

// How a row of runs ended, told in the words of toggles decode_runs
// touched (the loop, in a 32-bit build, has no register to spare for it);
// gives the words.
inline int32_t RowDecoder::note_row_end(const BitReader::Cursor &c, int32_t touched) {
    if (touched < 0) {
        rowEnd_ = RowEnd::Long;
        return ~touched;
    }
    if (touched & kRowCut) {
        // Cut before a run: a make-up chain that ended the row said how, else
        // the data ended or the bound of code words came.
        if (rowEnd_ == RowEnd::NoRow) rowEnd_ = c.bit_position() > reader_.end_bit() ? RowEnd::DataEnd : RowEnd::Bound;
        return touched & ~kRowCut;
    }
    rowEnd_ = RowEnd::Full;
    return touched;
}

// Skips an EOL with its fill. False when the row has no runs: past the end
// of the data, or at the bound of the fill.
inline bool RowDecoder::start_row(BitReader::Cursor &c) {
    BitReader &r = reader_;
    if (c.bit_position() >= r.end_bit()) return end_row(RowEnd::DataEnd);
    if (r.can_top_up(c)) {
        r.top_up(c);
        r.note_row_start(c.bit_position());
    } else {
        r.lend(c, [&] { r.ensure(BitReader::kRowStartBits); });
    }
    if (c.window >> (kWindowBits - 8)) {
        if (!reached_width(rowEnd_) || !zero_white_before_eol(c)) return true;
        c.drop(kZeroWhiteBits);
    }
    // An EOL and its fill inside the window, the usual case, taken at once;
    // else skipped through the buffer, bounded.
    int32_t zeros = c.window ? leading_zeros(c.window) : kWindowBits;
    if (zeros < c.count) {
        c.drop(zeros);
        r.note_fill(c.bit_position(), zeros);
    } else if (!r.lend(c, [&] { return r.skip_zeros(kMaxFillBits + kEolZeros); })) {
        return end_row(r.used_up() ? RowEnd::DataEnd : RowEnd::Bound);
    }
    c.drop(1);
    return true;
}

// A zero-length white code word that follows a row which reached its width
// and comes right before an EOL, as some encoders write after a row that
// ends in black. A row cannot begin with it and an EOL (it would be a row of
// no pixels): it belongs to no row. Looked at with the 11 bits behind it,
// which a row that does begin with it passes anyway, looking up its black run.
bool RowDecoder::zero_white_before_eol(BitReader::Cursor &c) {
    BitReader &r = reader_;
    if (c.window >> (kWindowBits - kZeroWhiteBits) != kZeroWhiteCode) return false;
    constexpr int32_t kBits = kZeroWhiteBits + kEolZeros;
    static_assert(kBits <= BitReader::kTopUpBits, "the code and the EOL's zeros fit in a topped-up window");
    if (c.count < kBits) {
        r.lend(c, [&] { r.ensure(kBits); });
    } else {
        r.note_code_word(c.bit_position(), kBits);
    }
    return c.bit_position() + kBits <= r.end_bit() && (c.window << kZeroWhiteBits) >> (kWindowBits - kEolZeros) == 0;
}

// Make-up words up to the terminating word: one run, summed in 64 bits and
// held at INT32_MAX. The row ends first at eight 0 bits, the end of the data
// or the bound of code words; the length so far is then dropped.
RowDecoder::Chain RowDecoder::make_up_chain(const uint16_t *table, int32_t bits, uint32_t entry, int32_t words) {
    BitReader &r = reader_;
    r.note_code_word(r.bit_position(), bits);
    uint64_t sum = 0;
    for (;;) {
        int32_t length = code_length(entry);
        // Eight 0 bits: an EOL, or the 0 bits behind the data's end.
        if (length == 0) return {end_chain(r.bit_position() + 8 > r.end_bit() ? RowEnd::DataEnd : RowEnd::Short), words};
        r.drop(length);
        if (r.past_end()) return {end_chain(RowEnd::DataEnd), words};
        ++words;
        sum += static_cast<uint64_t>(code_run(entry));
        if (!(entry & kSlowCode)) break;
        if (words >= maxWords_) return {end_chain(RowEnd::Bound), words};
        r.ensure(bits);
        entry = table[r.window() >> (kWindowBits - bits)];
    }
    return {sum < INT32_MAX ? static_cast<int32_t>(sum) : INT32_MAX, words};
}

// One white and one black run. Unchecked, it costs one top-up of the window
// and, per code word, one load, one test and one shift, the window in
// registers; checked, as near the buffer's end, the data's end or the bound
// of code words, each word is made sure of first. False when the row ends,
// with the words of toggles the row touched.
template <bool PaintBlack, bool Checked, typename Toggles>
inline bool RowDecoder::decode_pair(BitReader::Cursor &c, Toggles &t, int32_t &x, int32_t &words,
                                    int32_t &touched) {
    BitReader &r = reader_;
    const int32_t width = width_;
    int32_t run = 0;
    // Where a run ends the row: only the painted colour toggles, and not past the row's last byte.
    auto row_ends = [&](bool painted) {
        if (painted && run < rowBits_ - x) {
            t.cover(x, x + run);
            t.flip(x + run);
            touched = ((x + run) >> kRowWordShift) + 1;
        } else {
            touched = x ? (x >> kRowWordShift) + 1 : (painted ? 1 : 0);
        }
        // Runs past the width, told in the words touched: no register more.
        if (run != width - x) touched = ~touched;
        return false;
    };
    auto row_cut = [&]() {
        // Every flip lies at or before x, but a run not painted may have
        // left x's word and the next unwritten.
        t.hold(x);
        touched = ((x >> kRowWordShift) + 1) | kRowCut;
        return false;
    };

    // One run of the colour whose table is given; false when the row ends
    // first. Unchecked, a make-up word and the terminating word behind it
    // are taken in the window, without the chain's own loop.
    auto take_run = [&](const uint16_t *table, int32_t bits, bool checked, uint32_t &e,
                        bool &chained) __attribute__((always_inline)) {
        e = table[c.window >> (kWindowBits - bits)];
        chained = e & kSlowCode;
        if (!chained) {
            c.drop(code_length(e));
            if (checked && c.bit_position() > r.end_bit()) return false;
            ++words;
            run = static_cast<int32_t>(e >> 4);
            return true;
        }
        int32_t makeUp = 0;
        if (!checked && code_length(e) != 0) {
            makeUp = code_run(e);
            c.drop(code_length(e));
            ++words;
            if (c.count < bits) r.top_up(c);
            uint32_t next = table[c.window >> (kWindowBits - bits)];
            if (!(next & kSlowCode)) {
                c.drop(code_length(next));
                ++words;
                run = makeUp + static_cast<int32_t>(next >> 4);
                e = next;
                chained = false;
                return true;
            }
            e = next;
        }
        Chain chain = r.lend(c, [&] { return make_up_chain(table, bits, e, words); });
        words = chain.words;
        if (chain.run < 0) return false;
        run = chain.run > INT32_MAX - makeUp ? INT32_MAX : chain.run + makeUp;
        return true;
    };

    // One run of one colour, from making sure of its bits to painting it.
    // Unchecked, the caller has topped the window up and left room for more
    // top-ups, which a long run or a 32-bit window may need.
    auto colour_run = [&](const uint16_t *table, int32_t bits, bool checked, bool painted,
                          bool &chained) __attribute__((always_inline)) {
        if (checked) {
            if (words >= maxWords_) return row_cut();
            r.lend(c, [&] { r.ensure(bits); });
        } else if (c.count < bits) {
            r.top_up(c);
        }
        uint32_t e;
        if (!take_run(table, bits, checked, e, chained)) return row_cut();
        if (painted) t.flip(x);
        if (run >= width - x && (!Checked || run != 0)) {
            if (!checked && !chained) r.note_code_word(c.bit_position() - code_length(e), bits);
            return row_ends(painted);
        }
        t.cover(x, x + run);
        x += run;
        if (painted) t.flip(x);
        return true;
    };

    bool chained;
    if (!colour_run(whiteRunCodes.data(), kWhiteLookupBits, Checked, !PaintBlack, chained)) return false;
    // After a make-up chain the window may hold too few bits.
    return colour_run(blackRunCodes.data(), kBlackLookupBits, Checked || chained, PaintBlack, chained);
}

// Far from the row's end no pair can reach it, and only the pair's presence is tested.
template <bool PaintBlack, bool NearRowEnd, typename Toggles>
inline bool RowDecoder::take_pair(BitReader::Cursor &c, Toggles &t, int32_t &x) {
    uint32_t pair = pairRunCodes[c.window >> (kWindowBits - kPairLookupBits)];
    int32_t white = static_cast<int32_t>(pair & 63u), black = static_cast<int32_t>(pair >> 6 & 63u);
    if (pair == 0 || (NearRowEnd && x + white + black >= width_)) return false;
    c.drop(static_cast<int32_t>(pair >> 12));
    // The pair's second flip comes at most 63 bits after its first.
    if (PaintBlack) {
        t.flip_before_near(x + white);
        x += white + black;
        t.flip(x);
    } else {
        t.flip_before_near(x);
        x += white;
        t.flip(x);
        x += black;
    }
    return true;
}

template <bool PaintBlack, typename Toggles>
BitReader::Cursor RowDecoder::decode_runs(BitReader::Cursor c) {
    // Every word up to the one after the last flip gets written in the row,
    // so that none needs clearing: the first two here.
    Toggles t{};
    t.words = toggles_;
    t.hold(0);
    int32_t x = 0;
    int32_t words = 0;
    int32_t touched = 0;
    for (;;) {
        if (!(reader_.can_top_up(c) && words < fastWordLimit_)) {
            if (!decode_pair<PaintBlack, true, Toggles>(c, t, x, words, touched)) break;
            continue;
        }
        reader_.top_up(c);
        // Most pairs of short runs in one lookup, while they stay inside the row.
        int32_t pairs = 0;
        if (x < width_ - kPairsPerTopUp * kMaxPairRun) {
            while (pairs < kPairsPerTopUp && take_pair<PaintBlack, false>(c, t, x)) ++pairs;
        } else {
            while (pairs < kPairsPerTopUp && take_pair<PaintBlack, true>(c, t, x)) ++pairs;
        }
        words += 2 * pairs;
        if (pairs == kPairsPerTopUp) continue;
        if (!decode_pair<PaintBlack, false, Toggles>(c, t, x, words, touched)) break;
    }
    touchedWords_ = touched;
    return c;
}

// Out of line, the loop has the registers to itself, and the row decoder's
// steps inline: a 32-bit build keeps the cursor in registers from row to
// row. The trace hook is silent for blank rows taken at once.
BitReader::Cursor RowDecoder::decode_rows(BitReader::Cursor c, uint8_t *slot, uint32_t stride, uint32_t count,
                                          uint32_t index, uint32_t laterRows) {
    for (uint32_t rowsLeft = count; rowsLeft-- != 0;) {
        const uint32_t callRowsLeft = rowsLeft + laterRows;
        trace_row(callRowsLeft, c.top_bits());
        slot -= stride;
        c = decode(c, slot, index, [&](BitReader::Cursor &at) {
            if constexpr (kBlankRowsByPosition) {
                uint32_t blank = take_blank_rows(at, slot, stride, rowsLeft);
                slot -= static_cast<size_t>(blank) * stride;
                index += blank;
                rowsLeft -= blank;
            }
        });
        ++index;
    }
    return c;
}

int32_t decode_row(ImageContext &ctx, uint8_t *row) {
    RowDecoder decoder(ctx);
    decoder.decode(row, ctx.row);
    return RC_OK;
}

}  // namespace fax
