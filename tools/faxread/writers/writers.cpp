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
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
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

std::unique_ptr<PageWriter> open_writer(Format f, std::FILE *file, const std::string &shown, uint32_t pageCount) {
    switch (f) {
    case Format::Tiff: return open_tiff_writer(file, shown, pageCount);
    case Format::Pdf: return open_pdf_writer(file, shown);
    case Format::Png: return open_png_writer(file, shown);
    case Format::Pbm: return open_pbm_writer(file, shown);
    case Format::Bmp: return open_bmp_writer(file, shown);
    }
    return nullptr;
}

namespace {

// A word at a time: rows are a few hundred bytes, every page has thousands.
void invert_bytes(uint8_t *bytes, size_t n) {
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

RowPacker::RowPacker(const PageImage &page, bool blackIsOne)
    : page_(page), invert_(blackIsOne),
      lastMask_(page.facts.width % 8 ? uint8_t(0xFF00 >> (page.facts.width % 8)) : uint8_t(0xFF)),
      buffer_((page.facts.width + 7) / 8) {}

const uint8_t *RowPacker::row(uint32_t y) {
    pack_row(y, buffer_.data());
    return buffer_.data();
}

void RowPacker::pack_row(uint32_t y, uint8_t *dest) const {
    size_t n = buffer_.size();
    std::memcpy(dest, page_.top_down_row(y), n);
    if (invert_) invert_bytes(dest, n);
    if (n) dest[n - 1] &= lastMask_;
}

std::vector<uint8_t> packed_page(const PageImage &page, bool blackIsOne) {
    RowPacker packer(page, blackIsOne);
    size_t n = packer.bytes();
    std::vector<uint8_t> packed(n * page.facts.height);
    for (uint32_t y = 0; y < page.facts.height; ++y) packer.pack_row(y, packed.data() + y * n);
    return packed;
}

void write_or_fail(std::FILE *file, const std::string &shown, const void *data, size_t n) {
    if (n && std::fwrite(data, 1, n, file) != n) throw FaxError(shown + ": cannot write: " + std::strerror(errno));
}
