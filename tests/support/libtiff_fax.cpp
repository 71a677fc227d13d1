/*
 * Writes and decodes TIFFs with libtiff wholly in memory, as an independent coder to compare with.
 * LibtiffMemoryFile gives libtiff callbacks over a caller's byte vector and a position. The
 * writers set a page's tags, then its rows or raw strips, then close the page with
 * TIFFWriteDirectory; libtiff_decode walks the directories back into bitmaps. A written file is
 * complete only once its LibtiffMemoryFile is destroyed, and the vector must outlive that object.
 * Failed opens and checked calls throw std::runtime_error.
 */
#include "tests/support/libtiff_fax.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace faxtest {

// libtiff calls back into this object while TIFFClientOpen runs, so the vector reference and the
// position must be initialised before tif_. If opening fails, the throw leaves no handle to close,
// as the destructor does not run.
LibtiffMemoryFile::LibtiffMemoryFile(std::vector<uint8_t> &bytes, const char *mode)
    : bytes_(bytes),
      tif_(TIFFClientOpen("memory", mode, this, read, write, seek, close, size, map, unmap)) {
    if (!tif_) throw std::runtime_error("libtiff cannot open the TIFF");
}

// TIFFClose flushes what a written file still holds back through the write callback, so the vector
// must still be alive here.
LibtiffMemoryFile::~LibtiffMemoryFile() { TIFFClose(tif_); }

tmsize_t LibtiffMemoryFile::read(thandle_t h, void *dest, tmsize_t n) {
    LibtiffMemoryFile &m = *static_cast<LibtiffMemoryFile *>(h);
    // A position at or past the end gives 0 bytes rather than an unsigned difference that wraps
    // round.
    uint64_t available = m.pos_ < m.bytes_.size() ? m.bytes_.size() - m.pos_ : 0;
    uint64_t count = static_cast<uint64_t>(n) < available ? static_cast<uint64_t>(n) : available;
    if (count) std::memcpy(dest, m.bytes_.data() + m.pos_, count);
    m.pos_ += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t LibtiffMemoryFile::write(thandle_t h, void *src, tmsize_t n) {
    LibtiffMemoryFile &m = *static_cast<LibtiffMemoryFile *>(h);
    // Writing past the end grows the vector, and a gap left by an earlier seek is filled with
    // zeros. Writing inside it overwrites in place, as libtiff does when it goes back to patch a
    // directory link.
    if (m.pos_ + static_cast<uint64_t>(n) > m.bytes_.size()) m.bytes_.resize(m.pos_ + static_cast<uint64_t>(n));
    if (n) std::memcpy(m.bytes_.data() + m.pos_, src, static_cast<size_t>(n));
    m.pos_ += static_cast<uint64_t>(n);
    return n;
}

toff_t LibtiffMemoryFile::seek(thandle_t h, toff_t offset, int whence) {
    LibtiffMemoryFile &m = *static_cast<LibtiffMemoryFile *>(h);
    // The offset is unsigned, so a negative move arrives as a huge value and comes out right by
    // wrapping. A position past the end is allowed: reads there give nothing and writes fill the
    // gap.
    if (whence == SEEK_SET) m.pos_ = offset;
    else if (whence == SEEK_CUR) m.pos_ += offset;
    else m.pos_ = m.bytes_.size() + offset;
    return m.pos_;
}

// The bytes belong to the caller, so there is nothing to release.
int LibtiffMemoryFile::close(thandle_t) { return 0; }

toff_t LibtiffMemoryFile::size(thandle_t h) { return static_cast<LibtiffMemoryFile *>(h)->bytes_.size(); }

// Lends libtiff the vector's own storage, so the address holds only as long as the vector is not
// resized.
int LibtiffMemoryFile::map(thandle_t h, void **base, toff_t *size) {
    LibtiffMemoryFile &m = *static_cast<LibtiffMemoryFile *>(h);
    *base = m.bytes_.data();
    *size = m.bytes_.size();
    return 1;
}

void LibtiffMemoryFile::unmap(thandle_t, void *, toff_t) {}

namespace {

// Takes libtiff's result, where 0 means failure. The scanline calls report an error as -1, which
// is not 0, so their callers pass a comparison with 1 instead.
void check(int ok, const char *what) {
    if (!ok) throw std::runtime_error(std::string("libtiff: ") + what);
}

void set_fax_tags(TIFF *tif, uint32_t width, uint32_t height, uint32_t rowsPerStrip, uint16_t fillOrder,
                  uint16_t photometric) {
    set_g3_page_fields(tif, width, height, rowsPerStrip);
    check(TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric), "Photometric");
    check(TIFFSetField(tif, TIFFTAG_FILLORDER, fillOrder), "FillOrder");
    check(TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0f), "XResolution");
    check(TIFFSetField(tif, TIFFTAG_YRESOLUTION, 196.0f), "YResolution");
    check(TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH), "ResolutionUnit");
}

}  // namespace

