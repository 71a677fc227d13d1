#include "Fax/decode/row_decoder.h"

#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FAX_HAVE_CLMUL 1
#endif

#include "Fax/decode/code_tables.h"
#include "Fax/tiff/format.h"

namespace fax {

namespace {

constexpr int32_t kEolZeros = 11;
// The most pixels one lookup of the pair table moves on.
constexpr int32_t kMaxPairRun = 63 + 63;



#ifdef FAX_SSE2_ROW_WORDS
// 64-bit row words over 32-bit machine words are worked on in the low half
// of vector registers: in pairs of general registers they would pass through
// memory to the multiply and back, each time waiting for two stores.
struct PrefixXorByShifts {
    __m128i operator()(__m128i x) const {
        x = _mm_xor_si128(x, _mm_srli_epi64(x, 1));
        x = _mm_xor_si128(x, _mm_srli_epi64(x, 2));
        x = _mm_xor_si128(x, _mm_srli_epi64(x, 4));
        x = _mm_xor_si128(x, _mm_srli_epi64(x, 8));
        x = _mm_xor_si128(x, _mm_srli_epi64(x, 16));
        return _mm_xor_si128(x, _mm_srli_epi64(x, 32));
    }
};

#ifdef FAX_HAVE_CLMUL
struct PrefixXorByMultiply {
    __attribute__((target("pclmul,sse2"))) __m128i operator()(__m128i x) const {
        __m128i up = _mm_clmulepi64_si128(x, _mm_set1_epi32(-1), 0);
        __m128i parity = _mm_srai_epi32(_mm_shuffle_epi32(up, _MM_SHUFFLE(1, 1, 1, 1)), 31);
        return _mm_xor_si128(_mm_xor_si128(up, x), parity);
    }
};
#endif

// The low half's bytes reversed.
inline __m128i swap_big_endian(__m128i v) {
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    return _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
}
#else
// Each bit becomes the XOR of itself and every bit before it in the word.
struct PrefixXorByShifts {
    RowWord operator()(RowWord x) const {
        for (int32_t s = 1; s < kRowWordBits; s <<= 1) x ^= x >> s;
        return x;
    }
};

#ifdef FAX_HAVE_CLMUL
// The same in one carry-less multiply by all 1 bits, which XORs from the low
// bit up: from the top bit down that is the word's parity, the product and
// the word itself.
struct PrefixXorByMultiply {
    __attribute__((target("pclmul,sse2"))) RowWord operator()(RowWord x) const {
        const __m128i ones = _mm_set1_epi32(-1);
#ifdef __x86_64__
        __m128i product = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(x)), ones, 0);
        RowWord up = static_cast<RowWord>(_mm_cvtsi128_si64(product));
#else
        __m128i product = _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(x)), ones, 0);
        RowWord up = static_cast<RowWord>(static_cast<uint32_t>(_mm_cvtsi128_si32(product)));
#endif
        return up ^ x ^ (0 - (up >> (kRowWordBits - 1)));
    }
};
#endif

#endif

#ifdef FAX_HAVE_CLMUL
const bool cpuHasClmul = (__builtin_cpu_init(), __builtin_cpu_supports("pclmul"));
#endif

}  // namespace

RowDecoder::RowDecoder(ImageContext &ctx) : reader_(ctx), photometric_(ctx.tiff.photometric) {
    width_ = static_cast<int32_t>(ctx.tiff.width < 65535u ? ctx.tiff.width : 65535u);
    rowBytes_ = static_cast<int32_t>(row_bytes_of(static_cast<uint32_t>(width_)));
    rowBits_ = rowBytes_ * 8;
    rowWords_ = (width_ + kRowWordBits - 1) / kRowWordBits;
    wholeWords_ = rowBytes_ / static_cast<int32_t>(sizeof(RowWord));
    maxWords_ = max_code_words(width_);
    // Four pairs of code words without checks while they fit under the
    // limit; a page of width 0 takes every word checked, its empty runs count.
    fastWordLimit_ = width_ > 0 ? maxWords_ - 2 * (BitReader::kTopUpBits / kPairLookupBits) - 1 : 0;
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
    r.note_look_ahead(c.bit_position() - blankLastWord_ + kWhiteLookupBits);
    return true;
}

// Every row start but the usual one, and every row but a blank one.
BitReader::Cursor RowDecoder::decode_other(BitReader::Cursor c, uint8_t *row, RowStart start) {
    if (start == RowStart::Unusual) start = !start_row(c) ? RowStart::NoRuns : take_blank_row(c) ? RowStart::Blank : RowStart::Runs;
    if (start == RowStart::Blank) {
        memset(row, 0xFF, static_cast<size_t>(rowBytes_));
        return c;
    }
    int32_t toggled = 0;
    if (start == RowStart::Runs) {
        // The cursor by value, which no toggle written can alias, to stay in registers.
        c = paintBlack_ ? decode_runs<true>(c) : decode_runs<false>(c);
        toggled = touchedWords_;
    }
    write_row(row, toggled);
    return c;
}

