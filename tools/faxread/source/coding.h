// Which decoder suits a page: the one place that decides it, for convert,
// info and check alike. The module decodes every page as Modified Huffman
// one-dimensional, which is right only for Group 3 1-D pages; libtiff
// decodes the other codings over the same bytes.
#pragma once

#include <stdint.h>

#include <string>

#include "source/page.h"

struct PageCoding {
    std::string name;  // "Group 3 1-D", "Group 4", "LZW", ... or "compression N"
    Decoder decoder = Decoder::None;
    std::string refusal;  // why no decoder takes the page; empty when one does
};

// The coding's name from the Compression tag and the Group 3 options.
std::string coding_name(uint32_t compression, uint32_t t4Options);
// moduleOnly: every page goes to the module, as the toolkit shows it.
PageCoding decide_coding(const PageFacts &facts, bool moduleOnly);
// "module", "libtiff" or "none".
const char *decoder_name(Decoder d);
