/*
 * Decodes one-dimensional Modified Huffman rows from a TIFF held in memory and keeps the reader
 * state and damage record that go with them. read_rows and set_row call decode_row, which takes
 * the fill and EOL through start_row and the runs through take_run; both read from a 64-bit window
 * that next_word feeds 16 bits at a time from a buffer over the file. Each decoded row leaves its
 * ending in lastRowEnd_, which note_row turns into damage and the next start_row consults. Moving
 * to a strip or page empties window and buffer together, and store() copies the live state into
 * stored_ once a call is done.
 */
#include "tests/support/plain_reader.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "Fax/Fax.h"
#include "tests/support/mh_writer.h"

namespace faxtest {

namespace {

constexpr int32_t kEolZeros = 11;
constexpr int32_t kMostFillZeros = 16384 + kEolZeros;
constexpr uint32_t kZeroWhiteCode = 0x35;  // 00110101
// Stands for an end not yet seen, so comparisons of a bit position with end() fail until a short
// read fixes the real one.
constexpr int64_t kNoEnd = INT64_MAX / 4;
constexpr int32_t kLookupBits = 13;

// Every pattern of 13 bits that begins with a code word of the colour, with
// that word; patterns that begin with eight 0 bits hold none.
std::vector<PlainCode> code_table(bool white) {
    std::vector<PlainCode> table(1u << kLookupBits, PlainCode{-1, 0, false});
    auto enter = [&](const std::vector<T4Code> &codes, bool makeUp) {
        for (const T4Code &c : codes) {
            const std::string bits = c.bits;
            const int32_t length = static_cast<int32_t>(bits.size());
            uint32_t value = 0;
            for (char b : bits) value = value << 1 | (b == '1' ? 1u : 0u);
            // A shorter word fills a block of entries: white 2 is 0111, value 7, so 7 << 9 = 3584
            // and the 512 patterns from there all give run 2 with length 4.
            const uint32_t first = value << (kLookupBits - length);
            const uint32_t patterns = 1u << (kLookupBits - length);
            for (uint32_t p = first; p < first + patterns; ++p) table[p] = {c.run, length, makeUp};
        }
    };
    enter(white ? t4_white_terminating() : t4_black_terminating(), false);
    enter(white ? t4_white_makeup() : t4_black_makeup(), true);
    enter(t4_extended_makeup(), true);
    return table;
}

uint8_t reversed(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) r = static_cast<uint8_t>(r | (0x80 >> i));
    return r;
}

uint32_t damage_kind(PlainRowEnd e) {
    switch (e) {
        case PlainRowEnd::Long: return FAX_DAMAGE_LONG;
        case PlainRowEnd::Short: return FAX_DAMAGE_SHORT;
        case PlainRowEnd::Bound: return FAX_DAMAGE_BOUND;
        case PlainRowEnd::DataEnd: return FAX_DAMAGE_DATA_END;
        default: return 0;
    }
}

}  // namespace

PlainCode plain_code(bool white, uint32_t top13) {
    static const std::vector<PlainCode> whites = code_table(true), blacks = code_table(false);
    // Eight zeros can only be fill, an EOL or padding; the extended make-up words have seven zeros
    // and then a 1, so they pass on to the table.
    if ((top13 >> (kLookupBits - 8)) == 0) return PlainCode{-1, 0, false};
    const PlainCode c = (white ? whites : blacks)[top13 & ((1u << kLookupBits) - 1)];
    if (c.run < 0) throw std::logic_error("a pattern with a 1 in its first eight bits begins no code word");
    return c;
}

PlainImage::PlainImage(std::vector<uint8_t> file, std::vector<PlainPage> pages, int32_t bufSize)
    : file_(std::move(file)), pages_(std::move(pages)), buffer_(static_cast<size_t>(bufSize), 0), bufSize_(bufSize) {
    stored_.bufSize = bufSize;
}

// The bit input: next_word, with the data's end as described above.

