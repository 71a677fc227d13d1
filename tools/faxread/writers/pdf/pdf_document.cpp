#include "writers/pdf/pdf_document.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "writers/group4.h"

namespace {

// Object streams and a cross-reference stream; the same pages give the same bytes.
void write_with(QPDFWriter &writer) {
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setStreamDataMode(qpdf_s_compress);
    writer.setDeterministicID(true);
    writer.write();
}

using Object = QPDFObjectHandle;

constexpr double kPointsPerInch = 72;

std::string number(double v) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", v);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

Object real(double v) { return Object::newReal(number(v)); }

Object integer(long long v) { return Object::newInteger(v); }

Object name(const char *n) { return Object::newName(n); }

Object dictionary(const std::map<std::string, Object> &items) { return Object::newDictionary(items); }

void set_if_present(Object dict, const char *key, const std::string &utf8) {
    if (!utf8.empty()) dict.replaceKey(key, Object::newUnicodeString(utf8));
}

// /K -1 is Group 4; 0 before decoding is white, the default /BlackIs1 false.
Object image_stream(QPDF &pdf, const PageImage &page) {
    std::vector<uint8_t> coded = group4_code(page);
    const PageFacts &f = page.facts;
    Object image = pdf.newStream();
    image.replaceDict(dictionary({{"/Type", name("/XObject")},
                                  {"/Subtype", name("/Image")},
                                  {"/Width", integer(f.width)},
                                  {"/Height", integer(f.height)},
                                  {"/ColorSpace", name("/DeviceGray")},
                                  {"/BitsPerComponent", integer(1)}}));
    Object parms = dictionary({{"/K", integer(-1)}, {"/Columns", integer(f.width)}, {"/Rows", integer(f.height)}});
    image.replaceStreamData(std::string(coded.begin(), coded.end()), name("/CCITTFaxDecode"), parms);
    return image;
}

struct Box {
    double width, height;
};

Box media_box_size(QPDFPageObjectHelper &page) {
    Object box = page.getMediaBox();
    if (!box.isRectangle()) throw FaxError("the text layer has no page box");
    Object::Rectangle r = box.getArrayAsRectangle();
    return {r.urx - r.llx, r.ury - r.lly};
}

}  // namespace

struct PdfDocument::Parts {
    QPDF pdf;
    Object fonts;  // the first text layer's fonts, shared by every page's layer

    // The inputs of a merged document: each one's title and first page.
    std::vector<std::pair<std::string, size_t>> parts;

    // Copies the layer's page in as a form XObject named /Text0 in resources
    // and returns the content that stretches it over the whole page. The
    // layer of a turned page was made upright: it is turned back with it.
    std::string place_text_layer(const std::string &layerPdf, PageSize size, uint32_t turn, Object resources) {
        QPDF layer;
        layer.setSuppressWarnings(true);
        layer.setImmediateCopyFrom(true);
        layer.processMemoryFile("text layer", layerPdf.data(), layerPdf.size());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(layer).getAllPages();
        if (pages.size() != 1) throw FaxError("the text layer is not one page");
        Box box = media_box_size(pages[0]);
        if (box.width <= 0 || box.height <= 0) throw FaxError("the text layer's page is empty");
        Object form = copy_layer(pages[0].getFormXObjectForPage());
        resources.replaceKey("/XObject", dictionary({{"/Im0", resources.getKey("/XObject").getKey("/Im0")},
                                                      {"/Text0", form}}));
        return "q " + layer_matrix(size, box, turn) + " cm /Text0 Do Q\n";
    }

    // From the upright layer's box onto the page as stored, which /Rotate
    // turns clockwise by turn degrees when shown.
    static std::string layer_matrix(PageSize page, Box layer, uint32_t turn) {
        double w = page.width, h = page.height;
        std::vector<double> m;
        switch (turn) {
        case 90: m = {0, h / layer.width, -w / layer.height, 0, w, 0}; break;
        case 180: m = {-w / layer.width, 0, 0, -h / layer.height, w, h}; break;
        case 270: m = {0, -h / layer.width, w / layer.height, 0, 0, h}; break;
        default: m = {w / layer.width, 0, 0, h / layer.height, 0, 0}; break;
        }
        std::string text;
        for (double v : m) text += (text.empty() ? "" : " ") + number(v);
        return text;
    }

