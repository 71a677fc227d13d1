// The file header and the chain of page directories.
#pragma once

#include <stdint.h>

#include "Fax/host_file.h"
#include "Fax/platform/memory.h"

namespace fax {

// The positions of a chain's directories in page order, gathered by the
// count in a temporary block that doubles as it fills.
class DirectoryList {
public:
    // False when the list cannot grow.
    bool append(uint32_t position);
    uint32_t count() const { return count_; }
    const uint32_t *positions() const { return reinterpret_cast<const uint32_t *>(block_.data()); }

private:
    ScratchBlock block_;
    uint32_t capacity_ = 0;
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
