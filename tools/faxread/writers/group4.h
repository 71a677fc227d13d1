// A page's pixels coded as CCITT Group 4 by libtiff's encoder, row by row
// as they come: into a TIFF's strip, or bare, as a PDF /CCITTFaxDecode
// filter takes it (/K -1, 0 is white before decoding).
#pragma once

#include <stdint.h>

#include <cstddef>
#include <functional>

#include "source/page_rows.h"

// The coded bytes go to take as libtiff's buffer fills.
using CodedBytes = std::function<void(const uint8_t *bytes, size_t n)>;
// Throws FaxError when libtiff fails, or for a page without pixels.
void group4_code(PageRows &page, const CodedBytes &take);

// libtiff's handle, as tiffio.h names it.
typedef struct tiff TIFF;

// The fields of a one-strip Group 4 page, white is zero, as fax pages usually are.
void set_group4_page_fields(TIFF *tif, const PageFacts &f);
// The page's rows as its one strip, after set_group4_page_fields; false when libtiff fails.
bool write_group4_strip(TIFF *tif, PageRows &page);
