// Replays a fuzz target's inputs without the fuzzer: every file named, and
// every file in the folders named, in name order. A finding aborts.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Feeds each input file to the fuzz entry point it is linked with, one after the other in this
// process. main handles its arguments in order, so inputs before a nonexistent path have already
// run when it stops with 2.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> inputs_of(const fs::path &p) {
    std::vector<fs::path> files;
    if (fs::is_directory(p)) {
        for (const auto &e : fs::recursive_directory_iterator(p))
            if (e.is_regular_file()) files.push_back(e.path());
        // Directory iteration has no fixed order; sorting makes runs repeatable.
        std::sort(files.begin(), files.end());
    } else {
        files.push_back(p);
    }
    return files;
}

}  // namespace

int main(int argc, char **argv) {
    size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        if (!fs::exists(argv[i])) {
            std::fprintf(stderr, "replay: no %s\n", argv[i]);
            return 2;
        }
        for (const fs::path &f : inputs_of(argv[i])) {
            std::ifstream in(f, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Printed before the call, so that after an abort the last such line names the input
            // that caused it.
            std::fprintf(stderr, "replay: %s\n", f.string().c_str());
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++replayed;
        }
    }
    std::printf("replayed %zu inputs\n", replayed);
    // Replaying nothing counts as failure, so an empty folder cannot pass.
    return replayed ? 0 : 2;
}
