// Text recognition of fax pages with Tesseract: the page's words as text and
// as an invisible text layer (a one-page PDF from Tesseract's own renderer in
// its text-only mode). An engine serves one thread at a time.
#pragma once

#include <memory>
#include <string>

#include "ocr/held_page.h"
#include "source/page.h"
#include "source/page_resolution.h"

struct RecognisedPage {
    std::string text;       // UTF-8
    std::string textLayer;  // a PDF whose one page has the words where the image has them
};

// What is asked of the recogniser for a page.
struct AnalysisOptions {
    bool text = false;       // recognise the words
    bool withLayer = false;  // and make the text layer
    bool rotate = false;     // find which way up the page stands
    double rotateThreshold = 0;  // the least confidence that turns a page
    bool deskew = false;     // straighten a page turned by a few degrees
};

// What the recogniser found and did.
struct PageAnalysis {
    RecognisedPage recognised;
    // With rotate: the clockwise turn that stands the page upright as
    // detected, Tesseract's confidence in it, and whether it was taken.
    uint32_t detectedTurn = 0;
    double turnConfidence = 0;
    bool turned = false;
    // With deskew: the skew found, in degrees, and whether it was straightened.
    double skewDegrees = 0;
    bool straightened = false;
};

// The largest page recognised: A3's fax line at 400 dpi (4864 pixels) and
// as many pixels as 4864 x 6912 (17.28 inches of it), its rows counted as
// the recogniser sees them, repeated where the pixels are not square.
constexpr uint32_t kWidestRecognisedPage = 4864;
constexpr uint64_t kMostRecognisedPixels = uint64_t(4864) * 6912;

class OcrEngine {
public:
    // languages: Tesseract's names, "+"-joined ("eng", "eng+deu"). FaxError
    // naming the packages to install when some are missing.
    explicit OcrEngine(const std::string &languages);
    ~OcrEngine();
    OcrEngine(const OcrEngine &) = delete;
    OcrEngine &operator=(const OcrEngine &) = delete;

    // FaxError naming the package when orientation detection has no data.
    void check_orientation_data();
    // The held page (one that recognition_refusal takes) straightened,
    // turned and recognised as options ask, fed at its resolution with its
    // rows repeated where they stand further apart than its columns; a
    // straightened page is held anew, a turned one has its turn set.
    PageAnalysis analyse(HeldPage &page, const AnalysisOptions &options);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Empty when the page is within what the recogniser takes, else why not:
// asked before the page is gathered whole for it.
std::string recognition_refusal(const PageFacts &f);

// "tesseract-ocr-chi-sim" for "chi_sim": Debian's package of a language's data.
std::string language_package(const std::string &language);