void write_libtiff_pages(TIFF *t, const std::vector<LibtiffPage> &pages) {
    for (size_t i = 0; i < pages.size(); ++i) {
        const LibtiffPage &p = pages[i];
        const Bitmap &b = p.rows;
        if (p.numbered) TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        if (p.compression == COMPRESSION_CCITTFAX3) {
            set_g3_page_fields(t, b.width, b.height, p.rowsPerStrip);
            // The Group 3 codec brings this tag and FaxMode with it, so they can be set only after
            // the compression. A negative faxMode leaves libtiff's default.
            TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, p.group3Options);
            if (p.faxMode >= 0) TIFFSetField(t, TIFFTAG_FAXMODE, p.faxMode);
        } else {
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, b.width);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, b.height);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip);
        }
        TIFFSetField(t, TIFFTAG_FILLORDER, p.fillOrder);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.photometric);
        if (p.xResolution > 0) {
            TIFFSetField(t, TIFFTAG_XRESOLUTION, p.xResolution);
            TIFFSetField(t, TIFFTAG_YRESOLUTION, p.yResolution);
            TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, p.resolutionUnit);
        }
        // TIFFSetField is variadic and converts nothing, so values must be passed in the type it
        // reads. Pages count from 0: the first of three gets 0 and 3.
        if (p.numbered) TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(i), uint16_t(pages.size()));
        for (const auto &[tag, value] : p.textTags) TIFFSetField(t, tag, value.c_str());
        std::vector<uint8_t> row(b.stride());
        for (uint32_t y = 0; y < b.height; ++y) {
            // libtiff takes a non-const buffer and may change it while encoding, so it gets a copy
            // and the page's bitmap stays as it was.
            if (!row.empty()) std::memcpy(row.data(), b.row(y), row.size());
            check(TIFFWriteScanline(t, row.data(), y, 0) == 1, "WriteScanline");
        }
        // Ends this page and starts an empty directory, which is why every tag is set again for
        // the next one.
        check(TIFFWriteDirectory(t), "WriteDirectory");
    }
}

std::vector<uint8_t> libtiff_g3(const std::vector<G3Page> &pages) {
    std::vector<LibtiffPage> described;
    for (const G3Page &page : pages) {
        LibtiffPage p;
        p.rows = *page.image;
        p.rowsPerStrip = page.rowsPerStrip;
        p.fillOrder = page.fillOrder;
        p.photometric = page.photometric;
        p.group3Options = page.group3Options;
        // FAXMODE_CLASSIC ends the data with an RTC, FAXMODE_CLASSF leaves it out.
        p.faxMode = page.rtc ? FAXMODE_CLASSIC : FAXMODE_CLASSF;
        p.numbered = pages.size() > 1;
        described.push_back(std::move(p));
    }
    std::vector<uint8_t> bytes;
    {
        // The inner block destroys the file, and so flushes it, before the bytes are returned.
        LibtiffMemoryFile file(bytes, "wl");
        write_libtiff_pages(file.tiff(), described);
    }
    return bytes;
}

std::vector<uint8_t> wrap_g3_stream(const std::vector<uint8_t> &stream, uint32_t width, uint32_t height,
                                    uint16_t fillOrder) {
    return wrap_g3_strips({stream}, width, height, height, fillOrder);
}

// Stores the strips as they are, without encoding, so a test can wrap data that libtiff would not
// write itself. The bytes must already be in the given fill order. Strips go from top to bottom:
// 40 rows at 16 a strip make three.
std::vector<uint8_t> wrap_g3_strips(const std::vector<std::vector<uint8_t>> &strips, uint32_t width,
                                    uint32_t height, uint32_t rowsPerStrip, uint16_t fillOrder) {
    std::vector<uint8_t> bytes;
    {
        LibtiffMemoryFile file(bytes, "wl");
        TIFF *tif = file.tiff();
        set_fax_tags(tif, width, height, rowsPerStrip, fillOrder, 0);
        check(TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0), "Group3Options");
        for (size_t i = 0; i < strips.size(); ++i) {
            std::vector<uint8_t> data = strips[i];
            check(TIFFWriteRawStrip(tif, static_cast<uint32_t>(i), data.data(), static_cast<tmsize_t>(data.size())) ==
                      static_cast<tmsize_t>(data.size()),
                  "WriteRawStrip");
        }
        check(TIFFWriteDirectory(tif), "WriteDirectory");
    }
    return bytes;
}

std::vector<Bitmap> libtiff_decode(const std::vector<uint8_t> &tiff) {
    // A copy, since the file object needs a vector it may change; declared before the file so that
    // it outlives it.
    std::vector<uint8_t> bytes = tiff;
    LibtiffMemoryFile file(bytes, "r");
    TIFF *tif = file.tiff();
    std::vector<Bitmap> pages;
    // Opening for reading has already loaded the first directory, so the loop decodes before it
    // moves on. TIFFReadDirectory gives 0 at the last page and also when the next directory cannot
    // be read.
    do {
        uint32_t width = 0, height = 0;
        check(TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width), "ImageWidth");
        check(TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height), "ImageLength");
        Bitmap page(width, height);
        // TIFFReadScanline writes a full scanline straight into the bitmap's row, so a size other
        // than the stride would overrun it or leave part of it unset.
        if (static_cast<uint64_t>(TIFFScanlineSize(tif)) != page.stride())
            throw std::runtime_error("libtiff: unexpected scanline size");
        for (uint32_t y = 0; y < height; ++y) check(TIFFReadScanline(tif, page.row(y), y, 0) == 1, "ReadScanline");
        pages.push_back(std::move(page));
    } while (TIFFReadDirectory(tif));
    return pages;
}

}  // namespace faxtest
