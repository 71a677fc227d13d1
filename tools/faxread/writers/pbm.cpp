// Raw PBM: a 1 bit is black, the opposite of the module's rows.
#include <string>

#include "writers/writers.h"

namespace {

// Writes each added page as a P4 header with its width and height, followed by its rows, to a file
// the caller opened and closes.
class PbmWriter : public PageWriter {
public:
    PbmWriter(std::FILE *file, std::string shown) : file_(file), shown_(std::move(shown)) {}
    void add(const PageImage &page) override {
        std::string head = "P4\n" + std::to_string(page.facts.width) + " " + std::to_string(page.facts.height) + "\n";
        write_or_fail(file_, shown_, head.data(), head.size());
        // Bits past the width come out 0; a page 10 pixels wide takes 2 bytes a row.
        RowPacker rows(page, true);
        for (uint32_t y = 0; y < page.facts.height; ++y) write_or_fail(file_, shown_, rows.row(y), rows.bytes());
    }

private:
    std::FILE *file_;
    std::string shown_;
};

}  // namespace

std::unique_ptr<PageWriter> open_pbm_writer(std::FILE *file, const std::string &shown) {
    return std::make_unique<PbmWriter>(file, shown);
}
