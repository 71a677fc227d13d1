/*
 * Maps output formats to names, extensions and writers, and holds the row packing and checked file
 * output that writers can share. A row goes through RowPacker, which copies it, inverts it if
 * black is to be 1 and clears the bits past the width. for_each_packed_row() does this for a whole
 * page, pulling its bands in order and handing over one row at a time.
 */
#include "writers/writers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

const char *format_name(Format f) {
    switch (f) {
    case Format::Png: return "PNG";
    case Format::Pbm: return "PBM";
    case Format::Bmp: return "BMP";
    case Format::Tiff: return "TIFF";
    case Format::Pdf: return "PDF";
    }
    return "?";
}

const char *format_extension(Format f) {
    switch (f) {
    case Format::Png: return ".png";
    case Format::Pbm: return ".pbm";
    case Format::Bmp: return ".bmp";
    case Format::Tiff: return ".tiff";
    case Format::Pdf: return ".pdf";
    }
    return "";
}

bool format_from_name(std::string name, Format *f) {
    // The unsigned char parameter matters: tolower is undefined for negative char values.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    // One leading dot is dropped, so ".TIF" is matched as "tif". For an unknown name *f is left
    // untouched.
    if (!name.empty() && name[0] == '.') name.erase(0, 1);
    if (name == "png") *f = Format::Png;
    else if (name == "pbm") *f = Format::Pbm;
    else if (name == "bmp") *f = Format::Bmp;
    else if (name == "tif" || name == "tiff") *f = Format::Tiff;
    else if (name == "pdf") *f = Format::Pdf;
    else return false;
    return true;
}

bool format_holds_many_pages(Format f) { return f == Format::Tiff || f == Format::Pdf; }

bool format_carries_metadata(Format f) { return f == Format::Tiff || f == Format::Pdf; }

std::unique_ptr<PageWriter> open_writer(Format f, std::FILE *file, const std::string &shown, uint32_t pageCount,
                                        const WriterOptions &options) {
    switch (f) {
    case Format::Tiff: return open_tiff_writer(file, shown, pageCount);
    case Format::Pdf: return open_pdf_writer(file, shown, options.pdfa);
    case Format::Png: return open_png_writer(file, shown);
    case Format::Pbm: return open_pbm_writer(file, shown);
    case Format::Bmp: return open_bmp_writer(file, shown);
    }
    // Reached only with a value outside the enum.
    return nullptr;
}

namespace {

// A word at a time: rows are a few hundred bytes, every page has thousands.
void invert_bytes(uint8_t *bytes, size_t n) {
    // memcpy lets the words start at any address. A 1730-pixel row has 217 bytes: 27 words, then
    // one byte for the second loop.
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        word = ~word;
        std::memcpy(bytes + i, &word, 8);
    }
    for (; i < n; ++i) bytes[i] = uint8_t(~bytes[i]);
}

}  // namespace

// The mask keeps the used high bits of the last byte: width 10 takes 2 bytes, and 0xFF00 >> 2 cut
// to 8 bits is 0xC0. A width divisible by 8 keeps the whole byte.
RowPacker::RowPacker(uint32_t width, bool blackIsOne)
    : invert_(blackIsOne), lastMask_(width % 8 ? uint8_t(0xFF00 >> (width % 8)) : uint8_t(0xFF)),
      buffer_((width + 7) / 8) {}

// The result points into the one buffer, so the next call overwrites it.
const uint8_t *RowPacker::pack(const uint8_t *row) {
    pack_into(row, buffer_.data());
    return buffer_.data();
}

void RowPacker::pack_into(const uint8_t *row, uint8_t *dest) const {
    size_t n = buffer_.size();
    // A zero width has no last byte to mask.
    if (n == 0) return;
    std::memcpy(dest, row, n);
    if (invert_) invert_bytes(dest, n);
    // Masked after the inversion, which would otherwise turn cleared padding bits into ones.
    dest[n - 1] &= lastMask_;
}

// Uses up the page's rows. The pointer given to take is good only until take returns, as the next
// row reuses the buffer.
void for_each_packed_row(PageRows &page, bool blackIsOne, const std::function<void(const uint8_t *row)> &take) {
    RowPacker packer(page.facts().width, blackIsOne);
    while (page.next()) {
        const RowBand &band = page.band();
        for (uint32_t i = 0; i < band.count; ++i) take(packer.pack(band.top_down_row(i)));
    }
}

std::string unwritable_page(const PageFacts &f) {
    if (f.width && f.height) return {};
    return std::to_string(f.width) + " x " + std::to_string(f.height) + " pixels: a page without pixels makes no image in any format";
}

void write_or_fail(std::FILE *file, const std::string &shown, const void *data, size_t n) {
    // Zero bytes succeed without touching the file; a short write counts as failure.
    if (n && std::fwrite(data, 1, n, file) != n) throw FaxError(shown + ": cannot write: " + std::strerror(errno));
}
