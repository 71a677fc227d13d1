/*
 * Runs command-line PDF tools through the shell and turns what they leave, a PBM file or printed
 * text, into values the tests can compare. Both renderers draw into a ScratchDir local to the
 * call, so the bitmap is decoded before they return. The text readers go line by line: a pdfimages
 * row that does not parse throws, while pdfinfo lines of another shape are passed over. A nonzero
 * exit throws, except in qpdf_problems, where it is the result.
 */
#include "tests/faxread/pdf_readers.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace fr {

namespace {

// %g drops trailing zeros, so 204.0 is passed as "204" and 203.2 as "203.2".
std::string dpi(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Exactly one image is required, which also keeps images[0] in range when the decoder finds none.
Bitmap only_image(const fs::path &pbm, const std::string &tool) {
    std::vector<Bitmap> images = netpbm_decode(pbm);
    if (images.size() != 1) throw std::runtime_error(tool + " gave " + std::to_string(images.size()) + " images");
    return images[0];
}

Outcome checked(const std::string &command, const std::string &tool) {
    Outcome r = shell(command);
    if (r.exitCode != 0) throw std::runtime_error(tool + " failed: " + r.err);
    return r;
}

}  // namespace

Bitmap poppler_render(const fs::path &pdf, int page, double xDpi, double yDpi) {
    ScratchDir tmp;
    std::string n = std::to_string(page);
    checked("pdftoppm -mono -rx " + dpi(xDpi) + " -ry " + dpi(yDpi) + " -f " + n + " -l " + n + " -singlefile " +
                quoted(pdf.string()) + " " + quoted((tmp / "page").string()),
            "pdftoppm");
    return only_image(tmp / "page.pbm", "pdftoppm");
}

Bitmap ghostscript_render(const fs::path &pdf, int page, double xDpi, double yDpi) {
    ScratchDir tmp;
    std::string n = std::to_string(page);
    fs::path out = tmp / "page.pbm";
    checked("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r" + dpi(xDpi) + "x" + dpi(yDpi) +
                " -dFirstPage=" + n + " -dLastPage=" + n + " -sOutputFile=" + quoted(out.string()) + " " +
                quoted(pdf.string()),
            "ghostscript");
    return only_image(out, "ghostscript");
}

std::vector<PdfImage> pdf_images(const fs::path &pdf) {
    Outcome r = checked("pdfimages -list " + quoted(pdf.string()), "pdfimages");
    std::istringstream lines(r.out);
    std::string line;
    std::vector<PdfImage> images;
    int skip = 2;  // the heading and its rule
    while (std::getline(lines, line)) {
        if (skip > 0) {
            --skip;
            continue;
        }
        std::istringstream f(line);
        PdfImage i;
        int num = 0, comp = 0;
        std::string color, interp, object, generation;
        f >> i.page >> num >> i.type >> i.width >> i.height >> color >> comp >> i.bitsPerComponent >> i.encoding >>
            interp >> object >> generation >> i.xPpi >> i.yPpi;
        // A missing column, or text where a number belongs, fails the stream; anything after yPpi
        // is ignored.
        if (!f) throw std::runtime_error("pdfimages line not understood: " + line);
        images.push_back(i);
    }
    return images;
}

std::vector<PointSize> pdf_page_sizes(const fs::path &pdf) {
    Outcome r = checked("pdfinfo -f 1 -l 100000 " + quoted(pdf.string()), "pdfinfo");
    std::istringstream lines(r.out);
    std::string line;
    std::vector<PointSize> sizes;
    while (std::getline(lines, line)) {
        PointSize s;
        int page = 0;
        // A space in the format matches any run of blanks, so "Page    1 size: 609.882 x 841.959
        // pts" fills all three, while "Pages: 6" stops at %d.
        if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &page, &s.width, &s.height) == 3) sizes.push_back(s);
    }
    return sizes;
}

std::string pdf_info_field(const fs::path &pdf, const std::string &key) {
    Outcome r = checked("pdfinfo -isodates -enc UTF-8 " + quoted(pdf.string()), "pdfinfo");
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        // The colon is compared too, so a key does not match a longer one that begins with it. A
        // blank value and a missing key both give "".
        if (line.compare(0, key.size() + 1, key + ":") != 0) continue;
        size_t start = line.find_first_not_of(' ', key.size() + 1);
        return start == std::string::npos ? "" : line.substr(start);
    }
    return "";
}

std::string qpdf_problems(const fs::path &pdf) {
    Outcome r = shell("qpdf --check " + quoted(pdf.string()));
    return r.exitCode == 0 ? "" : r.out + r.err;
}

}  // namespace fr
