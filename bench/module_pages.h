// Fax pages read whole through the module's entry points over a host file
// in memory that logs nothing: shared by decode_bench (against libtiff) and
// decode_timing (the module alone, on both targets).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

struct FaxPage {
    std::string name;
    Bytes bytes;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t strips = 0;
};

// The file's first page, its size as the module reports it. Throws when the
// file cannot be read or the module refuses it.
FaxPage load_fax_page(const std::string &path);

uint32_t dib_stride(const FaxPage &page);
// The page bottom-up into a DIB of dib_stride x height bytes, as a host takes it.
void module_read_page(const FaxPage &page, Bytes &dib);

}  // namespace bench
