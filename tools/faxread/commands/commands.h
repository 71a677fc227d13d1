// The commands of faxread. Each returns the process's exit code.
#pragma once

#include <string>
#include <vector>

#include "module_loader.h"
#include "source/page_source.h"
#include "writers/writers.h"

enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

struct InfoOptions {
    std::vector<std::string> files;
    bool json = false;
    SourceOptions source;
};

struct ConvertOptions {
    std::vector<std::string> files;
    std::string out;
    Format format = Format::Png;
    int page = 0;  // from 1; 0: every page
    unsigned jobs = 1;
    bool square = false;  // rows repeated until the pixels are square
    bool ocr = false;     // recognise the text: a layer in a PDF, a .txt beside other formats
    std::string ocrLanguages = "eng";
    SourceOptions source;
};

struct CheckOptions {
    std::vector<std::string> files;
    bool verify = false;  // the module's rows against libtiff's on Modified Huffman pages
    bool json = false;
};

struct RawOptions {
    std::string file;
    std::string out;
    int page = 1;
};

int run_info(const FaxApi &api, const InfoOptions &o);
int run_convert(const FaxApi &api, const ConvertOptions &o);
int run_raw(const FaxApi &api, const RawOptions &o);
int run_check(const FaxApi &api, const CheckOptions &o);
