// Pages as leptonica's images (1 is black, rows top-down), for the
// recogniser and for holding pages coded.
#pragma once

#include <stdint.h>

#include <memory>

#include "source/page.h"
#include "source/page_resolution.h"

struct Pix;

struct PixDeleter {
    void operator()(Pix *p) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// The page's rows, each repeated, at the resolution given (times repeat down).
PixPtr page_pix(const PageImage &page, uint32_t repeat, const PageResolution &r);
// Every nth row of the image as the page's rows, in the page's layout; the
// page's facts must say the image's width and the rows' count.
void rows_from_pix(Pix *pix, uint32_t nth, PageImage &page);
