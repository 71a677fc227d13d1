// Raw PBM: a 1 bit is black, the opposite of the module's rows.
#include <string>

#include "writers/writers.h"

namespace {

// The pages follow one another in the file, each with a P4 header of its own, so a fax of several
// pages makes a PBM of several images.
class PbmWriter : public PageWriter {
public:
    PbmWriter(std::FILE *file, std::string shown) : file_(file), shown_(std::move(shown)) {}
    void add(PageRows &page) override {
        const PageFacts &f = page.facts();
        std::string head = "P4\n" + std::to_string(f.width) + " " + std::to_string(f.height) + "\n";
        write_or_fail(file_, shown_, head.data(), head.size());
        // PBM pads a row to whole bytes: 1728 pixels take 216, 1729 take 217.
        size_t bytes = (f.width + 7) / 8;
        for_each_packed_row(page, true, [&](const uint8_t *row) { write_or_fail(file_, shown_, row, bytes); });
    }

private:
    std::FILE *file_;
    std::string shown_;
};

}  // namespace

std::unique_ptr<PageWriter> open_pbm_writer(std::FILE *file, const std::string &shown) {
    return std::make_unique<PbmWriter>(file, shown);
}
