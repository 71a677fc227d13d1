// faxread's file windows against what the file holds: random moves, reads
// and writes of the sizes a TIFF writer and the module make (directories
// written before their values, links mended behind, reads past the end, a
// window's worth at once), each checked against a plain copy of the bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "tests/faxread/harness.h"
#include "io/file_window.h"

namespace {

using namespace fr;

struct FileHandle {
    std::FILE *f;
    explicit FileHandle(const fs::path &p, const char *mode) : f(std::fopen(p.c_str(), mode)) {}
    ~FileHandle() {
        if (f) std::fclose(f);
    }
};

// Picks one of four size ranges with equal chance. The result is never 0, and small sizes turn up
// in every range.
size_t random_size(std::mt19937 &rng) {
    switch (rng() % 4) {
    case 0: return rng() % 8 + 1;
    case 1: return rng() % 400 + 1;
    case 2: return rng() % 4000 + 1;
    default: return rng() % 70000 + 1;  // past a window
    }
}

std::vector<uint8_t> random_bytes(std::mt19937 &rng, size_t n) {
    std::vector<uint8_t> b(n);
    for (uint8_t &c : b) c = uint8_t(rng());
    return b;
}

// Where the next move goes: near the end mostly, as writers go.
uint64_t random_position(std::mt19937 &rng, uint64_t end) {
    switch (rng() % 4) {
    case 0: return end;
    // A write that starts here leaves a gap of up to 299 bytes after the old end, which the model
    // expects to read as zeros.
    case 1: return end + rng() % 300;  // room left for a directory
    // The guard keeps the unsigned subtraction from wrapping round: with end at 301 the lowest
    // result is 2.
    case 2: return end > 300 ? end - rng() % 300 : 0;
    default: return end ? rng() % end : 0;
    }
}

TEST(WriteWindow, HoldsWhatAFileWrittenDirectlyWouldHold) {
    ScratchDir dir;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        // Seeding with the loop's number makes a failure repeatable: the traced seed and step lead
        // back to the same moves.
        std::mt19937 rng(seed);
        fs::path path = dir / ("w" + std::to_string(seed));
        std::vector<uint8_t> model;
        {
            // The handle lives in an inner block so that the file is closed, and stdio's own
            // buffer written out, before the bytes on disk are compared with the model.
            FileHandle file(path, "w+b");
            ASSERT_TRUE(file.f);
            WriteWindow w(file.f);
            for (int step = 0; step < 2000; ++step) {
                uint64_t at = random_position(rng, model.size());
                w.seek(at);
                size_t n = random_size(rng);
                if (rng() % 3 == 0) {
                    std::vector<uint8_t> got(n, 0xEE);
                    int64_t read = w.read(got.data(), n);
                    // Reads stop at the end: with 1000 bytes held, 400 asked for at 900 give 100,
                    // and any read at 1000 or later gives 0.
                    size_t expected = at >= model.size() ? 0 : std::min<size_t>(n, model.size() - size_t(at));
                    ASSERT_EQ(read, int64_t(expected)) << "step " << step;
                    ASSERT_TRUE(std::equal(got.begin(), got.begin() + ptrdiff_t(expected), model.begin() + ptrdiff_t(at)))
                        << "step " << step;
                    // The position moves by the bytes delivered, not those asked for, so a read
                    // past the end leaves it where the seek put it.
                    ASSERT_EQ(w.position(), at + expected);
                } else {
                    std::vector<uint8_t> bytes = random_bytes(rng, n);
                    ASSERT_TRUE(w.write(bytes.data(), n));
                    // Growing with zeros models the gap: 50 bytes written at 1200 into 1000 make
                    // 1250, with 1000 to 1199 zero.
                    if (at + n > model.size()) model.resize(size_t(at + n), 0);
                    std::copy(bytes.begin(), bytes.end(), model.begin() + ptrdiff_t(at));
                    ASSERT_EQ(w.position(), at + n);
                }
                // Checked after reads too, since seeking past the end and reading there must not
                // make the file longer.
                ASSERT_EQ(w.size(), model.size()) << "step " << step;
            }
            ASSERT_TRUE(w.flush());
        }
        EXPECT_EQ(read_bytes(path), model);
    }
}

TEST(FileWindow, ReadsWhatTheFileHolds) {
    ScratchDir dir;
    std::mt19937 rng(7);
    fs::path path = dir / "r";
    std::vector<uint8_t> bytes = random_bytes(rng, 300000);
    write_bytes(path, bytes);
    FileHandle file(path, "rb");
    ASSERT_TRUE(file.f);
    FileWindow w(file.f);
    EXPECT_EQ(w.size(), int64_t(bytes.size()));
    for (int step = 0; step < 20000; ++step) {
        // About a third of the moves go back to the first 8 bytes; the others land anywhere up to
        // 999 bytes past the end.
        uint64_t at = rng() % 3 == 0 ? rng() % 8 : rng() % (bytes.size() + 1000);
        size_t n = random_size(rng);
        w.seek(at);
        std::vector<uint8_t> got(n, 0xEE);
        size_t expected = at >= bytes.size() ? 0 : std::min<size_t>(n, bytes.size() - size_t(at));
        ASSERT_EQ(w.read(got.data(), n), int64_t(expected)) << "step " << step;
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + ptrdiff_t(expected), bytes.begin() + ptrdiff_t(at)))
            << "step " << step;
        ASSERT_EQ(w.position(), at + expected);
    }
}

}  // namespace
