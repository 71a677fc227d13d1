// Hostile files: small files that ask for great cost (reads, memory, page
// walks) and files whose positions lie where 32-bit arithmetic breaks. Each
// is built here so that the module's tests and faxread's run the same bytes.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/sparse_file.h"

namespace faxtest {

struct HostileFile {
    std::string name;
    SparseFile file;
};

// Three pages of 16 x 4 whose directory links point at 2 GiB and just
// below 4 GiB, with their strips there too.
HostileFile far_page_links();
// The rows of page `page` of far_page_links, as alternating runs (white first).
std::vector<int> far_page_runs(int page);
constexpr uint16_t kFarPageWidth = 16, kFarPageHeight = 4;
constexpr int kFarPages = 3;

// 65,535 one-row strips of a 1728-wide page that all point at one run of
// 32 KiB of 0 bits: a decoder whose fill skipping had no bound of its own
// would read the whole run again at every strip.
HostileFile strips_over_zeros();
constexpr uint32_t kStripsOverZeros = 65535;

// Every hostile file, by name.
std::vector<std::string> hostile_file_names();
HostileFile hostile_file(const std::string &name);

}  // namespace faxtest
