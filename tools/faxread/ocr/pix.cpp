/*
 * Copies fax pages into leptonica images and back, changing row order and bit sense between the
 * two layouts. page_pix may write each row several times, and rows_from_pix undoes that by taking
 * one line in nth.
 */
#include "ocr/pix.h"

#include <leptonica/allheaders.h>

#include <cmath>

#include "writers/writers.h"

void PixDeleter::operator()(Pix *p) const { pixDestroy(&p); }

PixPtr page_pix(const PageImage &page, uint32_t repeat, const PageResolution &r) {
    const PageFacts &f = page.facts;
    PixPtr pix(pixCreate(int(f.width), int(f.height * repeat), 1));
    if (!pix) throw FaxError("not enough memory for text recognition");
    l_uint32 *data = pixGetData(pix.get());
    int wpl = pixGetWpl(pix.get());
    RowPacker rows(f.width, true);
    for (uint32_t y = 0; y < f.height; ++y) {
        const uint8_t *packed = rows.pack(page.top_down_row(y));
        for (uint32_t k = 0; k < repeat; ++k) {
            l_uint32 *line = data + (size_t(y) * repeat + k) * size_t(wpl);
            for (size_t i = 0; i < rows.bytes(); ++i) SET_DATA_BYTE(line, int(i), packed[i]);
        }
    }
    // Repeated rows raise the vertical resolution alike, so the page keeps its height on paper: 98
    // dpi with repeat 2 is set as 196.
    pixSetResolution(pix.get(), int(std::lround(r.x)), int(std::lround(r.y * repeat)));
    return pix;
}

void rows_from_pix(Pix *pix, uint32_t nth, PageImage &page) {
    const PageFacts &f = page.facts;
    page.stride = dib_stride(f.width);
    page.rows.assign(size_t(page.stride) * f.height, 0);
    const l_uint32 *data = pixGetData(pix);
    int wpl = pixGetWpl(pix);
    size_t bytes = (f.width + 7) / 8;
    for (uint32_t y = 0; y < f.height; ++y) {
        const l_uint32 *line = data + size_t(y) * nth * size_t(wpl);
        uint8_t *row = page.rows.data() + size_t(f.height - 1 - y) * page.stride;
        for (size_t i = 0; i < bytes; ++i) row[i] = uint8_t(~GET_DATA_BYTE(line, int(i)));
    }
}
