// The file header and the chain of page directories.
#pragma once

#include <stdint.h>

#include "Fax/host_file.h"
#include "Fax/platform/memory.h"

namespace fax {

// The positions of a chain's directories in page order, gathered by the
// count: the first kInlineDirectories in the list itself, so that a file of
// few pages opens with no block for them (each block costs its host's
// allocator a lock, and Wine's more), the rest in a temporary block that
// doubles as it fills.
constexpr uint32_t kInlineDirectories = 64;

class DirectoryList {
public:
    // False when the list cannot grow.
    bool append(uint32_t position);
    uint32_t count() const { return count_; }
    const uint32_t *positions() const { return capacity_ ? reinterpret_cast<const uint32_t *>(block_.data()) : inline_; }

private:
    uint32_t inline_[kInlineDirectories];
    ScratchBlock block_;
    uint32_t capacity_ = 0;  // the block's; 0 while the list is inline
    uint32_t count_ = 0;
};

// Checks the header, stores the file's first 16-bit value in marker, and
// leaves the file at the first byte of directory n. For n above 0 only the
// last link is read again, from directory n - 1 where `directories` (the
// count's list) says it lies.
int32_t find_page(const HostFile &host, uint32_t baseOffset, uint32_t n, const uint32_t *directories,
                  uint16_t &marker);

// Lists the directories of the chain, each once: a link back to a directory
// already listed ends the chain.
int32_t count_pages(const HostFile &host, uint32_t baseOffset, DirectoryList &pages);

}  // namespace fax
