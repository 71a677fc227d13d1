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

#include "output/temp_files.h"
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

// A language is a file name in the data folder: nothing that could leave it.
bool is_language_name(const std::string &l) {
    if (l.empty() || l.size() > 32) return false;
    for (unsigned char c : l)
        if (!std::isalnum(c) && c != '_') return false;
    return true;
}

// Tesseract's OpenMP threads spin against the -j workers and do not make one
// page faster here (2.7 s a page either way, three times the processor time):
// every parallel region runs on its caller's thread alone.
// (The Windows build's Tesseract has no OpenMP.)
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

// The recogniser's copy of a page, rows repeated, stays within what a page may take.
constexpr uint64_t kLargestRecognisedPage = uint64_t(256) << 20;

// Tesseract starts when any one of several languages loads: every one asked
// for must be there.
std::string missing_languages(tesseract::TessBaseAPI &api, const std::string &languages, bool started) {
    std::vector<std::string> loaded;
    if (started) api.GetLoadedLanguagesAsVector(&loaded);
    std::string names, packages;
    for (const std::string &l : split_languages(languages)) {
        if (std::find(loaded.begin(), loaded.end(), l) != loaded.end()) continue;
        names += (names.empty() ? "" : ", ") + l;
        packages += " " + language_package(l);
    }
    if (names.empty()) return "";
    return "no text recognition data for " + names + ": install" + packages;
}

struct PixDeleter {
    void operator()(Pix *p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// Leptonica's 1 is black, as in the packed rows.
PixPtr page_pix(const PageImage &page, uint32_t repeat, const PageResolution &r) {
    const PageFacts &f = page.facts;
    PixPtr pix(pixCreate(int(f.width), int(f.height * repeat), 1));
    if (!pix) throw FaxError("not enough memory for text recognition");
    l_uint32 *data = pixGetData(pix.get());
    int wpl = pixGetWpl(pix.get());
    RowPacker rows(page, true);
    for (uint32_t y = 0; y < f.height; ++y) {
        const uint8_t *packed = rows.row(y);
        for (uint32_t k = 0; k < repeat; ++k) {
            l_uint32 *line = data + (size_t(y) * repeat + k) * size_t(wpl);
            for (size_t i = 0; i < rows.bytes(); ++i) SET_DATA_BYTE(line, int(i), packed[i]);
        }
    }
    pixSetResolution(pix.get(), int(std::lround(r.x)), int(std::lround(r.y * repeat)));
    return pix;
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

}  // namespace

std::string language_package(const std::string &language) {
    std::string name = "tesseract-ocr-";
    for (unsigned char c : language) name += c == '_' ? '-' : char(std::tolower(c));
    return name;
}

struct OcrEngine::Parts {
    tesseract::TessBaseAPI api;
    LayerFile layerFile;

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
    std::lock_guard<std::mutex> turn(engine_globals());
    one_thread_per_engine();
    quiet(parts_->api);
    bool started = parts_->api.Init(nullptr, languages.c_str(), tesseract::OEM_DEFAULT) == 0;
    std::string missing = missing_languages(parts_->api, languages, started);
    if (!missing.empty()) throw FaxError(missing);
    if (!started) throw FaxError("text recognition cannot start for " + languages);
}

OcrEngine::~OcrEngine() {
    std::lock_guard<std::mutex> turn(engine_globals());
    if (parts_) parts_->api.End();
}

RecognisedPage OcrEngine::recognise(const PageImage &page, const PageResolution &resolution, bool withLayer) {
    uint32_t repeat = square_factor(page.facts);
    if (uint64_t(page.stride) * page.facts.height * repeat > kLargestRecognisedPage)
        throw FaxError("the page is too large for text recognition");
    PixPtr pix = page_pix(page, repeat, resolution);
    tesseract::TessBaseAPI &api = parts_->api;
    api.SetImage(pix.get());
    api.SetSourceResolution(int(std::lround(resolution.y * repeat)));
    if (api.Recognize(nullptr) != 0) throw FaxError("text recognition failed");
    RecognisedPage r;
    r.text = parts_->text();
    if (withLayer) r.textLayer = parts_->text_layer();
    api.Clear();
    return r;
}
