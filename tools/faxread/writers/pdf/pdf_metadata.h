// What a PDF's Info dictionary and XMP packet say about the fax it holds,
// from the text tags of its first page.
#pragma once

#include <string>

#include "source/page_metadata.h"

struct PdfMetadata {
    std::string title, subject, author, creator, keywords;
    // The fax's DateTime, which names no time zone, taken as UTC:
    std::string creationDate;  // PDF date, "D:YYYYMMDDHHmmSSZ"; empty when unknown
    std::string xmpDate;       // the same as XMP writes it, "YYYY-MM-DDTHH:mm:SSZ"
    std::string producer;
};

PdfMetadata pdf_metadata(const PageMetadata &page, const std::string &producer);
// The XMP packet with the same facts as the Info dictionary (the date as
// both creation and modification); pdfa: it names the file PDF/A-2b.
std::string xmp_packet(const PdfMetadata &m, bool pdfa);
// TIFF's ASCII tags are often Latin-1; PDF and XMP text wants UTF-8.
std::string as_utf8(const std::string &text);
