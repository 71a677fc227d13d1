// The Modified Huffman row decoder: coded rows into rows of one-bit pixels,
// first pixel in the most significant bit.
#pragma once

#include <stdint.h>

#include <string.h>

#include "Fax/decode/bit_reader.h"
#include "Fax/decode/code_tables.h"
#include "Fax/decode/row_words.h"
#include "Fax/image_context.h"
#include "Fax/tiff/format.h"

namespace fax {

constexpr uint32_t row_bytes_of(uint32_t width) { return (width + 7u) / 8u; }

// The widest row decoded; wider pages are cut to it.
constexpr int32_t kMaxWidth = 65535;

// A 32-bit build takes runs of blank rows by bit position: there a row
// through the window, two top-ups and a compare, costs more than one load
// at its position (a page of blank rows under Wine: 1.50 of the Linux
// library's time row by row, 1.07 so).
constexpr bool kBlankRowsByPosition = kWindowBits == 32;

// Limits no encoder comes near; at either the row ends as at a damaged code.
constexpr int32_t kMaxFillBits = 16384;
inline int32_t max_code_words(int32_t width) { return 4 * width + 64; }

// Decodes row after row of the current page, the window held by its bit
// reader for the decoder's lifetime.
class RowDecoder {
public:
    explicit RowDecoder(ImageContext &ctx);
    ~RowDecoder() { ctx_.lastRowEnd = static_cast<int32_t>(rowEnd_); }
    RowDecoder(const RowDecoder &) = delete;
    RowDecoder &operator=(const RowDecoder &) = delete;

    // The next row, the page's row `index`, into row's first (width + 7) / 8
    // bytes; nothing else is written. A row that does not decode cleanly is
    // noted in the page's damage report under its index.
    void decode(uint8_t *row, uint32_t index) {
        settle_photometric();
        reader_.set_cursor(decode(reader_.cursor(), row, index));
    }
    // A lasting change, as GetTiffHeader shows, once a row has been decoded:
    // made before the first row of a call that decodes any.
    void settle_photometric() {
        if (photometric_ == kBlackIsZero) photometric_ = kWhiteIsZero;
    }
    // The same with the window in a cursor that the caller holds from row
    // to row: a blank row taken in line, any other row out of line. The
    // caller settles the photometric value first.
    BitReader::Cursor decode(BitReader::Cursor c, uint8_t *row, uint32_t index) {
        return decode(c, row, index, [](BitReader::Cursor &) {});
    }
    // `count` rows of one strip from the page's row `index` on, each into
    // its slot, the slots going down by `stride` below `slot`; in a 32-bit
    // build each blank row taken in line followed by those coded as it.
    // `laterRows`: the rows the caller takes after these, for the trace hook.
    // The caller settles the photometric value first.
    BitReader::Cursor decode_rows(BitReader::Cursor c, uint8_t *slot, uint32_t stride, uint32_t count, uint32_t index,
                                  uint32_t laterRows);
    uint32_t row_bytes() const { return static_cast<uint32_t>(rowBytes_); }
    bool data_used_up() const { return reader_.used_up(); }
    // Where a caller holds the window in a cursor, it puts it back before
    // any other call, and lends it to a step that needs the decoder's own.
    BitReader::Cursor cursor() const { return reader_.cursor(); }
    void set_cursor(const BitReader::Cursor &c) { reader_.set_cursor(c); }
    template <typename Step>
    decltype(auto) lend(BitReader::Cursor &c, Step &&step) {
        return reader_.lend(c, static_cast<Step &&>(step));
    }
    void move_to(uint32_t filePosition) {
        reader_.move_to(filePosition);
        rowEnd_ = RowEnd::NoRow;
    }

private:
    // How the last row ended, kept from call to call with the window: the
    // next row start looks past a zero-length code only after a row that
    // reached its width.
    enum class RowEnd : int32_t {
        NoRow,    // none since the strip's start
        Full,     // its runs added up to the width
        Long,     // they went past it
        Short,    // eight 0 bits (an EOL) came first
        Bound,    // cut by the bound of fill or of code words
        DataEnd,  // the data ended inside it
    };
    static bool reached_width(RowEnd e) { return e == RowEnd::Full || e == RowEnd::Long; }

