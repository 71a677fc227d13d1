// Writes one hostile file for the tests that run faxread on it:
//   write_hostile_file NAME OUT    (--list names them all, --bounded those
//                                   whose cost the module bounds)
// For far-page-links it also writes OUT-pN.expected.pbm, each page's pixels.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/support/hostile_files.h"
#include "tests/support/mh_writer.h"

namespace {

void write_expected_pages(const std::string &out) {
    using namespace faxtest;
    for (int page = 0; page < kFarPages; ++page) {
        std::ofstream pbm(out + "-p" + std::to_string(page + 1) + ".expected.pbm", std::ios::binary);
        pbm << "P4\n" << kFarPageWidth << ' ' << kFarPageHeight << '\n';
        // The module gives 1 for white; PBM has 1 for black.
        std::vector<uint8_t> row = rendered_row(kFarPageWidth, far_page_runs(page), false);
        for (int r = 0; r < kFarPageHeight; ++r) pbm.write(reinterpret_cast<const char *>(row.data()), static_cast<std::streamsize>(row.size()));
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--list") == 0 || std::strcmp(argv[1], "--bounded") == 0)) {
        const bool all = std::strcmp(argv[1], "--list") == 0;
        for (const std::string &name : all ? faxtest::hostile_file_names() : faxtest::bounded_hostile_files())
            std::printf("%s\n", name.c_str());
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: write_hostile_file NAME OUT | --list | --bounded\n");
        return 2;
    }
    try {
        const std::string name = argv[1], out = argv[2];
        if (!faxtest::hostile_file(name).file.write(out)) {
            std::fprintf(stderr, "cannot write %s\n", out.c_str());
            return 1;
        }
        if (name == "far-page-links") write_expected_pages(out);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return 0;
}
