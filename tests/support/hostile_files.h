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

// One 1728-pixel row of 64 MiB of 2560-pixel white make-up words.
HostileFile row_of_makeup_words();
// One row of 440 KiB of zero-length white and black run pairs.
HostileFile zero_length_run_pairs();
// A page followed by a chain of 99,999 empty directories: 100,000 pages.
HostileFile empty_directory_chain();
constexpr uint32_t kChainPages = 100000;
// A 2 KB file whose one strip's StripByteCounts claims 256 MiB.
HostileFile claimed_huge_strip();
// 65535 pixels wide and high with 65535 samples of one bit per pixel: a
// row of half a gigabyte by the tags, in a 204-byte file.
HostileFile huge_row_header();
// The largest page faxread decodes, near its 256 MiB cap: 65535 x 32000.
constexpr uint32_t kHugePageWidth = 65535, kHugePageHeight = 32000;
// Its size and nothing else, in 38 bytes: the module paints it white.
HostileFile huge_bare_page();
// The same size coded as one white row, at 204 x 98 dpi (fax normal mode):
// decoded by the module and libtiff, rows doubled with square pixels.
HostileFile huge_normal_mode_page();
// Two pages of 200 x 40, for a progress routine that calls back into the image.
HostileFile two_plain_pages();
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
// Those whose cost the module bounds now, for the tests that hold it to it;
// the others (the huge pages) are for hosts to bound what they keep.
std::vector<std::string> bounded_hostile_files();
HostileFile hostile_file(const std::string &name);

}  // namespace faxtest
