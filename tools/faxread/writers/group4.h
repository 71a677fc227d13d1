// A page's pixels coded as CCITT Group 4 by libtiff's encoder, the bare
// coded data as a PDF /CCITTFaxDecode filter takes it (/K -1, 0 is white
// before decoding).
#pragma once

#include <stdint.h>

#include <vector>

#include "source/page.h"

std::vector<uint8_t> group4_code(const PageImage &page);

// libtiff's handle, as tiffio.h names it.
typedef struct tiff TIFF;

// The fields of a one-strip Group 4 page, white is zero, as fax pages usually are.
void set_group4_page_fields(TIFF *tif, const PageFacts &f);
// The page's rows as its one strip, after set_group4_page_fields; false when libtiff fails.
bool write_group4_strip(TIFF *tif, const PageImage &page);
