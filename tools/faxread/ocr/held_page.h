// A page waiting for its turn at the recogniser or the writer: its facts and
// its rows coded as Group 4 (a few tens of kilobytes where the rows are
// half a megabyte), so that pages in flight on many workers stay small.
#pragma once

#include <stdint.h>

#include <vector>

#include "source/page.h"

struct HeldPage {
    PageImage shell;             // everything but the rows
    std::vector<uint8_t> coded;  // the rows as a one-page Group 4 TIFF
};

// The page coded; its rows are given up.
HeldPage hold_page(PageImage page);
// The page's rows back as they were. turnPixels: a page with a turn comes
// back turned upright, its facts saying so and its turn 0.
PageImage release_page(const HeldPage &held, bool turnPixels);
