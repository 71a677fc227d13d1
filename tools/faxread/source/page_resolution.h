// A page's resolution in dots per inch, as its size on paper needs it. Pages
// that carry none are taken as fax pages at fine resolution when they have a
// fax width, else as screen images.
#pragma once

#include <string>

#include "source/page.h"

struct PageResolution {
    double x = 0, y = 0;   // dots per inch
    bool assumed = false;  // the page gave no usable resolution
};

PageResolution page_resolution(const PageFacts &f);
inline PageResolution page_resolution(const PageImage &page) { return page_resolution(page.facts); }
bool is_fax_width(uint32_t width);
// "204 x 196 dpi", as info says what a page is taken as.
std::string resolution_dpi_text(const PageResolution &r);
