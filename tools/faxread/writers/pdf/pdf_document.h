// A PDF of fax pages through qpdf: each page one Group 4 image at the page's
// own size, optionally with an invisible text layer over it. Pages are added
// one at a time and only their coded data is kept until the document is written.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "source/page.h"
#include "source/page_rows.h"
#include "source/page_resolution.h"
#include "writers/pdf/pdf_metadata.h"

class PdfDocument {
public:
    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    // The document's Info and XMP metadata; until then it has none.
    void describe(const PdfMetadata &metadata);
    // textLayer: a one-page PDF whose page is laid over the image, scaled to
    // cover it (what the recogniser's text-only renderer writes); empty for none.
    void add_page(PageRows &page, const PageResolution &resolution, const std::string &textLayer = {});
    // Writes the document; name is what error messages call the output.
    void write(std::FILE *file, const std::string &name);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// A page's size in points at its resolution.
struct PageSize {
    double width, height;
};
PageSize page_size_points(const PageFacts &f, const PageResolution &r);
