// Small valid fax files that reach every part of the module, for the
// damaged-file and truncation tests and the fuzz targets' seeds.
#pragma once

#include <stdint.h>

#include <random>
#include <vector>

#include "tests/support/fax_builder.h"

namespace faxtest {

// Rows of random runs (under 300 pixels each) in the module's code, an EOL
// before each and two after the last.
std::vector<uint8_t> random_coded_rows(std::mt19937 &rng, int width, int rows);

// Three pages: 200 x 40 in three strips; 64 x 12 with four bits per
// sample, fill order 2, a colour map and resolutions; 16 x 8 uncompressed.
FaxFileBuilder three_page_file();

}  // namespace faxtest
