// The PDF tools of the field as independent readers of faxread's PDFs:
// poppler (pdftoppm, pdfimages, pdfinfo, pdftotext), ghostscript and qpdf.
#pragma once

#include <string>
#include <vector>

#include "tests/faxread/harness.h"

namespace fr {

// One page drawn in black and white at xDpi by yDpi.
Bitmap poppler_render(const fs::path &pdf, int page, double xDpi, double yDpi);
Bitmap ghostscript_render(const fs::path &pdf, int page, double xDpi, double yDpi);

// A line of `pdfimages -list`.
struct PdfImage {
    int page = 0;
    std::string type, encoding;
    uint32_t width = 0, height = 0, bitsPerComponent = 0;
    int xPpi = 0, yPpi = 0;
};
std::vector<PdfImage> pdf_images(const fs::path &pdf);

struct PointSize {
    double width = 0, height = 0;
};
// Every page's size as pdfinfo prints it (three decimals).
std::vector<PointSize> pdf_page_sizes(const fs::path &pdf);
// pdfinfo's "Key: value" lines.
std::string pdf_info_field(const fs::path &pdf, const std::string &key);

// qpdf --check's verdict: empty when clean, else its output.
std::string qpdf_problems(const fs::path &pdf);

}  // namespace fr
