/*
 * Opens one input file, settles which decoder can read it, and gives out its pages' facts, coding
 * and rows. The constructor leaves either a module with libtiff beside it or libtiff alone, and
 * the later methods tell the second case by a null module_. For each page decode() first turns
 * away what is too large or has no decoder, then tries libtiff where the coding asks for it, and
 * falls back to the module where there is one. Warnings about a page go to the caller's callback,
 * those about the file into a list filled at opening.
 */
#include "source/page_source.h"

#include <filesystem>

#include "io/file_names.h"

namespace {

// A broken size must not ask for half a gigabyte: a fax page is well under one
// megabyte, the largest bilevel scans below a hundred.
constexpr uint64_t kLargestPage = uint64_t(256) << 20;

// The module's messages are kept where file_checks finds no clearer cause.
void check_before_opening(const std::string &path, const std::string &shown) {
    std::string cause = not_a_fax_file(path);
    if (cause.empty()) cause = first_directory_problem(path);
    if (!cause.empty()) throw FaxError(shown + ": " + cause);
}

}  // namespace

bool is_tiff_input(const std::string &path, bool faxOnly) { return !faxOnly && has_tiff_marker(path) && is_bilevel_tiff(path); }

bool taken_as_input(const std::string &path, bool faxOnly) { return meant_as_fax_file(path) || is_tiff_input(path, faxOnly); }

std::string another_kind(const std::string &path, bool faxOnly) {
    std::string cause = not_a_fax_file(path);
    // A cause alone is not enough: a file meant as a fax file, or a TIFF file this run accepts, is
    // still input, so its cause is dropped.
    return cause.empty() || taken_as_input(path, faxOnly) ? std::string() : cause;
}

PageSource::PageSource(const FaxApi &api, const std::string &path, const std::string &shown, SourceOptions options)
    : options_(options), shown_(shown) {
    std::error_code sizeError;
    // With an error code this call does not throw, so a file that cannot be measured goes on to
    // the checks below, which can name the cause.
    fileSize_ = std::filesystem::file_size(path_of(path), sizeError);
    if (is_tiff_input(path, options.faxOnly)) {
        tiff_ = true;
        read_through_libtiff(path, false, "a TIFF file");
        return;
    }
    check_before_opening(path, shown);
    ChainSurvey survey;
    try {
        module_ = std::make_unique<ModuleImage>(api, path, shown);
        survey = survey_chain(path, module_->page_count());
    } catch (const FaxError &) {
        // The module cannot allocate for strips it looks for outside the entry.
        survey = survey_chain(path, 1);
        if (!survey.pageWithStripArraysInside) throw;
    }
    uint32_t inside = survey.pageWithStripArraysInside;
    if (inside) {
        // The module may have opened the file without complaint. It is dropped all the same,
        // because a null module_ is what sends facts(), coding() and decode() to libtiff.
        module_.reset();
        read_through_libtiff(path, true, "page " + std::to_string(inside) +
                                             " stores its strip offsets inside their entries (two SHORT values), "
                                             "which the module does not read");
        fileWarnings_.push_back(shown + ": " + throughLibtiff_ + "; converted through libtiff, the toolkit cannot show it");
        return;
    }
    pageCount_ = module_->page_count();
    libtiff_ = std::make_unique<LibtiffPages>(path, pageCount_);
    chainEnd_ = survey.end;
    if (chainEnd_.kind == ChainEnd::Kind::Broken) fileWarnings_.push_back(shown + ": " + chainEnd_.message);
}

void PageSource::read_through_libtiff(const std::string &path, bool faxMarker, std::string why) {
    throughLibtiff_ = std::move(why);
    // There is no count from the module to pass on, so 0 goes in and the count is taken from
    // libtiff afterwards.
    libtiff_ = std::make_unique<LibtiffPages>(path, 0, faxMarker);
    pageCount_ = libtiff_->page_count();
    if (pageCount_ == 0) throw FaxError(shown_ + ": " + throughLibtiff_ + ", and libtiff finds no page in it");
}

ModuleImage &PageSource::module() {
    if (!module_) throw FaxError(shown_ + ": " + throughLibtiff_ + "; only libtiff reads it");
    return *module_;
}

const PageFacts &PageSource::facts(uint32_t page) {
    if (module_) return module_->facts(page);
    std::string why;
    // One page's facts are kept at a time, so asking for another page overwrites what an earlier
    // reference points to. factsPage_ starts at ~0u, which makes the first call read.
    if (page != factsPage_ && !libtiff_->facts(page, &facts_, &why)) throw FaxError(page_prefix(page) + why);
    factsPage_ = page;
    return facts_;
}

PageCoding PageSource::coding(uint32_t page) {
    PageCoding c = decide_coding(facts(page), options_.moduleOnly && module_);
    // Without a module a Modified Huffman page has to go to libtiff as well, or decode() would
    // reach for a null module_.
    if (!module_ && c.decoder == Decoder::Module) c.decoder = Decoder::Libtiff;
    return c;
}

std::string PageSource::page_prefix(uint32_t page) const { return shown() + ": page " + std::to_string(page + 1) + ": "; }

