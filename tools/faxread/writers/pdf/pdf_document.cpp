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
Object image_stream(QPDF &pdf, PageRows &page) {
    std::string coded;
    group4_code(page, [&](const uint8_t *bytes, size_t n) { coded.append(reinterpret_cast<const char *>(bytes), n); });
    const PageFacts &f = page.facts();
    Object image = pdf.newStream();
    image.replaceDict(dictionary({{"/Type", name("/XObject")},
                                  {"/Subtype", name("/Image")},
                                  {"/Width", integer(f.width)},
                                  {"/Height", integer(f.height)},
                                  {"/ColorSpace", name("/DeviceGray")},
                                  {"/BitsPerComponent", integer(1)}}));
    Object parms = dictionary({{"/K", integer(-1)}, {"/Columns", integer(f.width)}, {"/Rows", integer(f.height)}});
    image.replaceStreamData(coded, name("/CCITTFaxDecode"), parms);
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

    // Copies the layer's page in as a form XObject named /Text0 in resources
    // and returns the content that stretches it over the whole page.
    std::string place_text_layer(const std::string &layerPdf, PageSize size, Object resources) {
        QPDF layer;
        layer.setSuppressWarnings(true);
        layer.setImmediateCopyFrom(true);
        layer.processMemoryFile("text layer", layerPdf.data(), layerPdf.size());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(layer).getAllPages();
        if (pages.size() != 1) throw FaxError("the text layer is not one page");
        Box box = media_box_size(pages[0]);
        if (box.width <= 0 || box.height <= 0) throw FaxError("the text layer's page is empty");
        Object form = pdf.copyForeignObject(pages[0].getFormXObjectForPage());
        share_fonts(form);
        resources.replaceKey("/XObject", dictionary({{"/Im0", resources.getKey("/XObject").getKey("/Im0")},
                                                      {"/Text0", form}}));
        return "q " + number(size.width / box.width) + " 0 0 " + number(size.height / box.height) +
               " 0 0 cm /Text0 Do Q\n";
    }

    // Every layer brings the same glyphless font: the first page's copy serves all.
    void share_fonts(Object form) {
        Object formResources = form.getDict().getKey("/Resources");
        if (!formResources.isDictionary()) return;
        Object layerFonts = formResources.getKey("/Font");
        if (!layerFonts.isDictionary()) return;
        if (fonts.isInitialized() && fonts.getKeys() == layerFonts.getKeys()) formResources.replaceKey("/Font", fonts);
        else if (!fonts.isInitialized()) fonts = layerFonts;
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

void PdfDocument::add_page(PageRows &page, const PageResolution &resolution, const std::string &textLayer) {
    QPDF &pdf = parts_->pdf;
    PageSize size = page_size_points(page.facts(), resolution);
    Object resources = dictionary({{"/XObject", dictionary({{"/Im0", image_stream(pdf, page)}})}});
    std::string content = "q " + number(size.width) + " 0 0 " + number(size.height) + " 0 0 cm /Im0 Do Q\n";
    if (!textLayer.empty()) content += parts_->place_text_layer(textLayer, size, resources);
    Object media = Object::newArray({integer(0), integer(0), real(size.width), real(size.height)});
    Object dict = dictionary({{"/Type", name("/Page")},
                              {"/MediaBox", media},
                              {"/Resources", resources},
                              {"/Contents", pdf.newStream(content)}});
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(dict)), false);
}

void PdfDocument::write(std::FILE *file, const std::string &name) {
    try {
        QPDFWriter writer(parts_->pdf);
        writer.setOutputFile(name.c_str(), file, false);
        write_with(writer);
    } catch (const std::exception &e) {
        throw FaxError(name + ": cannot write the PDF: " + e.what());
    }
    if (std::fflush(file) != 0) throw FaxError(name + ": write failed");
}
