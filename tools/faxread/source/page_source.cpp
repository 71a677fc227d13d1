#include "source/page_source.h"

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

PageSource::PageSource(const FaxApi &api, const std::string &path, const std::string &shown, SourceOptions options)
    : options_(options), module_((check_before_opening(path, shown), api), path, shown), libtiff_(path, module_.page_count()),
      chainEnd_(chain_end_after(path, module_.page_count())) {
    if (chainEnd_.kind == ChainEnd::Kind::Broken) fileWarnings_.push_back(shown + ": " + chainEnd_.message);
}

std::string PageSource::page_prefix(uint32_t page) const { return shown() + ": page " + std::to_string(page + 1) + ": "; }

bool PageSource::truncated(uint32_t page) {
    facts(page);
    return !module_.strips_past_end().empty();
}

std::string PageSource::truncation_warning(uint32_t page) const {
    return page_prefix(page) + "the coded data runs past the end of the file (truncated file); the rest of the page is white";
}

PageMetadata PageSource::metadata(uint32_t page) {
    PageMetadata m;
    std::string why;
    if (!libtiff_.metadata(page, &m, &why)) m = PageMetadata{};
    return m;
}

PageImage PageSource::decode(uint32_t page, ProgressInfo *progress, std::vector<std::string> *warnings) {
    PageImage image;
    image.index = page;
    if (options_.metadata) image.metadata = metadata(page);
    image.facts = facts(page);
    const PageFacts &f = image.facts;
    if (uint64_t(dib_stride(f.width)) * f.height > kLargestPage)
        throw FaxError(page_prefix(page) + std::to_string(f.width) + " x " + std::to_string(f.height) +
                       " pixels is more than faxread takes on");
    PageCoding coding = decide_coding(f, options_.moduleOnly);
    if (coding.decoder == Decoder::None) throw FaxError(page_prefix(page) + coding.refusal);
    if (truncated(page)) warnings->push_back(truncation_warning(page));
    if (options_.moduleOnly && decide_coding(f, false).decoder != Decoder::Module)
        warnings->push_back(shown() + ": page " + std::to_string(page + 1) + " is " + coding.name +
                            "; decoded as Modified Huffman, as the toolkit would: not the page's image");
    std::string why;
    if (coding.decoder == Decoder::Libtiff) {
        std::vector<std::string> damage;
        if (libtiff_.decode(page, image, &why, &damage)) {
            for (const std::string &d : damage)
                warnings->push_back(page_prefix(page) + "does not decode cleanly (libtiff: " + d + ")");
            return image;
        }
        warnings->push_back(page_prefix(page) + "libtiff cannot decode its " + coding.name + " data (" + why +
                            "); decoded as Modified Huffman by the module instead");
    }
    module_.decode_into(image, progress);
    return image;
}

std::string missing_page_message(uint32_t page, uint32_t pageCount) {
    return "page " + std::to_string(page + 1) + " asked for; the file has " + std::to_string(pageCount) +
           (pageCount == 1 ? " page" : " pages");
}
