// Raw PBM: a 1 bit is black, the opposite of the module's rows.
#include <string>

#include "writers/out_stream.h"
#include "writers/writers.h"

void write_pbm(const std::string &path, const PageImage &page) {
    OutStream out(path);
    std::string head = "P4\n" + std::to_string(page.facts.width) + " " + std::to_string(page.facts.height) + "\n";
    out.write(head.data(), head.size());
    for (uint32_t y = 0; y < page.facts.height; ++y) {
        std::vector<uint8_t> row = packed_row(page, y, true);
        out.write(row.data(), row.size());
    }
    out.close();
}
