#include "ocr/ocr_engine.h"

#include <leptonica/allheaders.h>
#if defined(_OPENMP)
#include <omp.h>
#endif
#include <tesseract/baseapi.h>
#include <tesseract/renderer.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "io/temp_files.h"
#include "ocr/pix.h"
#include "writers/square.h"
#include "writers/writers.h"

namespace {

std::vector<std::string> split_languages(const std::string &languages) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t plus = languages.find('+', start);
        out.push_back(languages.substr(start, plus - start));
        if (plus == std::string::npos) return out;
        start = plus + 1;
    }
}

std::string lower_case(const std::string &s) {
    std::string out;
    for (unsigned char c : s) out += char(std::tolower(c));
    return out;
}

// A language is a file name in the data folder: nothing that could leave it.
bool is_language_name(const std::string &l) {
    if (l.empty() || l.size() > 32) return false;
    for (unsigned char c : l)
        if (!std::isalnum(c) && c != '_') return false;
    return true;
}

// Tesseract's OpenMP threads spin against the -j workers and do not make one
// page faster here (2.7 s a page either way, three times the processor time):
// every parallel region runs on its caller's thread alone. The setting is
// the calling thread's, so each recognition makes it. (The Windows build's
// Tesseract has no OpenMP.)
void one_thread_per_engine() {
#if defined(_OPENMP)
    omp_set_max_active_levels(0);
#endif
}

// Tesseract keeps some settings in globals that every engine's start and end
// write (debug_file among them): the -j workers take turns at those.
std::mutex &engine_globals() {
    static std::mutex m;
    return m;
}

// Tesseract's own complaints and notes go nowhere: faxread says what matters.
void quiet(tesseract::TessBaseAPI &api) { api.SetVariable("debug_file", "/dev/null"); }

// Nor leptonica's (a skew search that ends at its edge, say). Its threshold
// is the process's, set once by the first engine, before any worker starts.
void quiet_leptonica() {
    static std::once_flag once;
    std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

// Tesseract starts when any one of several languages loads: every one asked
// for must be there.
std::string missing_languages(tesseract::TessBaseAPI &api, const std::string &languages, bool started) {
    std::vector<std::string> loaded;
    if (started) api.GetLoadedLanguagesAsVector(&loaded);
    std::string names, packages;
    for (const std::string &l : split_languages(languages)) {
        if (std::find(loaded.begin(), loaded.end(), l) != loaded.end()) continue;
        // Debian's data are named in lower case: no package would bring "ENG".
        std::string lower = lower_case(l);
        if (lower != l)
            return "no text recognition data for " + l + ": language names are lower case (" + lower + ")";
        names += (names.empty() ? "" : ", ") + l;
        packages += " " + language_package(l);
    }
    if (names.empty()) return "";
    return "no text recognition data for " + names + ": install" + packages;
}

// The renderer writes only to a file, named by its base and ".pdf": one per
// engine, registered so that an interrupt removes it too.
class LayerFile {
public:
    LayerFile() : base_(system_temp_name("text-layer")), path_(base_ + ".pdf") {
        std::FILE *f = create_temp_file(path_);
        if (!f) throw FaxError("cannot make a temporary file for text recognition: " + std::string(std::strerror(errno)));
        std::fclose(f);
    }
    ~LayerFile() { remove_temp_file(path_); }
    LayerFile(const LayerFile &) = delete;
    LayerFile &operator=(const LayerFile &) = delete;

    const std::string &base() const { return base_; }
    // What the renderer wrote last.
    std::string contents() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string base_, path_;
};

// A page turned by a few degrees shows its skew with confidence above this
// (leptonica's own default for deskewing).
constexpr float kLeastSkewConfidence = 3.0f;
constexpr float kLeastSkewDegrees = 0.1f;
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180;

std::string thousands(uint64_t n) {
    std::string s = std::to_string(n);
    for (int i = int(s.size()) - 3; i > 0; i -= 3) s.insert(size_t(i), ",");
    return s;
}

}  // namespace

std::string language_package(const std::string &language) {
    std::string name = "tesseract-ocr-";
    for (unsigned char c : language) name += c == '_' ? '-' : char(std::tolower(c));
    return name;
}

std::string recognition_refusal(const PageFacts &f) {
    uint64_t rows = uint64_t(f.height) * square_factor(f);
    if (f.width <= kWidestRecognisedPage && uint64_t(f.width) * rows <= kMostRecognisedPixels) return "";
    return std::to_string(f.width) + " x " + std::to_string(rows) +
           " pixels is larger than text recognition takes (at most " + std::to_string(kWidestRecognisedPage) +
           " pixels wide and " + thousands(kMostRecognisedPixels) + " pixels)";
}

namespace {

// Orientation detection has its own data (Debian's tesseract-ocr-osd) and
// engine, started only when pages are to be turned.
std::unique_ptr<tesseract::TessBaseAPI> start_orientation_engine() {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    std::lock_guard<std::mutex> turn(engine_globals());
    quiet(*api);
    if (api->Init(nullptr, "osd", tesseract::OEM_TESSERACT_ONLY) != 0)
        throw FaxError("no orientation detection data: install tesseract-ocr-osd");
    api->SetPageSegMode(tesseract::PSM_OSD_ONLY);
    return api;
}

}  // namespace

