/*
 * Packs a page's rows into an in-memory Group 4 TIFF and unpacks them again, with the other facts
 * carried in the shell. Turning is left to the release, which changes pixels and facts together. A
 * held page is only read there, so it can be released more than once.
 */
#include "ocr/held_page.h"

#include <leptonica/allheaders.h>

#include <cstring>
#include <utility>

#include "ocr/pix.h"

namespace {

void put_u32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    // A field that would run past the header's end is left out.
    if (at + 4 <= b.size()) std::memcpy(b.data() + at, &v, 4);
}

// A quarter turn swaps the page's sides and its two resolutions.
void turn_facts(PageFacts &f) {
    std::swap(f.width, f.height);
    std::swap(f.xResolution, f.yResolution);
    std::swap(f.xPelsPerMeter, f.yPelsPerMeter);
    // BITMAPINFOHEADER: biWidth 4, biHeight 8, biSizeImage 20, pels per metre 24 and 28.
    if (f.dibHeader.size() < 40) return;
    put_u32(f.dibHeader, 4, f.width);
    put_u32(f.dibHeader, 8, f.height);
    put_u32(f.dibHeader, 20, dib_stride(f.width) * f.height);
    put_u32(f.dibHeader, 24, f.xPelsPerMeter);
    put_u32(f.dibHeader, 28, f.yPelsPerMeter);
}

}  // namespace

HeldPage hold_page(PageImage page) {
    PixPtr pix = page_pix(page, 1, page_resolution(page));
    HeldPage held;
    l_uint8 *data = nullptr;
    size_t size = 0;
    if (pixWriteMemTiff(&data, &size, pix.get(), IFF_TIFF_G4) != 0 || !data)
        throw FaxError("not enough memory to hold a page for text recognition");
    held.coded.assign(data, data + size);
    // Leptonica allocated the buffer, so its own function frees it.
    lept_free(data);
    // Emptied before the move, or the shell would keep the uncoded rows as well.
    page.rows = {};
    held.shell = std::move(page);
    return held;
}

PageImage release_page(const HeldPage &held, bool turnPixels) {
    PixPtr pix(pixReadMemTiff(held.coded.data(), held.coded.size(), 0));
    if (!pix) throw FaxError("a held page cannot be read back");
    PageImage page = held.shell;
    if (turnPixels && page.turn) {
        // Clockwise quarter turns: a turn of 270 gives 3.
        pix.reset(pixRotateOrth(pix.get(), int(page.turn / 90)));
        if (!pix) throw FaxError("not enough memory to turn the page");
        // A half turn leaves width, height and resolutions as they are.
        if (page.turn != 180) turn_facts(page.facts);
        page.turn = 0;
    }
    rows_from_pix(pix.get(), 1, page);
    return page;
}
