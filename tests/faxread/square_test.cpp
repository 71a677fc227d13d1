// faxread convert --square: each row written a whole number of times, and
// the written resolution saying so, in every format.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>

#include "io/dib_header.h"
#include "tests/faxread/harness.h"
#include "tests/support/libtiff_fax.h"

namespace {

using namespace fr;

// Builds one fax file with a page for each row of the table below, converts it with --square to
// one output format per test, and compares the result with the source. Pixels are checked by
// decoding the output against the source rows repeated, resolutions by reading the output's own
// header or tags. Table row, source page and output page are matched by index alone, so the pages
// must be built in table order.
struct SquareCase {
    const char *name;
    float xResolution, yResolution;
    uint16_t unit;       // TIFF's: 2 inch, 3 centimetre
    // The whole number nearest x / y, but at least 1: 204 / 98 is about 2.08 and gives 2, 200 / 67
    // is about 2.99 and gives 3, and 98 / 204 would round to 0.
    uint32_t factor;     // times each row is written
};

// Normal fax mode, fine mode (already square), a factor that is only nearly
// whole, metric units, and pixels taller than wide (left as they are).
const SquareCase kCases[] = {
    {"normal", 204, 98, 2, 2},  {"fine", 204, 196, 2, 1}, {"triple", 200, 67, 2, 3},
    {"metric", 80, 40, 3, 2},   {"tall", 98, 204, 2, 1},
};

Bitmap rows_repeated(const Bitmap &b, uint32_t factor) {
    Bitmap out(b.width, b.height * factor);
    // Integer division picks the source row: with factor 3, output rows 0 to 2 copy row 0, and row
    // 122 copies row 40, the last of 41.
    for (uint32_t y = 0; y < out.height; ++y) std::copy(b.row(y / factor), b.row(y / factor) + b.stride(), out.row(y));
    return out;
}

uint32_t be32(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t(b.at(at)) << 24 | uint32_t(b.at(at + 1)) << 16 | uint32_t(b.at(at + 2)) << 8 | b.at(at + 3);
}
uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    return b.at(at) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24;
}

// The pixels per metre a resolution in the case's unit stands for; the
// module's integer arithmetic comes within 2 of it.
double per_metre(double resolution, uint16_t unit) { return unit == 3 ? resolution * 100 : resolution / 0.0254; }

// x and y pixels per metre from a PNG's pHYs chunk, walked chunk by chunk.
std::pair<uint32_t, uint32_t> png_phys(const fs::path &png) {
    std::vector<uint8_t> b = read_bytes(png);
    // Starts after the 8-byte signature. Length, type and CRC take 12 bytes besides the data,
    // which begins 8 bytes into the chunk.
    for (size_t at = 8; at + 12 <= b.size(); at += 12 + be32(b, at))
        if (std::string(b.begin() + ptrdiff_t(at) + 4, b.begin() + ptrdiff_t(at) + 8) == "pHYs")
            return {be32(b, at + 8), be32(b, at + 12)};
    ADD_FAILURE() << png << " has no pHYs";
    return {0, 0};
}

class Square : public ::testing::Test {
protected:
    void SetUp() override {
        uint32_t seed = 20;
        for (const SquareCase &c : kCases) {
            FixturePage p{pattern(150 + seed, 41, seed++), c.xResolution, c.yResolution, c.unit};
            // The 41 rows fall into strips of 16, 16 and 9, so the repeating has to carry on over
            // strip ends and a short last strip.
            p.rowsPerStrip = 16;
            pages_.push_back(p);
        }
        write_fax(fax_, pages_);
    }

