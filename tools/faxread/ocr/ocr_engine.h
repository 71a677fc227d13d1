// Text recognition of fax pages with Tesseract: the page's words as text and
// as an invisible text layer (a one-page PDF from Tesseract's own renderer in
// its text-only mode). An engine serves one thread at a time.
#pragma once

#include <memory>
#include <string>

#include "source/page.h"
#include "source/page_resolution.h"

struct RecognisedPage {
    std::string text;       // UTF-8
    std::string textLayer;  // a PDF whose one page has the words where the image has them
};

class OcrEngine {
public:
    // languages: Tesseract's names, "+"-joined ("eng", "eng+deu"). FaxError
    // naming the packages to install when some are missing.
    explicit OcrEngine(const std::string &languages);
    ~OcrEngine();
    OcrEngine(const OcrEngine &) = delete;
    OcrEngine &operator=(const OcrEngine &) = delete;

    // The page fed at its resolution, its rows repeated where they stand
    // further apart than its columns. withLayer: make the text layer too.
    RecognisedPage recognise(const PageImage &page, const PageResolution &resolution, bool withLayer);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Whether recognise refuses the page for its size, known before its rows are gathered.
bool too_large_for_recognition(const PageFacts &f);

// "tesseract-ocr-chi-sim" for "chi_sim": Debian's package of a language's data.
std::string language_package(const std::string &language);
