// PDF as pages come: one document per output, a Group 4 image per page.
#include "writers/writers.h"

#include "io/version.h"
#include "writers/pdf/pdf_document.h"

namespace {

std::string producer() { return std::string("faxread ") + faxread_version(); }

// The error's words after the output's name, which the file's own write
// errors begin with: the name is said once.
std::string after_name(const std::string &what, const std::string &shown) {
    std::string prefix = shown + ": ";
    return what.compare(0, prefix.size(), prefix) == 0 ? what.substr(prefix.size()) : what;
}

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
            throw FaxError(shown_ + ": page " + std::to_string(page.index() + 1) + ": " + after_name(e.what(), shown_));
        }
    }
    void begin_part(const std::string &title) override { pdf_.begin_part(title); }
    void finish() override {
        if (!described_) pdf_.describe(pdf_metadata({}, producer()));
        try {
            pdf_.finish();
        } catch (const std::exception &e) {
            std::string why = after_name(e.what(), shown_);
            throw FaxError(shown_ + ": " + (why.rfind("cannot write", 0) == 0 ? why : "cannot write the PDF: " + why));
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
