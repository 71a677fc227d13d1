// A fax file's pages as libtiff decodes them. A fax file is a TIFF file but
// for its marker, so libtiff reads the same bytes through a read routine
// that shows it "II". Each handle reports its own errors.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "source/page.h"
#include "source/page_metadata.h"
#include "source/page_rows.h"

// Empty when this build's libtiff decodes the Compression value on bilevel
// pages; else why not, to end "... coding, which ".
std::string libtiff_refusal(uint32_t compression);

// Whether libtiff reads the file as a TIFF file ("II" or "MM") whose first
// page has one bit per pixel: a fax scan stored as plain TIFF.
bool is_bilevel_tiff(const std::string &path);

class LibtiffPages {
public:
    // pages: the module's page count, as far as libtiff is sent; faxMarker:
    // a fax file (else a TIFF file, whose pages libtiff counts).
    LibtiffPages(std::string path, uint32_t pages, bool faxMarker = true);
    ~LibtiffPages();
    LibtiffPages(const LibtiffPages &) = delete;
    LibtiffPages &operator=(const LibtiffPages &) = delete;

    // Decodes the page into image, whose facts the module gave; false with
    // libtiff's complaint when libtiff cannot. Strips it delivers whole but
    // complained of (a bad code word) add the complaint to damage; so do
    // strips whose data ran out, with KeepWhite (the rest of them white),
    // where no other decoder is there to try the page.
    enum class ShortStrips { Fail, KeepWhite };
    bool decode(uint32_t page, PageImage &image, std::string *why, std::vector<std::string> *damage = nullptr,
                ShortStrips shortStrips = ShortStrips::Fail);
    // A page too large to hold whole, row by row: whether libtiff decodes
    // it to its end (read through once, nothing kept), false with its complaint.
    bool decodes_to_end(uint32_t page, const PageFacts &facts, std::string *why);
    // Then its rows as libtiff decodes them, a band a call; libtiff's
    // complaint, should it change its mind, is a FaxError after where.
    PageRows rows(uint32_t page, const PageFacts &facts, PageMetadata metadata, const std::string &where);
    // The page's text tags and Group 3 options; false with libtiff's
    // complaint when it cannot read the page.
    bool metadata(uint32_t page, PageMetadata *metadata, std::string *why);
    // For files the module does not read: the pages libtiff finds, and a
    // page's facts as the module would give them (its DIB header made).
    uint32_t page_count();
    bool facts(uint32_t page, PageFacts *facts, std::string *why);

    struct Handle;  // libtiff's handle over the file

private:
    bool open_page(uint32_t page);
    bool read_scanlines(uint32_t first, uint8_t *dest, uint32_t rows, uint32_t stride, bool bottomUp);
    std::string complaint() const;

    std::string path_;
    uint32_t pages_;
    bool faxMarker_;
    std::unique_ptr<Handle> handle_;
    bool invert_ = false;  // the page's photometric, as its shape was checked
};
