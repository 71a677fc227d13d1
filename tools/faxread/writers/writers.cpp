#include "writers/writers.h"

#include <algorithm>
#include <cctype>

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

std::string format_unavailable_reason(Format f) {
#if !defined(FAXREAD_HAVE_PNG)
    if (f == Format::Png) return "PNG output is not available in this build; use .bmp or .pbm";
#endif
#if !defined(FAXREAD_HAVE_TIFF)
    if (f == Format::Tiff) return "TIFF output is not available in this build; use .bmp or .pbm";
#endif
#if !defined(FAXREAD_HAVE_PDF)
    if (f == Format::Pdf) return "PDF output needs the Linux build; use .bmp or .pbm";
#endif
    (void)f;
    return {};
}

std::vector<uint8_t> packed_row(const PageImage &page, uint32_t y, bool invert) {
    uint32_t width = page.facts.width;
    size_t bytes = (width + 7) / 8;
    const uint8_t *row = page.top_down_row(y);
    std::vector<uint8_t> out(row, row + bytes);
    if (invert)
        for (uint8_t &b : out) b = static_cast<uint8_t>(~b);
    if (width % 8) out.back() &= static_cast<uint8_t>(0xFF00 >> (width % 8));
    return out;
}

void write_pages(Format f, const std::string &path, const std::vector<PageImage> &pages) {
    switch (f) {
    case Format::Tiff: write_tiff(path, pages); return;
    case Format::Pdf: write_pdf(path, pages); return;
    case Format::Png: write_png(path, pages.at(0)); return;
    case Format::Pbm: write_pbm(path, pages.at(0)); return;
    case Format::Bmp: write_bmp(path, pages.at(0)); return;
    }
}
