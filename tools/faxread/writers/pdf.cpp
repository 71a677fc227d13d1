// PDF through qpdf: one document per fax, a Group 4 image per page.
#include "writers/writers.h"

#include "pdf/pdf_document.h"
#include "version.h"

namespace {

// Gathers pages in one PdfDocument, and the output file is first touched in finish(), which writes
// the whole document. The document is described once, before its first page goes in. In a build
// without PDF support the opener throws the reason instead.
std::string producer() { return std::string("faxread ") + faxread_version(); }

class PdfWriter : public PageWriter {
public:
    PdfWriter(std::FILE *file, std::string shown) : file_(file), shown_(std::move(shown)) {}
    void add(const PageImage &page) override { add_with_text(page, ""); }
    void add_with_text(const PageImage &page, const std::string &textLayer) override {
        // A fax tags every page alike; the first one speaks for the document.
        if (!described_) pdf_.describe(pdf_metadata(page.metadata, producer()));
        described_ = true;
        // Whatever add_page throws is rethrown as a FaxError naming the output and the page; index
        // counts from 0, so index 4 is reported as page 5.
        try {
            pdf_.add_page(page, page_resolution(page), textLayer);
        } catch (const std::exception &e) {
            throw FaxError(shown_ + ": page " + std::to_string(page.index + 1) + ": " + e.what());
        }
    }
    void finish() override {
        // With no page added, the document is still described, from empty metadata.
        if (!described_) pdf_.describe(pdf_metadata({}, producer()));
        pdf_.write(file_, shown_);
    }

private:
    std::FILE *file_;
    std::string shown_;
    PdfDocument pdf_;
    bool described_ = false;
};

}  // namespace

std::unique_ptr<PageWriter> open_pdf_writer(std::FILE *file, const std::string &shown) {
    return std::make_unique<PdfWriter>(file, shown);
}