    // decode's steps, with afterBlank(c) after a blank row.
    template <typename AfterBlank>
    BitReader::Cursor decode(BitReader::Cursor c, uint8_t *row, uint32_t index, AfterBlank &&afterBlank) {
        RowStart start = start_usual_row(c);
        if (start != RowStart::Blank) return decode_other(c, row, start, index);
        rowEnd_ = RowEnd::Full;
        fill_row_bytes(row, 0xFF, static_cast<size_t>(rowBytes_));
        afterBlank(c);
        return c;
    }
    // After a blank row taken in line, the blank rows that follow coded as
    // it, up to `most`: each filled at its slot, the slots going down by
    // `stride` from `slot`. The count taken. Followed by bit position alone:
    // the same state as row by row, with no window to keep in registers.
    uint32_t take_blank_rows(BitReader::Cursor &c, uint8_t *slot, uint32_t stride, uint32_t most);
    bool end_row(RowEnd e) {
        rowEnd_ = e;
        return false;
    }
    int32_t end_chain(RowEnd e) {
        rowEnd_ = e;
        return -1;
    }
    // White run 0, 00110101.
    static constexpr uint32_t kZeroWhiteCode = 0x35;
    static constexpr int32_t kZeroWhiteBits = 8;
    bool zero_white_before_eol(BitReader::Cursor &c);

    static constexpr int32_t kMaxRowWords = 65536 / kRowWordBits;

    __attribute__((always_inline)) bool start_row(BitReader::Cursor &c);
    void find_blank_code();
    __attribute__((always_inline)) bool take_blank_row(BitReader::Cursor &c);
    enum class RowStart { Unusual, NoRuns, Blank, Runs };
    __attribute__((always_inline)) RowStart start_usual_row(BitReader::Cursor &c);
    BitReader::Cursor decode_other(BitReader::Cursor c, uint8_t *row, RowStart start, uint32_t index);
    template <typename Words>
    BitReader::Cursor decode_other_with(BitReader::Cursor c, uint8_t *row, RowStart start);
    void note_damage(uint32_t index);
    // The row's runs into toggles; the words of toggles it touched in touchedWords_.
    template <bool PaintBlack, typename Toggles>
    BitReader::Cursor decode_runs(BitReader::Cursor c);
    template <bool PaintBlack, bool NearRowEnd, typename Toggles>
    __attribute__((always_inline)) bool take_pair(BitReader::Cursor &c, Toggles &t, int32_t &x);
    template <bool PaintBlack, bool Checked, typename Toggles>
    __attribute__((always_inline)) bool decode_pair(BitReader::Cursor &c, Toggles &t, int32_t &x, int32_t &words,
                                                    int32_t &touched);
    // A run's make-up words and its terminating word; run < 0 when the row ends first.
    struct Chain {
        int32_t run;
        int32_t words;
    };
    Chain make_up_chain(const uint16_t *table, int32_t bits, uint32_t entry, int32_t words);