struct OcrEngine::Parts {
    tesseract::TessBaseAPI api;
    LayerFile layerFile;
    std::unique_ptr<tesseract::TessBaseAPI> orientation;

    ~Parts() {
        std::lock_guard<std::mutex> turn(engine_globals());
        if (orientation) orientation->End();
    }

    // Tesseract names the clockwise turn the page's text has been given; the
    // page stands upright after the opposite turn.
    void detect_turn(Pix *pix, PageAnalysis &a) {
        if (!orientation) orientation = start_orientation_engine();
        orientation->SetImage(pix);
        int degrees = 0;
        float confidence = 0, scriptConfidence = 0;
        const char *script = nullptr;
        bool found = orientation->DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
        orientation->Clear();
        if (!found) return;
        a.detectedTurn = uint32_t((360 - degrees % 360) % 360);
        a.turnConfidence = confidence;
    }

    RecognisedPage recognise(Pix *pix, int dpi, bool withLayer) {
        api.SetImage(pix);
        api.SetSourceResolution(dpi);
        if (api.Recognize(nullptr) != 0) throw FaxError("text recognition failed");
        RecognisedPage r;
        r.text = text();
        if (withLayer) r.textLayer = text_layer();
        api.Clear();
        return r;
    }

    std::string text() {
        std::unique_ptr<char[]> t(api.GetUTF8Text());
        return t ? std::string(t.get()) : std::string();
    }

    std::string text_layer() {
        {
            tesseract::TessPDFRenderer renderer(layerFile.base().c_str(), api.GetDatapath(), true);
            if (!renderer.happy() || !renderer.BeginDocument("") || !renderer.AddImage(&api) ||
                !renderer.EndDocument())
                throw FaxError("the text layer could not be made");
        }
        std::string pdf = layerFile.contents();
        if (pdf.empty()) throw FaxError("the text layer could not be made");
        return pdf;
    }
};

OcrEngine::OcrEngine(const std::string &languages) : parts_(std::make_unique<Parts>()) {
    for (const std::string &l : split_languages(languages))
        if (!is_language_name(l)) throw FaxError("'" + l + "' is not a language name (eng, deu, chi_sim, ...)");
    // Tesseract would take it, and read letters of every script into the text.
    for (const std::string &l : split_languages(languages))
        if (l == "osd") throw FaxError("'osd' is orientation data, not a language: --rotate-pages takes it");
    std::lock_guard<std::mutex> turn(engine_globals());
    one_thread_per_engine();
    quiet_leptonica();
    quiet(parts_->api);
    bool started = parts_->api.Init(nullptr, languages.c_str(), tesseract::OEM_DEFAULT) == 0;
    std::string missing = missing_languages(parts_->api, languages, started);
    if (!missing.empty()) throw FaxError(missing);
    if (!started) throw FaxError("text recognition cannot start for " + languages);
}

OcrEngine::~OcrEngine() {
    if (!parts_) return;
    parts_->orientation.reset();
    std::lock_guard<std::mutex> turn(engine_globals());
    parts_->api.End();
}

void OcrEngine::check_orientation_data() {
    if (!parts_->orientation) parts_->orientation = start_orientation_engine();
}

// The recogniser sees the page with square pixels: its skew and its lines
// are measured as on paper. A straightened page keeps every repeat-th row.
PageAnalysis OcrEngine::analyse(HeldPage &held, const AnalysisOptions &o) {
    one_thread_per_engine();
    PageAnalysis a;
    PageImage page = release_page(held, false);
    PageResolution resolution = page_resolution(page);
    uint32_t repeat = square_factor(page.facts);
    PixPtr pix = page_pix(page, repeat, resolution);
    if (o.deskew) {
        float degrees = 0, confidence = 0;
        if (pixFindSkew(pix.get(), &degrees, &confidence) == 0) a.skewDegrees = degrees;
        if (confidence >= kLeastSkewConfidence && std::fabs(degrees) >= kLeastSkewDegrees) {
            // Shears keep the page black and white, its size as it was.
            PixPtr straight(pixRotate(pix.get(), float(degrees * kRadiansPerDegree), L_ROTATE_SHEAR, L_BRING_IN_WHITE, 0, 0));
            if (!straight) throw FaxError("not enough memory to straighten the page");
            pix = std::move(straight);
            rows_from_pix(pix.get(), repeat, page);
            held = hold_page(std::move(page));
            a.straightened = true;
        }
    }
    if (o.rotate) {
        parts_->detect_turn(pix.get(), a);
        a.turned = a.detectedTurn != 0 && a.turnConfidence >= o.rotateThreshold;
        if (a.turned) held.shell.turn = a.detectedTurn;
    }
    if (!o.text) return a;
    if (a.turned) {
        pix.reset(pixRotateOrth(pix.get(), int(a.detectedTurn / 90)));
        if (!pix) throw FaxError("not enough memory to turn the page");
    }
    // A quarter-turned page's rows run across the paper's columns.
    bool quarter = a.turned && a.detectedTurn != 180;
    double dpi = quarter ? resolution.x : resolution.y * repeat;
    a.recognised = parts_->recognise(pix.get(), int(std::lround(dpi)), o.withLayer);
    return a;
}
