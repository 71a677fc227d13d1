// The commands of faxread. Each returns the process's exit code.
#pragma once

#include <string>
#include <vector>

#include "io/module_loader.h"
#include "run/inputs.h"
#include "run/output_guard.h"
#include "run/output_names.h"
#include "run/page_list.h"
#include "source/page_source.h"
#include "writers/writers.h"

enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

enum class Verbosity { Quiet, Normal, Verbose };

struct InfoOptions {
    std::vector<std::string> files;  // "-" for standard input
    bool json = false;
    SourceOptions source;
};

struct ConvertOptions {
    InputOptions inputs;
    OutputTarget target;
    PageList pages;
    unsigned jobs = 0;  // 0: one per available core
    bool square = false;  // rows repeated until the pixels are square
    WriterOptions writer;
    bool ocr = false;     // recognise the text: a layer in a PDF, a .txt beside other formats
    std::string ocrLanguages = "eng";
    bool rotatePages = false;      // pages found sideways or upside down turned upright
    // The least confidence that turns a page: every turned page of the test
    // pages showed 4.7 or more (text pages 13 to 31), blank and noise pages 0.
    double rotateThreshold = 4.0;
    bool deskew = false;           // pages turned by a few degrees straightened (their pixels change)
    std::string sidecar;           // with --ocr: the recognised text's file; empty for the default
    bool merge = false;            // every input into the one output, in the order given
    SourceOptions source;
    Existing existing = Existing::Replace;
    bool skipExisting = false;  // files whose outputs are all there are left as they are
    std::string report;         // the manifest's path; empty for none
    bool strict = false;        // a warning fails the run
    Verbosity verbosity = Verbosity::Normal;
};

struct CheckOptions {
    InputOptions inputs;
    unsigned jobs = 0;    // 0: as many as there are cores
    bool verify = false;  // the module's rows against libtiff's on Modified Huffman pages
    bool toolkit = false; // pages the toolkit cannot show are problems, not notes
    bool faxOnly = false; // TIFF files are not taken
    bool json = false;
};

struct RawOptions {
    std::string file;
    std::string out;  // "-" for standard output
    int page = 1;
};

int run_info(const FaxApi &api, const InfoOptions &o);
int run_convert(const FaxApi &api, const ConvertOptions &o);
int run_raw(const FaxApi &api, const RawOptions &o);
int run_check(const FaxApi &api, const CheckOptions &o);
