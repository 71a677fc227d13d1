// Image writers. Pages go into an open output file one at a time, each
// written band by band as its rows come; a writer keeps no rows once written.
// Failures are FaxError naming the output as the user knows it.
#pragma once

#include <stdint.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "source/page.h"
#include "source/page_rows.h"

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
    virtual void add(PageRows &page) = 0;
    // The page with an invisible text layer over it (a one-page PDF with the
    // page's words); formats without text layers take the page alone.
    virtual void add_with_text(PageRows &page, const std::string &textLayer) {
        (void)textLayer;
        add(page);
    }
    // The pages from here on come from another input (--merge): a PDF gives
    // it an entry in its outline.
    virtual void begin_part(const std::string &title) { (void)title; }
    // Completes the file's structure; the caller closes the file.
    virtual void finish() {}
};

struct WriterOptions {
    bool pdfa = true;  // PDF as PDF/A-2b
};

// file: open for writing at its start; shown: the output's name for
// messages; pageCount: how many pages will be added (one for a one-page format).
std::unique_ptr<PageWriter> open_writer(Format f, std::FILE *file, const std::string &shown, uint32_t pageCount,
                                        const WriterOptions &options = {});

std::unique_ptr<PageWriter> open_pbm_writer(std::FILE *file, const std::string &shown);
std::unique_ptr<PageWriter> open_bmp_writer(std::FILE *file, const std::string &shown);
std::unique_ptr<PageWriter> open_png_writer(std::FILE *file, const std::string &shown);
std::unique_ptr<PageWriter> open_tiff_writer(std::FILE *file, const std::string &shown, uint32_t pageCount);
// pdfa: PDF/A-2b, else plain PDF.
std::unique_ptr<PageWriter> open_pdf_writer(std::FILE *file, const std::string &shown, bool pdfa);

// Rows packed to the width, first pixel high, bits past the width 0, from
// the module's rows; one buffer for all rows of a page.
class RowPacker {
public:
    RowPacker(uint32_t width, bool blackIsOne);
    // The row into the packer's buffer, which holds bytes().
    const uint8_t *pack(const uint8_t *row);
    size_t bytes() const { return buffer_.size(); }
    // The row into dest, which holds bytes().
    void pack_into(const uint8_t *row, uint8_t *dest) const;

private:
    bool invert_;
    uint8_t lastMask_;
    std::vector<uint8_t> buffer_;
};

// Every row of the page, top-down, band by band, as RowPacker gives it.
void for_each_packed_row(PageRows &page, bool blackIsOne, const std::function<void(const uint8_t *row)> &take);

// Empty when the page can be written, else why no format holds it.
std::string unwritable_page(const PageFacts &f);

// A page's recognised text, after a form feed unless it is the first.
void write_text_page(std::FILE *file, const std::string &shown, const std::string &text, bool first);

// Writes to the output file, with errors that name the output.
void write_or_fail(std::FILE *file, const std::string &shown, const void *data, size_t n);
