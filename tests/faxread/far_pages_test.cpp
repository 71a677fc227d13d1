// Page links and strips past 2 GiB and near 4 GiB, in a sparse file: faxread's
// host routines reach them with 64-bit file positions.
#include <gtest/gtest.h>

#include "tests/faxread/harness.h"
#include "tests/support/hostile_files.h"

namespace {

using namespace fr;

// Builds the expected page from its run lengths alone, so the decoder is checked against pixels it
// had no part in making. Every row is the same, since each black run is painted down the full
// height.
Bitmap far_page_pixels(int page) {
    Bitmap b(faxtest::kFarPageWidth, faxtest::kFarPageHeight);
    bool black = false;
    uint32_t x = 0;
    for (int run : faxtest::far_page_runs(page)) {
        // The test of `black` sits in the loop condition, so a white run paints nothing and only
        // moves x on.
        for (uint32_t y = 0; black && y < b.height; ++y) b.paint_black(y, x, uint32_t(run));
        x += uint32_t(run);
        black = !black;
    }
    return b;
}

TEST(FarPages, EveryPageIsFoundAndDecoded) {
    ScratchDir dir;
    fs::path fax = dir / "far.fax";
    ASSERT_TRUE(faxtest::far_page_links().file.write(fax.string()));
    // The bound is 4096 bytes short of 4 GiB, well beyond what a signed 32-bit position can hold.
    ASSERT_GT(fs::file_size(fax), 0xFFFFF000u);

    Outcome info = faxread({"info", fax.string()});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find(": fax file, 3 pages\n"), std::string::npos) << info.out;

    Outcome convert = faxread({"convert", fax.string(), "--all", "-o", (dir / "far.pbm").string()});
    ASSERT_EQ(convert.exitCode, 0) << convert.err;
    for (int page = 0; page < faxtest::kFarPages; ++page) {
        SCOPED_TRACE(page + 1);
        // Output names count pages from 1, the loop from 0: page 0 is read from far-p1.pbm.
        std::vector<Bitmap> decoded = netpbm_decode(dir / ("far-p" + std::to_string(page + 1) + ".pbm"));
        ASSERT_EQ(decoded.size(), 1u);
        EXPECT_TRUE(decoded[0] == far_page_pixels(page));
    }
}

}  // namespace
