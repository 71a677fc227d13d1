// PDF as pages come: one document per output, a Group 4 image per page.
#include "writers/writers.h"

#include "io/version.h"
#include "writers/pdf/pdf_document.h"

namespace {

std::string producer() { return std::string("faxread ") + faxread_version(); }

class PdfWriter : public PageWriter {
public:
    PdfWriter(std::FILE *file, std::string shown, bool pdfa) : shown_(std::move(shown)), pdf_(file, shown_, pdfa) {}
    void add(PageRows &page) override { add_with_text(page, ""); }
    void add_with_text(PageRows &page, const std::string &textLayer) override {
        // A fax tags every page alike; the first one speaks for the document.
        if (!described_) pdf_.describe(pdf_metadata(page.metadata(), producer()));
        described_ = true;
        try {
            pdf_.add_page(page, page_resolution(page.facts()), textLayer);
        } catch (const std::exception &e) {
            throw FaxError(shown_ + ": page " + std::to_string(page.index() + 1) + ": " + e.what());
        }
    }
    void begin_part(const std::string &title) override { pdf_.begin_part(title); }
    void finish() override {
        if (!described_) pdf_.describe(pdf_metadata({}, producer()));
        try {
            pdf_.finish();
        } catch (const std::exception &e) {
            throw FaxError(shown_ + ": cannot write the PDF: " + e.what());
        }
    }

private:
    std::string shown_;
    PdfDocument pdf_;
    bool described_ = false;
};

}  // namespace

std::unique_ptr<PageWriter> open_pdf_writer(std::FILE *file, const std::string &shown, bool pdfa) {
    return std::make_unique<PdfWriter>(file, shown, pdfa);
}