    // One outline entry for each input, opening its first page.
    void write_outline() {
        if (parts.empty()) return;
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        Object outlines = pdf.makeIndirectObject(dictionary({{"/Type", name("/Outlines")}}));
        std::vector<Object> items;
        for (const auto &[title, first] : parts) {
            if (first >= pages.size()) continue;
            Object dest = Object::newArray({pages[first].getObjectHandle(), name("/Fit")});
            items.push_back(pdf.makeIndirectObject(dictionary(
                {{"/Title", Object::newUnicodeString(title)}, {"/Parent", outlines}, {"/Dest", dest}})));
        }
        if (items.empty()) return;
        for (size_t i = 0; i + 1 < items.size(); ++i) {
            items[i].replaceKey("/Next", items[i + 1]);
            items[i + 1].replaceKey("/Prev", items[i]);
        }
        outlines.replaceKey("/First", items.front());
        outlines.replaceKey("/Last", items.back());
        outlines.replaceKey("/Count", integer(static_cast<long long>(items.size())));
        pdf.getRoot().replaceKey("/Outlines", outlines);
    }

    // Every layer brings the same glyphless font: the first page's copy
    // serves all, and the others' are never copied in (a long file would
    // hold one unreferenced copy a page until the document is written).
    Object copy_layer(Object form) {
        Object layerResources = form.getDict().getKey("/Resources");
        Object layerFonts = layerResources.isDictionary() ? layerResources.getKey("/Font") : Object::newNull();
        bool shared = fonts.isInitialized() && layerFonts.isDictionary() && fonts.getKeys() == layerFonts.getKeys();
        if (shared) layerResources.removeKey("/Font");
        Object copied = pdf.copyForeignObject(form);
        Object copiedResources = copied.getDict().getKey("/Resources");
        if (shared) copiedResources.replaceKey("/Font", fonts);
        else if (!fonts.isInitialized() && layerFonts.isDictionary()) fonts = copiedResources.getKey("/Font");
        return copied;
    }
};

// Readers round the page's size in pixels up (poppler) or to the nearest
// (ghostscript): a hair under the true size, at the six places written,
// gives both the page's own pixel count.
double points_for(uint32_t pixels, double dpi) {
    double exact = pixels * kPointsPerInch / dpi;
    return std::floor((exact - 1e-7) * 1e6) / 1e6;
}

PageSize page_size_points(const PageFacts &f, const PageResolution &r) {
    return {points_for(f.width, r.x), points_for(f.height, r.y)};
}

PdfDocument::PdfDocument() : parts_(std::make_unique<Parts>()) { parts_->pdf.emptyPDF(); }

void PdfDocument::describe(const PdfMetadata &m) {
    QPDF &pdf = parts_->pdf;
    Object info = pdf.makeIndirectObject(Object::newDictionary());
    set_if_present(info, "/Title", m.title);
    set_if_present(info, "/Subject", m.subject);
    set_if_present(info, "/Author", m.author);
    set_if_present(info, "/Creator", m.creator);
    set_if_present(info, "/Keywords", m.keywords);
    set_if_present(info, "/Producer", m.producer);
    if (!m.creationDate.empty()) info.replaceKey("/CreationDate", Object::newString(m.creationDate));
    pdf.getTrailer().replaceKey("/Info", info);
    Object xmp = pdf.newStream(xmp_packet(m));
    xmp.getDict().replaceKey("/Type", name("/Metadata"));
    xmp.getDict().replaceKey("/Subtype", name("/XML"));
    pdf.getRoot().replaceKey("/Metadata", xmp);
}

PdfDocument::~PdfDocument() = default;

void PdfDocument::add_page(const PageImage &page, const PageResolution &resolution, const std::string &textLayer) {
    QPDF &pdf = parts_->pdf;
    PageSize size = page_size_points(page.facts, resolution);
    Object resources = dictionary({{"/XObject", dictionary({{"/Im0", image_stream(pdf, page)}})}});
    std::string content = "q " + number(size.width) + " 0 0 " + number(size.height) + " 0 0 cm /Im0 Do Q\n";
    if (!textLayer.empty()) content += parts_->place_text_layer(textLayer, size, page.turn, resources);
    Object media = Object::newArray({integer(0), integer(0), real(size.width), real(size.height)});
    Object dict = dictionary({{"/Type", name("/Page")},
                              {"/MediaBox", media},
                              {"/Resources", resources},
                              {"/Contents", pdf.newStream(content)}});
    // The page shown upright, its pixels as they came.
    if (page.turn) dict.replaceKey("/Rotate", integer(page.turn));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(dict)), false);
}

void PdfDocument::begin_part(const std::string &title) {
    parts_->parts.emplace_back(as_utf8(title), QPDFPageDocumentHelper(parts_->pdf).getAllPages().size());
}

void PdfDocument::write(std::FILE *file, const std::string &name) {
    try {
        parts_->write_outline();
        QPDFWriter writer(parts_->pdf);
        writer.setOutputFile(name.c_str(), file, false);
        write_with(writer);
    } catch (const std::exception &e) {
        throw FaxError(name + ": cannot write the PDF: " + e.what());
    }
    if (std::fflush(file) != 0) throw FaxError(name + ": write failed");
}
