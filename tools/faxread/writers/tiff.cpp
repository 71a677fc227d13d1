// Multi-page TIFF through libtiff, each page coded with CCITT Group 4 and
// stored white-is-zero, as fax pages usually are. libtiff writes through
// routines over the open output file and reports errors to this handle only.
#include "writers/group4.h"
#include "writers/writers.h"

#include "io/libtiff_stream.h"

namespace {

// Writes each page as its own TIFF directory. TiffWriter opens a libtiff handle over the output
// file; add() sets the page's tags, writes its strip and then the directory, and finish() comes
// last, flushing and closing the handle. libtiff's messages gather in output_.error, which fail()
// puts into the FaxError it throws. The unit code of a page becomes libtiff's constant here, with
// everything but 1 and 3 taken as inches.
uint16_t tiff_unit(uint32_t unit) {
    switch (unit) {
    case 1: return RESUNIT_NONE;
    case 3: return RESUNIT_CENTIMETER;
    default: return RESUNIT_INCH;
    }
}

// PageNumber holds 16 bits: past that a wrapped number would mislead.
constexpr uint32_t kMostNumberedPages = 0xFFFF;

void set_page_tags(TIFF *tif, const PageRows &page, uint32_t index, uint32_t count) {
    const PageFacts &f = page.facts();
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, count > 1 ? FILETYPE_PAGE : 0);
    set_group4_page_fields(tif, f);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(f.xResolution.value()));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(f.yResolution.value()));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, tiff_unit(f.resolutionUnit));
    if (count <= kMostNumberedPages) TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(index), uint16_t(count));
    write_page_metadata(tif, page.metadata());
}

class TiffWriter : public PageWriter {
public:
    TiffWriter(std::FILE *file, std::string shown, uint32_t pageCount)
        : shown_(std::move(shown)), count_(pageCount) {
        // The stream needs its file before a handle is opened over it.
        output_.file = file;
        tif_ = open_tiff_stream(output_, shown_, "w");
        if (!tif_) throw FaxError(shown_ + ": cannot create: " + output_.error);
    }
    ~TiffWriter() override {
        // Still set only when finish() was not reached. It is closed here, before output_ is
        // destroyed, because closing may write through that stream.
        if (tif_) TIFFClose(tif_);
    }

    void add(PageRows &page) override {
        set_page_tags(tif_, page, index_++, count_);
        if (!write_group4_strip(tif_, page) || TIFFWriteDirectory(tif_) != 1) fail();
    }

    void finish() override {
        TIFF *t = tif_;
        // Cleared first, so the destructor does not close the handle again when fail() throws.
        tif_ = nullptr;
        bool ok = TIFFFlush(t) == 1;
        TIFFClose(t);
        // TIFFClose returns nothing, so an error while closing shows only in output_.error.
        if (!ok || !output_.error.empty()) fail();
    }

private:
    [[noreturn]] void fail() { throw FaxError(shown_ + ": " + (output_.error.empty() ? "libtiff failed" : output_.error)); }

    TiffStream output_;
    std::string shown_;
    uint32_t count_;
    uint32_t index_ = 0;
    TIFF *tif_ = nullptr;
};

}  // namespace

std::unique_ptr<PageWriter> open_tiff_writer(std::FILE *file, const std::string &shown, uint32_t pageCount) {
    return std::make_unique<TiffWriter>(file, shown, pageCount);
}
