/*
 * A file is laid out front to back in one pass: header, then for each page its strips, its
 * out-of-line values and its directory. A directory's position is known only once what precedes it
 * is written, so the link leading to it starts as 0 and is patched afterwards. Offsets inside a
 * page count from the base, while links after the first count from the start of the bytes;
 * embed_as_fax gives an existing TIFF the same mix.
 */
#include "tests/support/fax_builder.h"

#include "tests/support/le_bytes.h"

#include <algorithm>
#include <stdexcept>

namespace faxtest {

namespace {

// Overwrites four bytes that must already be there; it does not grow the vector.
void set32(std::vector<uint8_t> &out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t get16(const std::vector<uint8_t> &b, size_t at) {
    if (at + 2 > b.size()) throw std::runtime_error("TIFF cut short");
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

uint32_t get32(const std::vector<uint8_t> &b, size_t at) {
    if (at + 4 > b.size()) throw std::runtime_error("TIFF cut short");
    // The top byte is cast before its shift, because a byte of 0x80 or more moved up by 24 would
    // not fit a signed int.
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

}  // namespace

Entry short_tag(uint16_t tag, uint32_t value) { return Entry{tag, kShort, 1, value, {}}; }
Entry long_tag(uint16_t tag, uint32_t value) { return Entry{tag, kLong, 1, value, {}}; }

// The values go to data even when one or two would fit the entry's own value field, so a non-empty
// list is written out of line.
Entry shorts(uint16_t tag, std::initializer_list<uint16_t> values) {
    Entry e{tag, kShort, static_cast<uint32_t>(values.size()), 0, {}};
    for (uint16_t v : values) put16(e.data, v);
    return e;
}

Entry longs(uint16_t tag, const std::vector<uint32_t> &values) {
    Entry e{tag, kLong, static_cast<uint32_t>(values.size()), 0, {}};
    for (uint32_t v : values) put32(e.data, v);
    return e;
}

Entry longs(uint16_t tag, std::initializer_list<uint32_t> values) { return longs(tag, std::vector<uint32_t>(values)); }

Entry rational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
    Entry e{tag, kRational, 1, 0, {}};
    put32(e.data, numerator);
    put32(e.data, denominator);
    return e;
}

Page &Page::size(uint32_t width, uint32_t height) {
    add(short_tag(256, width));
    add(short_tag(257, height));
    return *this;
}

// The reference holds only until the next call of page, which may move the vector's elements.
Page &FaxFileBuilder::page() {
    pages_.emplace_back();
    return pages_.back();
}

Built FaxFileBuilder::build(uint32_t baseOffset) const {
    Built built;
    std::vector<uint8_t> &out = built.bytes;
    out.assign(baseOffset, 0xA5);
    out.push_back('F');
    out.push_back('F');
    put16(out, 42);
    put32(out, 0);  // first directory, relative to the base
    // Where the link to the next directory stands: first the header's field, later the four bytes
    // behind the directory just written.
    size_t link = baseOffset + 4;
    bool firstLink = true;

    for (const Page &page : pages_) {
        // A copy, so that the strip entries and offsets added below leave the page as it was and
        // build can run again with another base.
        std::vector<Entry> entries = page.entries;
        std::vector<uint32_t> strips;
        for (const auto &strip : page.strips) {
            // With a base of 100 the first strip of the first page starts at byte 108: its entry
            // says 8, stripPositions says 108.
            strips.push_back(static_cast<uint32_t>(out.size() - baseOffset));
            out.insert(out.end(), strip.begin(), strip.end());
        }
        built.stripPositions.emplace_back();
        for (uint32_t s : strips) built.stripPositions.back().push_back(s + baseOffset);
        if (!page.strips.empty()) {
            std::vector<uint32_t> counts;
            for (const auto &strip : page.strips) counts.push_back(static_cast<uint32_t>(strip.size()));
            entries.push_back(strips.size() == 1 ? long_tag(273, strips[0]) : longs(273, strips));
            entries.push_back(counts.size() == 1 ? long_tag(279, counts[0]) : longs(279, counts));
        }
        // Entries with the same tag keep the order they were added in, with the strip entries made
        // above last. Without sorting, the entries stay in the order given.
        if (page.sortByTag)
            std::stable_sort(entries.begin(), entries.end(),
                             [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
        for (Entry &e : entries) {
            if (e.data.empty()) continue;
            // Evenness is that of the position in the whole file, so an odd base makes the stored
            // relative offset odd.
            if (out.size() % 2) out.push_back(0);
            e.value = static_cast<uint32_t>(out.size() - baseOffset);
            out.insert(out.end(), e.data.begin(), e.data.end());
        }
        if (out.size() % 2) out.push_back(0);
        uint32_t directory = static_cast<uint32_t>(out.size());
        built.directories.push_back(directory);
        // The first link is relative to the base, the others absolute.
        set32(out, link, firstLink ? directory - baseOffset : directory);
        firstLink = false;
        put16(out, static_cast<uint32_t>(entries.size()));
        for (const Entry &e : entries) {
            put16(out, e.tag);
            put16(out, e.type);
            put32(out, e.count);
            put32(out, e.value);
        }
        // The last page's link keeps its 0, which ends the chain.
        link = out.size();
        put32(out, 0);
    }
    return built;
}

std::vector<uint8_t> embed_as_fax(std::vector<uint8_t> tiff, const std::vector<uint8_t> &prefix,
                                  const std::vector<uint8_t> &suffix) {
    if (tiff.size() < 8 || tiff[0] != 'I' || tiff[1] != 'I') throw std::runtime_error("not a little-endian TIFF");
    tiff[0] = tiff[1] = 'F';
    const uint32_t shift = static_cast<uint32_t>(prefix.size());
    // The header's link stays as it is, being relative to the base. Later links are read before
    // they are shifted, so the walk goes on in the TIFF's own positions: with a prefix of 100, a
    // link to 500 is stored as 600 and the loop continues at 500.
    for (uint32_t dir = get32(tiff, 4); dir != 0;) {
        // A directory is a 2-byte count, 12 bytes an entry, then the link: at 8 with 10 entries
        // the link is at 130.
        size_t link = dir + 2 + 12u * get16(tiff, dir);
        dir = get32(tiff, link);
        if (dir != 0) set32(tiff, link, dir + shift);
    }
    std::vector<uint8_t> host = prefix;
    host.insert(host.end(), tiff.begin(), tiff.end());
    host.insert(host.end(), suffix.begin(), suffix.end());
    return host;
}

}  // namespace faxtest