    ImageContext &ctx_;
    BitReader reader_;
    RowEnd rowEnd_;
    uint32_t &photometric_;
    RowWords rowWords_;
    int32_t width_;
    int32_t rowBits_;
    int32_t rowBytes_;
    RowShape shape_;
    uint32_t height_;
    int32_t maxWords_;
    int32_t fastWordLimit_;
    bool paintBlack_;
    // The code of one white run as wide as the row, at the window's top: a
    // blank row. Length 0 where no one or two words code it.
    WindowWord blankCode_;
    WindowWord blankMask_;
    int32_t blankLength_;
    int32_t blankLastWord_;
    // The last usual blank row whole, from its EOL's first 0 bit on, where
    // it takes at most 32 bits, so that the window's top 32 stay code bits.
    // A mask of 0 bits under a code that is not: none yet.
    WindowWord blankRunCode_ = 1;
    WindowWord blankRunMask_ = 0;
    int32_t blankRunLength_ = 0;
    int32_t blankRunZeros_ = 0;
    void note_blank_run(int32_t eolZeros) {
        const int32_t length = eolZeros + 1 + blankLength_;
        if (length > 32) return;
        blankRunLength_ = length;
        blankRunZeros_ = eolZeros;
        blankRunMask_ = ~WindowWord{0} << (kWindowBits - length);
        blankRunCode_ = WindowWord{1} << (kWindowBits - 1 - eolZeros) | blankCode_ >> (eolZeros + 1);
    }
    int32_t touchedWords_ = 0;
    // In touchedWords_: the row was cut before its width; its complement:
    // the runs went past the width.
    static constexpr int32_t kRowCut = 1 << 30;
    int32_t note_row_end(const BitReader::Cursor &c, int32_t touched);
    // Each painted run flips the bits from its start on and again from its
    // end on; a prefix XOR turns the flips into the row, 64 pixels a step
    // (row_words.h). A flip at the row's last bit writes the word after it.
    RowWord toggles_[kMaxRowWords + 1];
    static_assert(static_cast<int32_t>(row_bytes_of(kMaxWidth) * 8 - 1) / kRowWordBits + 1 <= kMaxRowWords,
                  "a flip's word and the next lie in toggles_ for the widest row");
};

// The usual row start, an EOL with its fill inside a window topped up, and
// behind it a blank row or runs, as start_row and take_blank_row take them:
// the same state, but of the look-aheads they note only those that count,
// the blank row's last being the farthest. Else nothing is taken but a
// top-up, which start_row repeats to no effect.
inline RowDecoder::RowStart RowDecoder::start_usual_row(BitReader::Cursor &c) {
    BitReader &r = reader_;
    // Room for both top-ups at once: the first moves on by less than a word.
    if (!blankLength_ || c.bit_position() >= r.end_bit() || !r.can_top_up(c, sizeof(WindowWord)))
        return RowStart::Unusual;
    r.top_up(c);
    // A blank row coded as the blank row before it, its EOL's fill and all,
    // in one compare of the window's top 32 bits, code bits once topped up.
    if ((c.window & blankRunMask_) == blankRunCode_) {
        if constexpr (kWindowBits == 64) {
            // The bits it takes lie in the window, which needs no second
            // top-up (the next top-up comes to the same).
            c.drop(blankRunLength_);
            r.note_code_word(c.bit_position() - blankLastWord_, kWhiteLookupBits);
            return RowStart::Blank;
        } else if (blankRunZeros_ < c.count) {
            // The steps below to the same state, without their tests; the
            // zeros and the 1 in one shift, as zeros < count < 32.
            c.drop(blankRunZeros_ + 1);
            r.top_up(c);
            c.drop(blankLength_);
            r.note_code_word(c.bit_position() - blankLastWord_, kWhiteLookupBits);
            return RowStart::Blank;
        }
    }
    // A window of 0 bits has no EOL inside it.
    const int32_t zeros = leading_zeros(c.window | 1);
    if (zeros < 8 || zeros >= c.count) return RowStart::Unusual;
    const int32_t start = c.bit_position();
    c.drop(zeros);
    c.drop(1);
    r.top_up(c);
    if ((c.window & blankMask_) == blankCode_) {
        c.drop(blankLength_);
        r.note_code_word(c.bit_position() - blankLastWord_, kWhiteLookupBits);
        note_blank_run(zeros);
        return RowStart::Blank;
    }
    // The fill's look-ahead passes the row start's: zeros >= 8.
    r.note_fill(start + zeros, zeros);
    return RowStart::Runs;
}

inline uint32_t RowDecoder::take_blank_rows(BitReader::Cursor &c, uint8_t *slot, uint32_t stride, uint32_t most) {
    if (blankRunLength_ == 0) return 0;  // no blank row's code is short enough
    BitReader &r = reader_;
    const int32_t limit = r.bits_at_limit();
    // The blank row's code and its EOL take at most 32 bits.
    const uint32_t mask = static_cast<uint32_t>(blankRunMask_ >> (kWindowBits - 32));
    const uint32_t code = static_cast<uint32_t>(blankRunCode_ >> (kWindowBits - 32));
    int32_t at = c.bit_position();
    uint32_t taken = 0;
    while (taken < most && at < limit && (r.bits_at(at) & mask) == code) {
        at += blankRunLength_;
        slot -= stride;
        fill_row_bytes(slot, 0xFF, static_cast<size_t>(rowBytes_));
        ++taken;
    }
    if (taken) {
        c = r.cursor_at(at);
        r.note_code_word(at - blankLastWord_, kWhiteLookupBits);
    }
    return taken;
}

// Decodes the next row of the current page into row.
int32_t decode_row(ImageContext &ctx, uint8_t *row);

}  // namespace fax
