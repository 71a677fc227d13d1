// Builds fax files for fixtures: header, page directories, entries, value
// arrays and strips, all little-endian.
#pragma once

#include <stdint.h>

#include <initializer_list>
#include <vector>

namespace faxtest {

enum : uint16_t { kShort = 3, kLong = 4, kRational = 5 };

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;              // used when data is empty
    std::vector<uint8_t> data;   // written elsewhere; value becomes its offset
};

Entry short_tag(uint16_t tag, uint32_t value);
Entry long_tag(uint16_t tag, uint32_t value);
Entry shorts(uint16_t tag, std::initializer_list<uint16_t> values);
Entry longs(uint16_t tag, std::initializer_list<uint32_t> values);
Entry longs(uint16_t tag, const std::vector<uint32_t> &values);
Entry rational(uint16_t tag, uint32_t numerator, uint32_t denominator);

struct Page {
    std::vector<Entry> entries;
    // When set, StripOffsets and StripByteCounts (LONG) are added for them.
    std::vector<std::vector<uint8_t>> strips;
    bool sortByTag = true;

    Page &add(Entry e) {
        entries.push_back(std::move(e));
        return *this;
    }
    // ImageWidth, ImageLength, and for a fax page 1 bit per sample.
    Page &size(uint32_t width, uint32_t height);
};

struct Built {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> directories;  // each page's directory, position in bytes
    std::vector<std::vector<uint32_t>> stripPositions;  // per page, in bytes
};

class FaxFileBuilder {
public:
    Page &page();
    // The fax data starts at baseOffset, behind filler bytes.
    Built build(uint32_t baseOffset = 0) const;
    std::vector<uint8_t> bytes(uint32_t baseOffset = 0) const { return build(baseOffset).bytes; }

private:
    std::vector<Page> pages_;
};

// A host file holding a little-endian TIFF (libtiff's, say) as a fax file at
// offset prefix.size(): the marker becomes "FF" and every next-directory
// link, an absolute position in the host file, moves by the prefix; the
// other offsets stay relative. Throws on a file that is no such TIFF.
std::vector<uint8_t> embed_as_fax(std::vector<uint8_t> tiff, const std::vector<uint8_t> &prefix = {},
                                  const std::vector<uint8_t> &suffix = {});

}  // namespace faxtest
