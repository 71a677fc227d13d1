// One input file's pages, each decoded by the decoder that suits its coding:
// the module for Modified Huffman pages, libtiff for the others, the module
// again (with a warning) where libtiff fails. Pages are taken one at a time.
// Files the module does not read go through libtiff alone: bilevel TIFF
// files, and fax files whose strip arrays lie inside their entries.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/module_loader.h"
#include "source/coding.h"
#include "source/file_checks.h"
#include "source/libtiff_pages.h"
#include "source/module_image.h"
#include "source/page.h"
#include "source/page_rows.h"
#include "source/row_comparison.h"

struct SourceOptions {
    bool moduleOnly = false;  // every page through the module, as the toolkit shows it
    bool metadata = false;    // decoded pages carry their text tags
    bool faxOnly = false;     // TIFF files are refused, as the toolkit refuses them
};

// Whether a file is one a run takes: a fax file (damaged or not), or a
// bilevel TIFF file unless faxOnly.
bool taken_as_input(const std::string &path, bool faxOnly);
// Empty when it is one; else the cause that makes it a file of another kind
// ("a PDF file"), which a walk of a tree skips.
std::string another_kind(const std::string &path, bool faxOnly);
// Whether it is such a TIFF file.
bool is_tiff_input(const std::string &path, bool faxOnly);

class PageSource {
public:
    // FaxError naming the cause when the file is no fax file the module opens.
    PageSource(const FaxApi &api, const std::string &path, const std::string &shown, SourceOptions options);

    uint32_t page_count() const { return pageCount_; }
    const std::string &shown() const { return shown_; }
    uint64_t file_size() const { return fileSize_; }
    bool is_tiff() const { return tiff_; }
    // Why the module does not read the file, which libtiff alone reads;
    // empty when the module reads it.
    const std::string &through_libtiff() const { return throughLibtiff_; }
    // Each call names its page (from 0).
    const PageFacts &facts(uint32_t page);
    PageCoding coding(uint32_t page);
    // The page's strips (from 0) whose data runs past the end of the file.
    std::vector<uint32_t> strips_past_end(uint32_t page);
    bool truncated(uint32_t page) { return !strips_past_end(page).empty(); }
    // The page's coded strips exactly as stored, to take in one piece where
    // the module holds them; FaxError when the file cuts them or the module
    // does not read the file.
    void raw_strips(uint32_t page, const std::function<void(const uint8_t *, size_t)> &take) {
        module().raw_strips(page, take);
    }
    // The page's text tags and Group 3 options as libtiff reads them; not
    // read (and no warning) where libtiff cannot, as in the Windows build.
    PageMetadata metadata(uint32_t page);
    // The page's rows as they are decoded; what the user should know about
    // it goes to warn, some of it only as the last row is read (the rows the
    // module could not decode cleanly): warn, and the source, live as long
    // as the rows. No other page may be asked for, and progress stays alive,
    // until its rows are read. An audit, which reports a truncated page and
    // its damaged rows as problems of their own, is warned of neither.
    using Warn = std::function<void(const std::string &)>;
    enum class Use { Convert, Audit };
    PageRows decode(uint32_t page, ProgressInfo *progress, Warn warn, Use use = Use::Convert);
    PageRows decode(uint32_t page, ProgressInfo *progress, std::vector<std::string> *warnings, Use use = Use::Convert) {
        return decode(page, progress, [warnings](const std::string &w) { warnings->push_back(w); }, use);
    }
    // The module's report of the page once its rows are read (empty for
    // pages that libtiff decoded).
    PageDamage damage(uint32_t page, const PageRows &rows);
    // What the file as a whole lost, such as pages behind a broken chain.
    const std::vector<std::string> &file_warnings() const { return fileWarnings_; }
    // How the chain goes on after the last page, walked once.
    const ChainEnd &chain_end() const { return chainEnd_; }
    // The module's rows of the page (as decode gave them, none read yet)
    // against libtiff's, band by band; every row is read either way.
    RowComparison verify_against_libtiff(uint32_t page, PageRows &module);

private:
    std::string page_prefix(uint32_t page) const;
    // What decode warns of a truncated page.
    std::string truncation_warning(uint32_t page) const;
    ModuleImage &module();
    void read_through_libtiff(const std::string &path, bool faxMarker, std::string why);

    SourceOptions options_;
    std::string shown_;
    uint64_t fileSize_ = 0;
    bool tiff_ = false;
    std::string throughLibtiff_;
    std::unique_ptr<ModuleImage> module_;  // null when libtiff alone reads the file
    std::unique_ptr<LibtiffPages> libtiff_;
    uint32_t pageCount_ = 0;
    uint32_t factsPage_ = ~0u;  // the page facts_ holds, read through libtiff
    PageFacts facts_;
    ChainEnd chainEnd_;
    std::vector<std::string> fileWarnings_;
};

// "page 9 asked for; the file has 3 pages" when the page (from 0) is not there.
std::string missing_page_message(uint32_t page, uint32_t pageCount);