// Skips an EOL with its fill. False when the row has no runs: past the end
// of the data, or at the bound of the fill.
inline bool RowDecoder::start_row(BitReader::Cursor &c) {
    BitReader &r = reader_;
    if (c.bit_position() >= r.end_bit()) return false;
    if (r.can_top_up(c)) {
        r.top_up(c);
        r.note_look_ahead(c.bit_position() + 16);
    } else {
        r.set_cursor(c);
        r.ensure(16);
        c = r.cursor();
    }
    if (c.window >> (kWindowBits - 8)) return true;
    // An EOL and its fill inside the window, the usual case, taken at once;
    // else skipped through the buffer, bounded.
    int32_t zeros = c.window ? leading_zeros(c.window) : kWindowBits;
    if (zeros < c.count) {
        c.drop(zeros);
        // Where a reader that drops 8 bits at a time last looked ahead.
        r.note_look_ahead(c.bit_position() - (zeros & 7) + 12);
    } else {
        r.set_cursor(c);
        bool found = r.skip_zeros(kMaxFillBits + kEolZeros);
        c = r.cursor();
        if (!found) return false;
    }
    c.drop(1);
    return true;
}

// Make-up words up to the terminating word: one run, summed in 64 bits and
// held at INT32_MAX. The row ends first at eight 0 bits, the end of the data
// or the bound of code words; the length so far is then dropped.
RowDecoder::Chain RowDecoder::make_up_chain(const uint16_t *table, int32_t bits, uint32_t entry, int32_t words) {
    BitReader &r = reader_;
    r.note_look_ahead(r.bit_position() + bits);
    uint64_t sum = 0;
    for (;;) {
        int32_t length = code_length(entry);
        if (length == 0) return {-1, words};  // eight 0 bits
        r.drop(length);
        if (r.past_end()) return {-1, words};
        ++words;
        sum += static_cast<uint64_t>(code_run(entry));
        if (!(entry & kSlowCode)) break;
        if (words >= maxWords_) return {-1, words};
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
template <bool PaintBlack, bool Checked>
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
        return false;
    };
    auto row_cut = [&]() {
        // Every flip lies at or before x, but a run not painted may have
        // left x's word and the next unwritten.
        t.hold(x);
        touched = (x >> kRowWordShift) + 1;
        return false;
    };
    auto make_sure = [&](int32_t bits) {
        r.set_cursor(c);
        r.ensure(bits);
        c = r.cursor();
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
        r.set_cursor(c);
        Chain chain = make_up_chain(table, bits, e, words);
        c = r.cursor();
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
            make_sure(bits);
        } else if (c.count < bits) {
            r.top_up(c);
        }
        uint32_t e;
        if (!take_run(table, bits, checked, e, chained)) return row_cut();
        if (painted) t.flip(x);
        if (run >= width - x && (!Checked || run != 0)) {
            if (!checked && !chained) r.note_look_ahead(c.bit_position() - code_length(e) + bits);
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
template <bool PaintBlack, bool NearRowEnd>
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

template <bool PaintBlack>
BitReader::Cursor RowDecoder::decode_runs(BitReader::Cursor c) {
    // Every word up to the one after the last flip gets written in the row,
    // so that none needs clearing: the first two here.
    Toggles t{toggles_, {}};
    t.hold(0);
    int32_t x = 0;
    int32_t words = 0;
    int32_t touched = 0;
    for (;;) {
        if (!(reader_.can_top_up(c) && words < fastWordLimit_)) {
            if (!decode_pair<PaintBlack, true>(c, t, x, words, touched)) break;
            continue;
        }
        reader_.top_up(c);
        // Most pairs of short runs in one lookup, while they stay inside the
        // row; four of them fit in one top-up of a 64-bit window, two in a
        // 32-bit one.
        constexpr int32_t kPairsPerTopUp = BitReader::kTopUpBits / kPairLookupBits;
        int32_t pairs = 0;
        if (x < width_ - kPairsPerTopUp * kMaxPairRun) {
            while (pairs < kPairsPerTopUp && take_pair<PaintBlack, false>(c, t, x)) ++pairs;
        } else {
            while (pairs < kPairsPerTopUp && take_pair<PaintBlack, true>(c, t, x)) ++pairs;
        }
        words += 2 * pairs;
        if (pairs == kPairsPerTopUp) continue;
        if (!decode_pair<PaintBlack, false>(c, t, x, words, touched)) break;
    }
    touchedWords_ = touched;
    return c;
}

// The toggles into pixels; past the words touched the row holds the colour
// the last word ends with.
#ifdef FAX_SSE2_ROW_WORDS
template <typename PrefixXor>
__attribute__((always_inline)) inline void RowDecoder::write_row(uint8_t *row, int32_t toggledWords, PrefixXor prefix_xor) {
    constexpr int32_t kBytes = static_cast<int32_t>(sizeof(RowWord));
    const int32_t written = toggledWords ? toggledWords + 1 : 0;
    const int32_t pixelWords = written < rowWords_ ? written : rowWords_;
    const int32_t whole = pixelWords < wholeWords_ ? pixelWords : wholeWords_;
    __m128i fill = _mm_set1_epi32(-1);
    __m128i before = _mm_setzero_si128();
    auto pixels = [&](int32_t i) __attribute__((always_inline)) {
        __m128i sum = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(toggles_ + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(sum, before)) == 0xFFFF) return fill;
        __m128i flips = _mm_xor_si128(sum, before);
        before = sum;
        __m128i x = _mm_xor_si128(fill, prefix_xor(flips));
        fill = _mm_shuffle_epi32(_mm_srai_epi32(_mm_slli_epi32(x, 31), 31), 0);
        return swap_big_endian(x);
    };
    int32_t i = 0;
    for (; i < whole; ++i) _mm_storel_epi64(reinterpret_cast<__m128i *>(row + kBytes * i), pixels(i));
    if (i < pixelWords) {
        RowWord out;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(&out), pixels(i));
        memcpy(row + kBytes * i, &out, static_cast<size_t>(rowBytes_ - kBytes * i));
        ++i;
    }
    int32_t done = kBytes * i < rowBytes_ ? kBytes * i : rowBytes_;
    if (done < rowBytes_) memset(row + done, _mm_cvtsi128_si32(fill) & 0xFF, static_cast<size_t>(rowBytes_ - done));
}
#else
template <typename PrefixXor>
__attribute__((always_inline)) inline void RowDecoder::write_row(uint8_t *row, int32_t toggledWords, PrefixXor prefix_xor) {
    constexpr int32_t kBytes = static_cast<int32_t>(sizeof(RowWord));
    // The words flipped, and the one after each.
    const int32_t written = toggledWords ? toggledWords + 1 : 0;
    const int32_t pixelWords = written < rowWords_ ? written : rowWords_;
    const int32_t whole = pixelWords < wholeWords_ ? pixelWords : wholeWords_;
    // The colour the word before ends with, as pixels: all 1 bits for white.
    RowWord fill = ~RowWord{0};
    RowWord before = 0;
    // The pixels of word i.
    auto pixels = [&](int32_t i) __attribute__((always_inline)) {
        RowWord sum = toggles_[i];
        if (sum == before) return fill;  // one colour, the same in either byte order
        RowWord flips = sum ^ before;
        before = sum;
        RowWord x = fill ^ prefix_xor(flips);
        fill = 0 - (x & 1);
        return swap_big_endian(x);
    };
    int32_t i = 0;
    for (; i < whole; ++i) {
        RowWord out = pixels(i);
        memcpy(row + kBytes * i, &out, kBytes);
    }
    if (i < pixelWords) {  // the row's last bytes, part of a word
        RowWord out = pixels(i);
        memcpy(row + kBytes * i, &out, static_cast<size_t>(rowBytes_ - kBytes * i));
        ++i;
    }
    int32_t done = kBytes * i < rowBytes_ ? kBytes * i : rowBytes_;
    if (done < rowBytes_) memset(row + done, static_cast<int>(fill & 0xFF), static_cast<size_t>(rowBytes_ - done));
}
#endif

void RowDecoder::write_row(uint8_t *row, int32_t toggledWords) {
#ifdef FAX_HAVE_CLMUL
    if (cpuHasClmul) return write_row_by_multiply(row, toggledWords);
#endif
    write_row(row, toggledWords, PrefixXorByShifts());
}

#ifdef FAX_HAVE_CLMUL
__attribute__((target("pclmul,sse2"))) void RowDecoder::write_row_by_multiply(uint8_t *row, int32_t toggledWords) {
    write_row(row, toggledWords, PrefixXorByMultiply());
}
#endif

int32_t decode_row(ImageContext &ctx, uint8_t *row) {
    RowDecoder decoder(ctx);
    decoder.decode(row);
    return RC_OK;
}

}  // namespace fax