std::vector<uint32_t> PageSource::strips_past_end(uint32_t page) {
    return module_ ? module_->strips_past_end(page) : std::vector<uint32_t>{};
}

std::string PageSource::truncation_warning(uint32_t page) const {
    return page_prefix(page) + "the coded data runs past the end of the file (truncated file); the rest of the page is white";
}

PageMetadata PageSource::metadata(uint32_t page) {
    PageMetadata m;
    std::string why;
    // A read that fails may have filled some fields already, so the result is emptied.
    if (!libtiff_->metadata(page, &m, &why)) m = PageMetadata{};
    return m;
}

PageRows PageSource::decode(uint32_t page, ProgressInfo *progress, Warn warn, Use use) {
    PageMetadata metadata;
    if (options_.metadata) metadata = this->metadata(page);
    for (const std::string &cut : cut_tag_warnings(metadata)) warn(page_prefix(page) + cut + " in the output");
    const PageFacts &f = facts(page);
    // Multiplied in 64 bits: 2147483648 rows of 216 bytes would wrap to 0 in 32 bits and pass the
    // limit. The test comes before room is made for any row.
    uint64_t bytes = uint64_t(dib_stride(f.width)) * f.height;
    if (bytes > kLargestPage)
        throw FaxError(page_prefix(page) + std::to_string(f.width) + " x " + std::to_string(f.height) +
                       " pixels is more than faxread takes on");
    PageCoding coding = this->coding(page);
    if (coding.decoder == Decoder::None) throw FaxError(page_prefix(page) + coding.refusal);
    if (truncated(page) && use == Use::Convert) warn(truncation_warning(page));
    // The coding is decided again without moduleOnly, to learn whether the module would have been
    // chosen for this page anyway.
    if (options_.moduleOnly && module_ && decide_coding(f, false).decoder != Decoder::Module)
        warn(shown() + ": page " + std::to_string(page + 1) + " is " + coding.name +
                            "; decoded as Modified Huffman, as the toolkit would: not the page's image");
    std::string why;
    if (coding.decoder == Decoder::Libtiff) {
        // Either way libtiff's failure has to show before a row is handed out, since the module
        // can take over only from the first row. A small page is decoded whole for this, a large
        // one read to its end and then decoded again.
        if (bytes <= kWholePageBytes) {
            PageImage image;
            image.index = page;
            image.facts = f;
            // Copied, not moved: if libtiff fails, the module's rows below still need the
            // metadata.
            image.metadata = metadata;
            std::vector<std::string> damage;
            // A TIFF file's page has no other decoder: rows short are white.
            LibtiffPages::ShortStrips shortStrips =
                module_ ? LibtiffPages::ShortStrips::Fail : LibtiffPages::ShortStrips::KeepWhite;
            if (libtiff_->decode(page, image, &why, &damage, shortStrips)) {
                for (const std::string &d : damage)
                    warn(page_prefix(page) + "does not decode cleanly (libtiff: " + d + ")");
                return PageRows(std::move(image));
            }
        } else if (libtiff_->decodes_to_end(page, f, &why)) {
            return libtiff_->rows(page, f, std::move(metadata), page_prefix(page));
        }
        if (!module_) throw FaxError(page_prefix(page) + "libtiff cannot decode it (" + why + ")");
        warn(page_prefix(page) + "libtiff cannot decode its " + coding.name + " data (" + why +
                            "); decoded as Modified Huffman by the module instead");
    }
    PageRows rows = module_->rows(page, std::move(metadata), progress);
    if (use == Use::Convert) {
        // The module's damage report is complete only after the rows are read, so the warnings
        // wait until then. warn is captured by value, as the parameter is gone by that time.
        rows.when_read([this, page, warn] {
            for (const std::string &line : damage_lines(page, module_->damage(page))) warn(shown() + ": " + line);
        });
    }
    return rows;
}

PageDamage PageSource::damage(uint32_t page, const PageRows &rows) {
    if (!module_ || rows.decoded_by() != Decoder::Module) return {};
    return module_->damage(page);
}

// libtiff whole where it takes the page so, else row by row.
RowComparison PageSource::verify_against_libtiff(uint32_t page, PageRows &module) {
    const PageFacts &f = module.facts();
    RowComparison c;
    if (uint64_t(module.stride()) * f.height <= kWholePageBytes) {
        PageImage theirs;
        theirs.index = page;
        theirs.facts = f;
        if (!libtiff_->decode(page, theirs, &c.error)) {
            // Nothing is compared, but the module's damage report still needs every row decoded.
            module.read_through();
            return c;
        }
        PageRows rows(std::move(theirs));
        return compare_rows(module, rows);
    }
    // Trying the whole page first puts a failure in c.error before any row is compared.
    if (!libtiff_->decodes_to_end(page, f, &c.error)) {
        module.read_through();
        return c;
    }
    PageRows rows = libtiff_->rows(page, f, {}, page_prefix(page));
    return compare_rows(module, rows);
}

std::string missing_page_message(uint32_t page, uint32_t pageCount) {
    return "page " + std::to_string(page + 1) + " asked for; the file has " + std::to_string(pageCount) +
           (pageCount == 1 ? " page" : " pages");
}
