// The names of an input's outputs: -o's file, or the input's place mirrored
// under the output folder with the format's extension; pages of a file of
// several in a one-page format get "-pN", N zero-padded to the page
// count's width (-p01 ... -p12), however many of them are asked for, but
// for the one page of a run whose -o names its one output exactly.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "run/inputs.h"
#include "writers/writers.h"

struct OutputTarget {
    std::string file;    // -o FILE, "-" for standard output
    std::string folder;  // -d DIR
    Format format = Format::Png;
};

struct PlannedOutput {
    std::string path;
    std::vector<uint32_t> pages;  // from 0, in the order written
};

// "-", or a path that leads to a FIFO, a device or a socket: one stream,
// never the first of a family of files.
bool names_a_stream(const std::string &path);
// Whether the name has a page's shape, "-pN" before its extension.
bool shaped_like_a_page(const std::string &path);
// The name by which two outputs are one file: on Windows, whose file names
// take no case, the name in capitals with one separator; elsewhere the name.
std::string output_identity(const std::string &path);
// The name before any page number.
std::string output_base(const OutputTarget &t, const Input &in);
// named: the base is -o's, the one output's exact name when there is one.
std::vector<PlannedOutput> plan_outputs(const std::string &base, Format f, uint32_t pageCount,
                                        const std::vector<uint32_t> &pages, bool named);
