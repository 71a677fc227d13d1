// Image writers. Pages go into an open output file one at a time; a writer
// keeps no page once it is added. Failures are FaxError naming the output
// as the user knows it.
#pragma once

#include <stdint.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "source/page.h"

enum class Format { Png, Pbm, Bmp, Tiff, Pdf };

// "PNG", "PBM", "BMP", "TIFF", "PDF".
const char *format_name(Format f);
const char *format_extension(Format f);
// From a name or an extension without the dot ("tif" too); false when unknown.
bool format_from_name(std::string name, Format *f);
bool format_holds_many_pages(Format f);
// Whether the format keeps a page's text tags (TIFF).
bool format_carries_metadata(Format f);

class PageWriter {
public:
    virtual ~PageWriter() = default;
    virtual void add(const PageImage &page) = 0;
    // The page with an invisible text layer over it (a one-page PDF with the
    // page's words); formats without text layers take the page alone.
    virtual void add_with_text(const PageImage &page, const std::string &textLayer) {
        (void)textLayer;
        add(page);
    }
    // Completes the file's structure; the caller closes the file.
    virtual void finish() {}
};

// file: open for writing at its start; shown: the output's name for
// messages; pageCount: how many pages will be added (one for a one-page format).
std::unique_ptr<PageWriter> open_writer(Format f, std::FILE *file, const std::string &shown, uint32_t pageCount);

std::unique_ptr<PageWriter> open_pbm_writer(std::FILE *file, const std::string &shown);
std::unique_ptr<PageWriter> open_bmp_writer(std::FILE *file, const std::string &shown);
std::unique_ptr<PageWriter> open_png_writer(std::FILE *file, const std::string &shown);
std::unique_ptr<PageWriter> open_tiff_writer(std::FILE *file, const std::string &shown, uint32_t pageCount);
std::unique_ptr<PageWriter> open_pdf_writer(std::FILE *file, const std::string &shown);

// One row at a time, top-down, packed to the width, first pixel high, bits
// past the width 0; one buffer for all rows of a page.
class RowPacker {
public:
    RowPacker(const PageImage &page, bool blackIsOne);
    const uint8_t *row(uint32_t y);
    size_t bytes() const { return buffer_.size(); }
    // The row into dest, which holds bytes().
    void pack_row(uint32_t y, uint8_t *dest) const;

private:
    const PageImage &page_;
    bool invert_;
    uint8_t lastMask_;
    std::vector<uint8_t> buffer_;
};

// Every row as RowPacker gives it, top-down in one block: for writers that
// take a page at once.
std::vector<uint8_t> packed_page(const PageImage &page, bool blackIsOne);

// Recognised text, one string a page, a form feed between them.
void write_text(std::FILE *file, const std::string &shown, const std::vector<std::string> &pages);

// Writes to the output file, with errors that name the output.
void write_or_fail(std::FILE *file, const std::string &shown, const void *data, size_t n);
