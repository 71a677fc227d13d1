// PDF through qpdf: one document per fax, a Group 4 image per page.
#include "writers/writers.h"

#if defined(FAXREAD_HAVE_PDF)
#include "pdf/pdf_document.h"

void write_pdf(const std::string &path, const std::vector<PageImage> &pages) {
    PdfDocument pdf(pdf_metadata({}, "faxread"));
    for (const PageImage &page : pages) pdf.add_page(page, page_resolution(page.facts, true));
    pdf.write(path);
}
#else
void write_pdf(const std::string &path, const std::vector<PageImage> &) {
    throw FaxError(path + ": " + format_unavailable_reason(Format::Pdf));
}
#endif
