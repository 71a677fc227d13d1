/*
 * Settles a page's horizontal and vertical dots per inch from its tagged values, or from its width
 * where the tags are missing or not above zero.
 */
#include "source/page_resolution.h"

#include <cstdio>

namespace {

constexpr double kCentimetresPerInch = 2.54;

PageResolution assumed_for(uint32_t width) {
    if (is_fax_width(width)) return {204, 196, true};
    return {72, 72, true};
}

}  // namespace

bool is_fax_width(uint32_t width) { return width == 1728 || width == 2048 || width == 2432; }

std::string resolution_dpi_text(const PageResolution &r) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g x %.6g dpi", r.x, r.y);
    return text;
}

PageResolution page_resolution(const PageFacts &f) {
    double x = f.xResolution.value(), y = f.yResolution.value();
    if (!f.resolutionTagged || x <= 0 || y <= 0) return assumed_for(f.width);
    switch (f.resolutionUnit) {
    case 2: return {x, y, false};
    case 3: return {x * kCentimetresPerInch, y * kCentimetresPerInch, false};
    default: {
        // No unit: only the aspect is known; the width decides the scale.
        PageResolution r = assumed_for(f.width);
        // A page 1728 wide tagged 2 by 1 without a unit comes out as 204 x 102. It stays marked as
        // assumed.
        r.y = r.x * y / x;
        return r;
    }
    }
}
