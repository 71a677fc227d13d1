// PDF through qpdf: one document per fax, a Group 4 image per page.
#include "writers/writers.h"

#if defined(FAXREAD_HAVE_PDF)
#include "pdf/pdf_document.h"

namespace {

class PdfWriter : public PageWriter {
public:
    PdfWriter(std::FILE *file, std::string shown)
        : file_(file), shown_(std::move(shown)), pdf_(pdf_metadata({}, "faxread")) {}
    void add(const PageImage &page) override { pdf_.add_page(page, page_resolution(page.facts, true)); }
    void add_with_text(const PageImage &page, const std::string &textLayer) override {
        pdf_.add_page(page, page_resolution(page.facts, true), textLayer);
    }
    void finish() override { pdf_.write(file_, shown_); }

private:
    std::FILE *file_;
    std::string shown_;
    PdfDocument pdf_;
};

}  // namespace

std::unique_ptr<PageWriter> open_pdf_writer(std::FILE *file, const std::string &shown) {
    return std::make_unique<PdfWriter>(file, shown);
}
#else
std::unique_ptr<PageWriter> open_pdf_writer(std::FILE *, const std::string &shown) {
    throw FaxError(shown + ": " + format_unavailable_reason(Format::Pdf));
}
#endif