    void convert(const std::string &out) {
        Outcome r = faxread({"convert", fax_.string(), "--square", "-o", (dir_ / out).string()});
        // A failed ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop the test as well.
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    fs::path page_file(size_t i, const std::string &ext) const {
        return dir_ / ("sq-p" + std::to_string(i + 1) + ext);
    }

    ScratchDir dir_;
    fs::path fax_ = dir_ / "mixed.fax";
    std::vector<FixturePage> pages_;
};

TEST_F(Square, PngRowsRepeatedAndPhysSquare) {
    ASSERT_NO_FATAL_FAILURE(convert("sq.png"));
    for (size_t i = 0; i < pages_.size(); ++i) {
        const SquareCase &c = kCases[i];
        EXPECT_TRUE(netpbm_decode(page_file(i, ".png")).at(0) == rows_repeated(pages_[i].pixels, c.factor)) << c.name;
        auto [x, y] = png_phys(page_file(i, ".png"));
        EXPECT_NEAR(x, per_metre(c.xResolution, c.unit), 2) << c.name;
        // The tolerance grows with the factor, since an error made before multiplying is
        // multiplied too. For 98 per inch doubled, 196 / 0.0254 is about 7717, give or take 4.
        EXPECT_NEAR(y, per_metre(c.yResolution * c.factor, c.unit), 2 * c.factor) << c.name;
    }
}

TEST_F(Square, BmpHeaderStatesTheRepeatedRows) {
    ASSERT_NO_FATAL_FAILURE(convert("sq.bmp"));
    for (size_t i = 0; i < pages_.size(); ++i) {
        const SquareCase &c = kCases[i];
        fs::path bmp = page_file(i, ".bmp");
        EXPECT_TRUE(netpbm_decode(bmp).at(0) == rows_repeated(pages_[i].pixels, c.factor)) << c.name;
        std::vector<uint8_t> b = read_bytes(bmp);
        // One-bit rows are padded to 4 bytes: a width of 170 needs 6 words, or 24 bytes.
        uint32_t height = 41 * c.factor, stride = (pages_[i].pixels.width + 31) / 32 * 4;
        DibInfoHeader h;
        ASSERT_TRUE(read_dib_info(b.data() + 14, b.size() - 14, &h)) << c.name;
        // A negative height, which marks a top-down bitmap, would become a huge number in the cast
        // and fail here.
        EXPECT_EQ(uint32_t(h.biHeight), height) << c.name;
        EXPECT_EQ(h.biSizeImage, stride * height) << c.name;
        EXPECT_EQ(le32(b, 2), b.size()) << c.name;
        EXPECT_NEAR(h.biYPelsPerMeter, per_metre(c.yResolution * c.factor, c.unit), 2 * c.factor) << c.name;
    }
}

TEST_F(Square, PbmRowsRepeated) {
    ASSERT_NO_FATAL_FAILURE(convert("sq.pbm"));
    for (size_t i = 0; i < pages_.size(); ++i)
        EXPECT_TRUE(netpbm_decode(page_file(i, ".pbm")).at(0) == rows_repeated(pages_[i].pixels, kCases[i].factor))
            << kCases[i].name;
}

TEST_F(Square, TiffResolutionTagsSayTheNewRowDistance) {
    ASSERT_NO_FATAL_FAILURE(convert("sq.tiff"));
    std::vector<Bitmap> decoded = libtiff_pages(dir_ / "sq.tiff");
    ASSERT_EQ(decoded.size(), pages_.size());
    faxtest::TiffPtr t(TIFFOpen((dir_ / "sq.tiff").c_str(), "r"));
    ASSERT_TRUE(t);
    for (uint16_t i = 0; i < pages_.size(); ++i) {
        const SquareCase &c = kCases[i];
        EXPECT_TRUE(decoded[i] == rows_repeated(pages_[i].pixels, c.factor)) << c.name;
        ASSERT_TRUE(TIFFSetDirectory(t.get(), i));
        // TIFFGetField leaves its argument alone when the tag is absent, so a missing tag shows as
        // 0, which no case expects.
        float x = 0, y = 0;
        uint16_t unit = 0;
        TIFFGetField(t.get(), TIFFTAG_XRESOLUTION, &x);
        TIFFGetField(t.get(), TIFFTAG_YRESOLUTION, &y);
        TIFFGetField(t.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
        EXPECT_FLOAT_EQ(x, c.xResolution) << c.name;
        EXPECT_FLOAT_EQ(y, c.yResolution * float(c.factor)) << c.name;
        EXPECT_EQ(unit, c.unit) << c.name;
    }
}

}  // namespace
