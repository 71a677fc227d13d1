// A page's pixels coded as CCITT Group 4 by libtiff's encoder, the bare
// coded data as a PDF /CCITTFaxDecode filter takes it (/K -1, 0 is white
// before decoding).
#pragma once

#include <stdint.h>

#include <vector>

#include "source/page.h"

std::vector<uint8_t> group4_code(const PageImage &page);
