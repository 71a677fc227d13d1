// A PDF of fax pages written as they come: each page one Group 4 image at
// the page's own size, optionally with an invisible text layer over it.
// Only each object's place and each page's number are kept until the end.
// PDF/A-2b unless told otherwise: XMP naming it so, an sRGB output intent.
#pragma once

#include <stdint.h>

#include <cstdio>
#include <memory>
#include <string>

#include "source/page.h"
#include "source/page_resolution.h"
#include "source/page_rows.h"
#include "writers/pdf/pdf_metadata.h"

class PdfDocument {
public:
    // name: what error messages call the output.
    PdfDocument(std::FILE *file, const std::string &name, bool pdfa);
    ~PdfDocument();
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    // The document's Info and XMP metadata, written at the end; until then it has none.
    void describe(const PdfMetadata &metadata);
    // textLayer: a one-page PDF whose page is laid over the image, scaled to
    // cover it (what the recogniser's text-only renderer writes); empty for none.
    // A page with a turn gets /Rotate, and its layer (made upright) turned to match.
    void add_page(PageRows &page, const PageResolution &resolution, const std::string &textLayer = {});
    // The pages added from here on are an input of a merged document: the
    // outline gets an entry with this title for its first page.
    void begin_part(const std::string &title);
    // The page tree, catalogue, metadata and cross-references; the caller closes the file.
    void finish();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// A page's size in points at its resolution.
struct PageSize {
    double width, height;
};
PageSize page_size_points(const PageFacts &f, const PageResolution &r);