void PlainImage::refill_buffer() {
    const uint64_t available = std::min<uint64_t>(file_.size(), endAt_);
    const uint64_t left = position_ < available ? available - position_ : 0;
    got_ = static_cast<int32_t>(std::min<uint64_t>(left, static_cast<uint64_t>(bufSize_)));
    if (got_ > 0) std::copy_n(file_.begin() + position_, got_, buffer_.begin());
    position_ += static_cast<uint32_t>(got_);
    bufPos_ = 0;
    // Data that ends exactly on a buffer boundary is noticed only by the next refill, which gets 0
    // bytes.
    if (got_ < bufSize_) dataEnded_ = true;
    if (tiff().fillOrder == 2)
        for (int32_t i = 0; i < got_; ++i) buffer_[static_cast<size_t>(i)] = reversed(buffer_[static_cast<size_t>(i)]);
}

uint8_t PlainImage::buffer_byte(int32_t i) const {
    // Past the last byte the input continues as zeros, so look_at can still fill the window;
    // callers compare position() with end() to tell this padding from data.
    if (i >= got_ && dataEnded_) return 0;
    return buffer_.at(static_cast<size_t>(i));
}

uint32_t PlainImage::next_word() {
    if (!dataEnded_ && bufPos_ >= bufSize_) refill_buffer();
    // Both bytes come from one buffer with no refill between them, so bufSize_ has to be even;
    // with an odd size, at() throws on the second byte of a full buffer.
    const uint32_t word = static_cast<uint32_t>(buffer_byte(bufPos_)) << 8 | buffer_byte(bufPos_ + 1);
    bufPos_ += 2;
    return word;
}

void PlainImage::empty_buffer() {
    // Reads nothing yet: a position at bufSize_ makes the next next_word refill from wherever the
    // file then stands.
    bufPos_ = bufSize_;
    got_ = 0;
    dataEnded_ = false;
}

int64_t PlainImage::end() const { return dataEnded_ ? 8 * static_cast<int64_t>(got_) : kNoEnd; }

// The window.

void PlainImage::take_word() {
    if (n_ > 48) throw std::logic_error("the window overflows");
    // Valid bits sit at the top of w_ with zeros below. With n_ = 16 the word is shifted by 32 and
    // lands right behind them; above 48 there is no room for 16 more.
    w_ |= static_cast<uint64_t>(next_word()) << (48 - n_);
    n_ += 16;
}

void PlainImage::look_at(int32_t bits) {
    while (n_ < bits) take_word();
}

void PlainImage::drop(int32_t bits) {
    if (bits > n_) throw std::logic_error("dropped bits the window does not hold");
    // Shifting a 64-bit value by 64 is undefined, hence the separate case.
    w_ = bits >= 64 ? 0 : w_ << bits;
    n_ -= bits;
}

// mh_decode_row.

// Step 4: the fill and the EOL, 8 bits at a time, then bit by bit.
bool PlainImage::skip_fill() {
    int32_t zeros = 0;
    while (top(8) == 0) {
        // Padding zeros would otherwise pass for endless fill.
        if (past_data()) {
            lastRowEnd_ = PlainRowEnd::DataEnd;
            return false;
        }
        // The limit is 16395 zeros, the EOL's own included. After 2049 steps of 8 the count is
        // 16392, so eight more zeros drop the last 3 and end the row, while exactly 16395 zeros
        // and a 1 are still accepted below.
        if (zeros + 8 > kMostFillZeros) {
            drop(kMostFillZeros - zeros);
            lastRowEnd_ = PlainRowEnd::Bound;
            return false;
        }
        drop(8);
        zeros += 8;
        look_at(12);
    }
    while (top(1) == 0) {
        if (zeros == kMostFillZeros) {
            lastRowEnd_ = PlainRowEnd::Bound;
            return false;
        }
        drop(1);
        ++zeros;
    }
    drop(1);
    return true;
}

// Steps 3 and 4; false when the row has no runs.
bool PlainImage::start_row() {
    if (past_data()) {
        lastRowEnd_ = PlainRowEnd::DataEnd;
        return false;
    }
    look_at(16);
    bool eol = top(8) == 0;
    const bool reachedWidth = lastRowEnd_ == PlainRowEnd::Full || lastRowEnd_ == PlainRowEnd::Long;
    // The row before stopped on reaching its width, so a zero-length white run coded after it is
    // still unread. A row starting in black opens with the same word; only eleven real zeros
    // behind it, an EOL, mark it as a leftover to drop.
    if (!eol && reachedWidth && top(8) == kZeroWhiteCode) {
        look_at(8 + kEolZeros);
        const bool eolBehind = ((w_ << 8) >> (64 - kEolZeros)) == 0;
        if (position() + 8 + kEolZeros <= end() && eolBehind) {
            drop(8);
            eol = true;
        }
    }
    return !eol || skip_fill();
}

