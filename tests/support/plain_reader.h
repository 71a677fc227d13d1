// A plain model of the module's reading of a page, as the system describes
// it: a read buffer refilled from the host's file, words of sixteen bits, a
// window that takes a word whenever it holds fewer bits than the next step
// looks at, and mh_decode_row step by step. Slow on purpose: an oracle for
// the read state the module leaves in its image block between calls and the
// rows it delivers, written from the description, not from the module.
//
// Where the module deliberately goes beyond the text, the model does what
// the module does:
// - The data's end. A read that delivers fewer bytes than asked ends the
//   data at the last byte delivered: bytes past it read as 0 bits,
//   nothing is read again until the buffer is emptied (a seek, a strip or
//   page switch, a reopen), and each refill reverses only the bytes it got.
// - A row that starts at or past the end takes nothing and is white. A code
//   word that reaches past the end paints nothing and ends the row, and so
//   do eight 0 bits that reach past it. Fill is dropped 8 bits at a time
//   while the data lasts: skipping stops at the first 8 that reach the end.
// - Bounds: at most 16,384 fill bits and an EOL's eleven 0 bits before the
//   EOL's 1 bit, and 4 x width + 64 code words a row; at either the row ends
//   where the bound falls, the 12 bits after the last 8 fill bits looked
//   at. A row seek stops skipping rows once the data is used up (the rows
//   past it would all be white).
// - A run past the row's end is painted up to the row's last byte.
// - The zero-length white code that follows a row which reached its width
//   and is followed at once by an EOL (eleven 0 bits) is skipped with the
//   EOL; it is looked at with those 11 bits, 19 in all, so the window may
//   take two words for that one look.
// - How each row ended is kept with the window, and rows of the page that
//   did not add up to the width are noted as damage.
#pragma once

#include <stdint.h>

#include <set>
#include <string>
#include <vector>

namespace faxtest {

struct PlainPage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t photometric = 0;
    uint32_t fillOrder = 1;
    uint32_t rowsPerStrip = 0xFFFFFFFFu;
    uint32_t stripsPerImage = 1;
    // Where each strip starts in the host file.
    std::vector<uint32_t> strips;
};

// How a row ended, numbered as the module keeps it beside the window.
enum class PlainRowEnd : int32_t { NoRow, Full, Long, Short, Bound, DataEnd };

// The fields of the image block the reading leaves between calls.
struct PlainState {
    uint32_t row = 0;
    int32_t page = 0;
    uint32_t bitWindow = 0;
    int32_t bitCount = 0;
    int32_t bufPos = 0;
    int32_t bufSize = 0;
    int32_t bufFilled = 0;
    int32_t dataEnded = 0;
    int32_t padBits = 0;
    int32_t lastRowEnd = 0;
};

// The page's damage as the model sees it: every row noted, each once.
struct PlainDamage {
    std::set<uint32_t> rows;
    uint32_t kinds = 0;
    uint32_t resynchronised = 0;
    // Once the rows needed more ranges than the report holds.
    uint32_t joined = 0;
};

class PlainImage {
public:
    // The host's file as the module will see it (the host delivers at most
    // endAt bytes of it), the pages as their tags describe them, and the
    // read buffer's size.
    PlainImage(std::vector<uint8_t> file, std::vector<PlainPage> pages, int32_t bufSize);

    // The entry points, as far as they touch the read state.
    void init_image();
    // The rows delivered, in the order they were decoded.
    std::vector<std::vector<uint8_t>> read_rows(uint32_t rowCount);
    void set_row(uint32_t row);
    void set_page(int32_t page);
    void open();
    // From now on the host's file appears to end at endAt.
    void cut_file(uint32_t endAt) { endAt_ = endAt; }

    const PlainState &state() const { return stored_; }
    // Every bit of the data taken: the rows from here on are white.
    bool data_used_up() const { return past_data(); }
    const PlainDamage &damage() const { return damage_; }
    uint32_t file_position() const { return position_; }

private:
    const PlainPage &tiff() const { return pages_[static_cast<size_t>(stored_.page)]; }
    // The bit input.
    uint32_t next_word();
    void refill_buffer();
    uint8_t buffer_byte(int32_t i) const;
    void empty_buffer();
    void seek_to(uint32_t position) { position_ = position; }
    // The window.
    void take_word();
    void look_at(int32_t bits);
    void drop(int32_t bits);
    uint32_t top(int32_t bits) const { return static_cast<uint32_t>(w_ >> (64 - bits)); }
    int64_t position() const { return 8 * static_cast<int64_t>(bufPos_) - n_; }
    int64_t end() const;
    bool past_data() const { return dataEnded_ && position() >= end(); }
    // The decoder.
    std::vector<uint8_t> decode_row(uint32_t index);
    bool start_row();
    bool skip_fill();
    // A run's length, or -1 when the row ends first.
    int64_t take_run(bool white, int32_t &words, int32_t maxWords);
    void note_row(uint32_t index);
    void move_to_strip(uint32_t strip);
    void store();

    std::vector<uint8_t> file_;
    std::vector<PlainPage> pages_;
    uint32_t endAt_ = 0xFFFFFFFFu;
    uint32_t position_ = 0;

    std::vector<uint8_t> buffer_;
    int32_t bufSize_;
    int32_t bufPos_ = 0;
    int32_t got_ = 0;
    bool dataEnded_ = false;
    uint64_t w_ = 0;  // left-aligned; wider than 32 bits for the 19-bit look
    int32_t n_ = 0;
    PlainRowEnd lastRowEnd_ = PlainRowEnd::NoRow;

    PlainState stored_;
    PlainDamage damage_;
};

// A T.4 code word of one colour at the top of bits (the first bit first):
// its run (-1 for none: eight 0 bits lead), its length and whether it is a
// make-up word. From the test support's own code lists.
struct PlainCode {
    int32_t run;
    int32_t length;
    bool makeUp;
};
PlainCode plain_code(bool white, uint32_t top13);

}  // namespace faxtest
