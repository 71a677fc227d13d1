/*
 * Answers reads from a list of pieces, writes them to disk, and builds one kind of piece: a
 * little-endian TIFF directory with its strip behind it. Positions in a piece's directory are
 * absolute, so a page works only at the position it was built for.
 */
#include "tests/support/sparse_file.h"

#include <fstream>

#include "tests/support/le_bytes.h"

namespace faxtest {

namespace {

void put_entry(std::vector<uint8_t> &out, uint16_t tag, uint16_t type, uint32_t value) {
    put16(out, tag);
    put16(out, type);
    // Each entry holds one value. A 16-bit value written as 32 little-endian bits has its low half
    // first, where a SHORT is read.
    put32(out, 1);
    put32(out, value);
}

}  // namespace

uint8_t SparseFile::at(uint64_t position) const {
    for (const Piece &p : pieces)
        if (position >= p.at && position - p.at < p.bytes.size()) return p.bytes[position - p.at];
    return 0;
}

bool SparseFile::write(const std::string &path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const Piece &p : pieces) {
        // Seeking past the end and writing there leaves a gap that reads as zeros, matching at().
        out.seekp(static_cast<std::streamoff>(p.at));
        out.write(reinterpret_cast<const char *>(p.bytes.data()), static_cast<std::streamsize>(p.bytes.size()));
    }
    return static_cast<bool>(out.flush());
}

Piece far_page(uint32_t at, uint16_t width, uint16_t height, const std::vector<uint8_t> &strip, uint32_t next) {
    const uint16_t kEntries = 7;
    // Entry count, seven 12-byte entries and the next link take 2 + 84 + 4 = 90 bytes, so a page
    // at 1000 has its strip at 1090.
    const uint32_t stripAt = at + 2 + 12u * kEntries + 4;
    std::vector<uint8_t> b;
    put16(b, kEntries);
    put_entry(b, 256, 3, width);
    put_entry(b, 257, 3, height);
    put_entry(b, 258, 3, 1);
    put_entry(b, 259, 3, 3);
    put_entry(b, 273, 4, stripAt);
    put_entry(b, 278, 3, height);
    put_entry(b, 279, 4, static_cast<uint32_t>(strip.size()));
    put32(b, next);
    b.insert(b.end(), strip.begin(), strip.end());
    return Piece{at, b};
}

}  // namespace faxtest
