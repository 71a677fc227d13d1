// Square pixels for viewers that ignore the stated resolution: a page whose
// rows stand further apart than its columns (fax normal mode, 204 x 98 dpi)
// gets each row repeated a whole number of times (204 x 196).
#pragma once

#include <stdint.h>

#include <string>

#include "source/page.h"
#include "source/page_rows.h"

// How many times each row is written: the nearest whole number to the
// horizontal over the vertical resolution, 1 when the pixels are square
// already, taller than wide, or the resolution unknown.
uint32_t square_factor(const PageFacts &f);

// The page with each row repeated square_factor times as its rows come, and
// its facts (height, vertical resolution, DIB header) saying so. Throws
// FaxError, its message after where (the file and page), when the result
// would be larger than faxread takes on.
PageRows square_pixels(PageRows page, const std::string &where);
