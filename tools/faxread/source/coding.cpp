/*
 * Names a page's coding and picks its decoder from the Compression tag and the Group 3 options.
 * The module is considered first, then libtiff; if libtiff refuses, the decoder stays None and the
 * refusal carries the reason.
 */
#include "source/coding.h"

#include "source/libtiff_pages.h"

namespace {

constexpr uint32_t kTwoDimensional = 1;  // T4Options bit 0

bool is_modified_huffman_1d(uint32_t compression, uint32_t t4Options) {
    // Only bit 0 matters: options 4 still mean one-dimensional, options 5 do not.
    return compression == 3 && !(t4Options & kTwoDimensional);
}

}  // namespace

std::string coding_name(uint32_t compression, uint32_t t4Options) {
    switch (compression) {
    case 1: return "none";
    case 2: return "CCITT RLE";
    case 3: return t4Options & kTwoDimensional ? "Group 3 2-D" : "Group 3 1-D";
    case 4: return "Group 4";
    case 5: return "LZW";
    case 32773: return "PackBits";
    default: return "compression " + std::to_string(compression);
    }
}

PageCoding decide_coding(const PageFacts &facts, bool moduleOnly) {
    PageCoding c;
    c.name = coding_name(facts.compression, facts.t4Options);
    // With moduleOnly the coding is not looked at and libtiff is not asked, so no refusal can
    // arise.
    if (moduleOnly || is_modified_huffman_1d(facts.compression, facts.t4Options)) {
        c.decoder = Decoder::Module;
        return c;
    }
    std::string why = libtiff_refusal(facts.compression);
    if (why.empty()) {
        c.decoder = Decoder::Libtiff;
        return c;
    }
    // The text from libtiff_refusal must read on after "which".
    c.refusal = c.name + " coding, which " + why;
    return c;
}

const char *decoder_name(Decoder d) {
    switch (d) {
    case Decoder::Module: return "module";
    case Decoder::Libtiff: return "libtiff";
    case Decoder::None: return "none";
    }
    return "none";
}
