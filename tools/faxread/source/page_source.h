// One input file's pages, each decoded by the decoder that suits its coding:
// the module for Modified Huffman pages, libtiff for the others, the module
// again (with a warning) where libtiff fails. Pages are taken one at a time.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "io/module_loader.h"
#include "source/coding.h"
#include "source/file_checks.h"
#include "source/libtiff_pages.h"
#include "source/module_image.h"
#include "source/page.h"
#include "source/page_rows.h"

struct SourceOptions {
    bool moduleOnly = false;  // every page through the module, as the toolkit shows it
    bool metadata = false;    // decoded pages carry their text tags
};

class PageSource {
public:
    // FaxError naming the cause when the file is no fax file the module opens.
    PageSource(const FaxApi &api, const std::string &path, const std::string &shown, SourceOptions options);

    uint32_t page_count() const { return module_.page_count(); }
    const std::string &shown() const { return module_.shown(); }
    // The page's facts (from 0); the page becomes current.
    const PageFacts &facts(uint32_t page) { return module_.select(page); }
    PageCoding coding(uint32_t page) { return decide_coding(facts(page), options_.moduleOnly); }
    // Whether the page's strips run past the end of the file.
    bool truncated(uint32_t page);
    // The page's text tags and Group 3 options as libtiff reads them; not
    // read (and no warning) where libtiff cannot, as in the Windows build.
    PageMetadata metadata(uint32_t page);
    // What decode warns of a truncated page.
    std::string truncation_warning(uint32_t page) const;
    // The page's rows as they are decoded; what the user should know about
    // it goes to warnings. The page stays current, and progress alive, until
    // its rows are read.
    PageRows decode(uint32_t page, ProgressInfo *progress, std::vector<std::string> *warnings);
    // What the file as a whole lost, such as pages behind a broken chain.
    const std::vector<std::string> &file_warnings() const { return fileWarnings_; }
    // How the chain goes on after the last page, walked once.
    const ChainEnd &chain_end() const { return chainEnd_; }
    ModuleImage &module() { return module_; }
    LibtiffPages &libtiff() { return libtiff_; }

private:
    std::string page_prefix(uint32_t page) const;

    SourceOptions options_;
    ModuleImage module_;
    LibtiffPages libtiff_;
    ChainEnd chainEnd_;
    std::vector<std::string> fileWarnings_;
};

// "page 9 asked for; the file has 3 pages" when the page (from 0) is not there.
std::string missing_page_message(uint32_t page, uint32_t pageCount);
