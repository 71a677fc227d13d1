// The file header and the chain of page directories.
#pragma once

#include <stdint.h>

#include "Fax/host_file.h"

namespace fax {

constexpr uint16_t kFaxMarker = 0x4646;  // "FF"

// Checks the header and leaves the file at the first byte of directory n.
// markerOut, when given, receives the file's first 16-bit value.
int32_t find_page(const HostFile &host, uint32_t baseOffset, uint32_t n, uint16_t *markerOut);

// Counts the directories of the chain, each once: a link back to a
// directory already counted ends the chain.
int32_t count_pages(const HostFile &host, uint32_t baseOffset, uint32_t *countOut);

}  // namespace fax