// Step 6 or 8: make-up words up to the terminating word.
int64_t PlainImage::take_run(bool white, int32_t &words, int32_t maxWords) {
    const int32_t bits = white ? 12 : 13;
    int64_t run = 0;
    for (;;) {
        // The count runs over the whole row, so zero-length runs, which never advance the pixel
        // position, cannot keep it going forever.
        if (words >= maxWords) {
            lastRowEnd_ = PlainRowEnd::Bound;
            return -1;
        }
        look_at(bits);
        if (top(8) == 0) {
            // Nothing is dropped here: the zeros of an early EOL stay in the window for the next
            // start_row. If some of the eight are padding, the data ended instead.
            lastRowEnd_ = position() + 8 > end() ? PlainRowEnd::DataEnd : PlainRowEnd::Short;
            return -1;
        }
        // For white only 12 bits are sure to be present, but no white word is longer, so the 13th
        // cannot change the result.
        const PlainCode code = plain_code(white, top(kLookupBits));
        drop(code.length);
        // The word was completed by padding zeros, so its run is discarded.
        if (position() > end()) {
            lastRowEnd_ = PlainRowEnd::DataEnd;
            return -1;
        }
        ++words;
        run += code.run;
        if (!code.makeUp) return std::min<int64_t>(run, INT32_MAX);
    }
}

namespace {

// Clears pixels [from, to): bit by bit to a byte boundary, then bytes.
void paint(std::vector<uint8_t> &row, int64_t from, int64_t to) {
    int64_t i = from;
    for (; i < to && i % 8; ++i) row[static_cast<size_t>(i / 8)] &= static_cast<uint8_t>(~(0x80 >> (i % 8)));
    for (; i + 8 <= to; i += 8) row[static_cast<size_t>(i / 8)] = 0;
    for (; i < to; ++i) row[static_cast<size_t>(i / 8)] &= static_cast<uint8_t>(~(0x80 >> (i % 8)));
}

}  // namespace

std::vector<uint8_t> PlainImage::decode_row(uint32_t index) {
    const PlainPage &page = tiff();
    const int64_t width = page.width;
    const size_t rowBytes = (page.width + 7) / 8;
    std::vector<uint8_t> row(rowBytes, 0xFF);
    // With photometric 0 or 1 black runs are cleared and white stays 1; otherwise white runs are
    // cleared. Pixels a damaged row never reaches stay 1.
    const bool paintBlack = page.photometric <= 1;
    if (start_row()) {
        const int32_t maxWords = static_cast<int32_t>(4 * width + 64);
        int32_t words = 0;
        int64_t x = 0;
        for (bool white = true;; white = !white) {
            const int64_t run = take_run(white, words, maxWords);
            if (run < 0) break;
            if (run == 0) continue;
            // Clipped to whole bytes, not to the width: at width 1730 the row has 217 bytes, so a
            // painted run reaching pixel 1800 also clears the spare bits up to 1736.
            if (white != paintBlack) paint(row, x, std::min<int64_t>(x + run, static_cast<int64_t>(rowBytes) * 8));
            x += run;
            if (x >= width) {
                lastRowEnd_ = x == width ? PlainRowEnd::Full : PlainRowEnd::Long;
                break;
            }
        }
    }
    note_row(index);
    return row;
}

