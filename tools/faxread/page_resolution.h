// A page's resolution in dots per inch, as its size on paper needs it. Pages
// that carry none are taken as fax pages at fine resolution when they have a
// fax width, else as screen images.
#pragma once

#include "source/page.h"

struct PageResolution {
    double x = 0, y = 0;   // dots per inch
    bool assumed = false;  // the page gave no usable resolution
};

// tagged: whether the page has XResolution and YResolution tags at all (the
// module reports its defaults for a page without them).
PageResolution page_resolution(const PageFacts &f, bool tagged);
bool is_fax_width(uint32_t width);
