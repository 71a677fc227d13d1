// Files too large to hold in memory, as pieces at their positions with holes
// between them: written sparse to disk, or served by an in-memory host.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace faxtest {

struct Piece {
    uint64_t at;
    std::vector<uint8_t> bytes;
};

struct SparseFile {
    std::vector<Piece> pieces;  // in order of position, not overlapping

    uint64_t size() const { return pieces.empty() ? 0 : pieces.back().at + pieces.back().bytes.size(); }
    // The byte at a position: 0 in a hole.
    uint8_t at(uint64_t position) const;
    // Writes the pieces at their positions; the holes take no disk space
    // where the file system allows. False when it cannot.
    bool write(const std::string &path) const;
};

// A far page: a directory at `at` with its values in the entries, one strip
// of coded rows after it, and a link to the next directory (0: the last).
Piece far_page(uint32_t at, uint16_t width, uint16_t height, const std::vector<uint8_t> &strip, uint32_t next);

}  // namespace faxtest