void PlainImage::note_row(uint32_t index) {
    if (index >= tiff().height || tiff().width == 0 || lastRowEnd_ == PlainRowEnd::Full) return;
    damage_.rows.insert(index);
    damage_.kinds |= damage_kind(lastRowEnd_);
    // Reflects the latest damaged row only, as full rows have already returned.
    damage_.resynchronised = lastRowEnd_ == PlainRowEnd::Short ? 1u : 0u;
    uint32_t ranges = 0;
    // A range starts where the previous row number is not adjacent: rows 3, 4, 5 and 9 make two.
    for (auto it = damage_.rows.begin(); it != damage_.rows.end(); ++it)
        if (it == damage_.rows.begin() || *std::prev(it) + 1 != *it) ++ranges;
    if (ranges > FAX_DAMAGE_RANGES) damage_.joined = 1;
}

// Row delivery and seeking.

void PlainImage::move_to_strip(uint32_t strip) {
    const PlainPage &page = tiff();
    const bool several = page.stripsPerImage > 1;
    // A strip number past the list, as after the last row of the last strip, falls back to strip
    // 0.
    seek_to(page.strips.at(several && strip < page.strips.size() ? strip : 0));
    w_ = 0;
    n_ = 0;
    empty_buffer();
    // Keeps start_row from looking for the former strip's leftover white word in the new one.
    lastRowEnd_ = PlainRowEnd::NoRow;
}

void PlainImage::store() {
    if (n_ > 32) throw std::logic_error("more bits in the window than its 32");
    stored_.bitWindow = static_cast<uint32_t>(w_ >> 32);
    stored_.bitCount = n_;
    stored_.bufPos = bufPos_;
    stored_.bufFilled = got_;
    stored_.dataEnded = dataEnded_ ? 1 : 0;
    // Counts the padding taken into the window: with 5 bytes got and bufPos_ at 8 it is 24 bits,
    // cut to n_ when fewer remain unread.
    const int64_t pad = dataEnded_ ? 8 * static_cast<int64_t>(bufPos_) - 8 * static_cast<int64_t>(got_) : 0;
    stored_.padBits = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(pad, n_)));
    stored_.lastRowEnd = static_cast<int32_t>(lastRowEnd_);
}

void PlainImage::init_image() {
    stored_ = PlainState{};
    stored_.bufSize = bufSize_;
    w_ = 0;
    n_ = 0;
    lastRowEnd_ = PlainRowEnd::NoRow;
    seek_to(pages_.at(0).strips.at(0));
    empty_buffer();
    store();
}

std::vector<std::vector<uint8_t>> PlainImage::read_rows(uint32_t rowCount) {
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t i = 0; i < rowCount; ++i) {
        rows.push_back(decode_row(stored_.row));
        ++stored_.row;
        // The move comes right after a strip's last row: with 64 rows per strip, decoding row 63
        // makes the row 64 and goes to strip 1 at once.
        if (tiff().stripsPerImage > 1 && stored_.row % tiff().rowsPerStrip == 0)
            move_to_strip(stored_.row / tiff().rowsPerStrip);
    }
    store();
    return rows;
}

void PlainImage::set_row(uint32_t row) {
    const PlainPage &page = tiff();
    move_to_strip(page.stripsPerImage > 1 ? row / page.rowsPerStrip : 0);
    const uint32_t skip = row % page.rowsPerStrip;
    // Coded rows vary in length, so the rows ahead must be decoded to be passed. For row 70 with
    // 64 per strip, strip 1 is entered and rows 64 to 69 are decoded, their damage noted too.
    for (uint32_t i = 0; i < skip && !past_data(); ++i) decode_row(row - skip + i);
    stored_.row = row;
    store();
}

void PlainImage::set_page(int32_t page) {
    if (page < 0 || static_cast<size_t>(page) >= pages_.size()) throw std::logic_error("no such page");
    stored_.page = page;
    stored_.row = 0;
    w_ = 0;
    n_ = 0;
    lastRowEnd_ = PlainRowEnd::NoRow;
    // There is no seek here; open or set_row moves the file to the new page's data.
    empty_buffer();
    damage_ = PlainDamage{};
    store();
}

// The window and the row stay; the file goes back to strip 0.
void PlainImage::open() {
    seek_to(tiff().strips.at(0));
    empty_buffer();
    // Only the buffer fields are stored, so the next row first uses up the bits still in the
    // window and then reads from strip 0.
    stored_.bufPos = bufPos_;
    stored_.bufFilled = got_;
    stored_.dataEnded = 0;
}

}  // namespace faxtest
