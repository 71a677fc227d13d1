// What faxread makes of a page's facts: its coding and decoder, its
// resolution in dots per inch, the square factor, and row comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "source/coding.h"
#include "source/page_resolution.h"
#include "source/row_comparison.h"
#include "tests/faxread/page_bands.h"
#include "writers/square.h"

namespace {

// The coding fields and resolutionTagged keep their defaults; tests that depend on the tags set
// that flag themselves.
PageFacts facts(uint32_t width, Rational x, Rational y, uint32_t unit) {
    PageFacts f;
    f.width = width;
    f.height = 10;
    f.xResolution = x;
    f.yResolution = y;
    f.resolutionUnit = unit;
    return f;
}

TEST(DecideCoding, SendsModifiedHuffmanToTheModuleAndTheRestToLibtiff) {
    // For compression 3, bit 0 of t4Options marks two-dimensional coding and bit 2 the fill bits,
    // so 0 and 4 both go to the module and 1 to libtiff. With moduleOnly the module gets every
    // coding here, even compression 7, which is refused without it.
    const struct {
        uint32_t compression, t4Options;
        bool moduleOnly;
        const char *name;
        Decoder decoder;
    } cases[] = {
        {3, 0, false, "Group 3 1-D", Decoder::Module},
        {3, 4, false, "Group 3 1-D", Decoder::Module},  // fill bits are no second dimension
        {3, 1, false, "Group 3 2-D", Decoder::Libtiff},
        {4, 0, false, "Group 4", Decoder::Libtiff},
        {2, 0, false, "CCITT RLE", Decoder::Libtiff},
        {1, 0, false, "none", Decoder::Libtiff},
        {5, 0, false, "LZW", Decoder::Libtiff},
        {32773, 0, false, "PackBits", Decoder::Libtiff},
        {4, 0, true, "Group 4", Decoder::Module},
        {7, 0, true, "compression 7", Decoder::Module},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PageFacts f;
        f.compression = c.compression;
        f.t4Options = c.t4Options;
        PageCoding coding = decide_coding(f, c.moduleOnly);
        EXPECT_EQ(coding.name, c.name);
        EXPECT_EQ(coding.decoder, c.decoder);
        // A refusal text and Decoder::None go together. No case in this table is refused, so each
        // text must be empty.
        EXPECT_EQ(coding.refusal.empty(), coding.decoder != Decoder::None);
    }
}

TEST(DecideCoding, RefusesCodingsNoDecoderTakesSayingWhy) {
    PageFacts f;
    f.compression = 7;  // JPEG: libtiff's, but no fax coding
    PageCoding c = decide_coding(f, false);
    EXPECT_EQ(c.name, "compression 7");
    EXPECT_EQ(c.decoder, Decoder::None);
    // Only the start of the message is fixed; the reason after it may be reworded freely.
    EXPECT_EQ(c.refusal.rfind("compression 7 coding, which ", 0), 0u) << c.refusal;
}

TEST(PageResolution, ReadsTheUnitAndAssumesWhereThePageSaysNothing) {
    // Per-centimetre values are multiplied by 2.54, so 80 becomes 203.2. Without a unit only the
    // ratio is used: 2 to 1 at width 1728 keeps 204 across and gives 102 down. A zero numerator or
    // denominator on one axis discards both values. The fallback is then 204 x 196 at the fax
    // widths 1728, 2048 and 2432, and 72 x 72 at other widths.
    const struct {
        const char *name;
        PageFacts facts;
        bool tagged;
        double x, y;
        bool assumed;
    } cases[] = {
        {"inch", facts(1728, {204, 1}, {196, 1}, 2), true, 204, 196, false},
        {"centimetre", facts(1728, {80, 1}, {77, 1}, 3), true, 80 * 2.54, 77 * 2.54, false},
        {"rational", facts(1728, {408, 2}, {98, 1}, 2), true, 204, 98, false},
        {"no unit: the aspect at the fax width's scale", facts(1728, {2, 1}, {1, 1}, 1), true, 204, 102, true},
        {"no unit, no fax width", facts(100, {1, 1}, {1, 1}, 1), true, 72, 72, true},
        {"no tags, fax width", facts(2048, {204, 1}, {196, 1}, 2), false, 204, 196, true},
        {"no tags, other width: not the module's 300", facts(640, {300, 1}, {300, 1}, 2), false, 72, 72, true},
        {"zero", facts(2432, {0, 1}, {196, 1}, 2), true, 204, 196, true},
        {"zero denominator", facts(640, {204, 0}, {196, 1}, 2), true, 72, 72, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PageFacts f = c.facts;
        f.resolutionTagged = c.tagged;
        PageResolution r = page_resolution(f);
        EXPECT_DOUBLE_EQ(r.x, c.x);
        EXPECT_DOUBLE_EQ(r.y, c.y);
        EXPECT_EQ(r.assumed, c.assumed);
    }
    // Decimals are printed only as far as needed, so 203.2 has no trailing zero.
    EXPECT_EQ(resolution_dpi_text(PageResolution{203.2, 97.79, false}), "203.2 x 97.79 dpi");
}

TEST(SquareFactor, IsTheNearestWholeRatioOfWideToTallPixels) {
    // The ratio x over y is rounded: 200/130 is 1.54 and gives 2, 200/140 is 1.43 and gives 1. It
    // does not fall below 1 when the pixels are taller than wide, an unusable resolution also
    // gives 1, and a huge ratio stops at 65535.
    const struct {
        Rational x, y;
        uint32_t factor;
    } cases[] = {
        {{204, 1}, {98, 1}, 2},   {{204, 1}, {196, 1}, 1}, {{200, 1}, {67, 1}, 3},   {{200, 1}, {130, 1}, 2},
        {{200, 1}, {140, 1}, 1},  {{98, 1}, {204, 1}, 1},  {{0, 1}, {98, 1}, 1},     {{204, 1}, {0, 1}, 1},
        {{204, 0}, {98, 1}, 1},   {{4000000000u, 1}, {1, 1}, 65535},
    };
    for (const auto &c : cases) {
        PageFacts f = facts(1728, c.x, c.y, 2);
        EXPECT_EQ(square_factor(f), c.factor) << c.x.numerator << "/" << c.x.denominator << " over " << c.y.numerator;
    }
}

TEST(SameRow, ComparesTheWidthsPixelsOnlyAndTheirInverse) {
    // a and b differ only in the very last bit, 0xA5 against 0xA4, so width 23 leaves the
    // difference out and width 24 includes it.
    const uint8_t a[] = {0xF0, 0x0F, 0xA5}, b[] = {0xF0, 0x0F, 0xA4}, inverse[] = {0x0F, 0xF0, 0x5A};
    EXPECT_TRUE(same_row(a, b, 23, false));  // the last bit is padding
    EXPECT_FALSE(same_row(a, b, 24, false));
    EXPECT_TRUE(same_row(a, inverse, 24, true));
    EXPECT_FALSE(same_row(a, a, 24, true));
    // With no pixels to compare, rows are equal whatever their bytes.
    EXPECT_TRUE(same_row(a, b, 0, false));
}

PageImage rows_of(const std::vector<uint8_t> &topDown) {
    PageImage p;
    p.facts.width = 8;
    p.facts.height = uint32_t(topDown.size());
    p.stride = 4;
    // Rows are stored bottom row first, so the list is walked backwards. Each row is one byte of
    // eight pixels and three bytes of padding, which makes up the stride of 4.
    for (size_t y = topDown.size(); y-- > 0;) p.rows.insert(p.rows.end(), {topDown[y], 0, 0, 0});
    return p;
}

// Bands of two rows against bands of three: the rows meet across band ends.
RowComparison compare(const std::vector<uint8_t> &module, const std::vector<uint8_t> &other) {
    // Two and three share no band end before row 6, so the comparison has to keep its own place in
    // each side.
    PageRows a = in_bands(rows_of(module), 2), b = in_bands(rows_of(other), 3);
    return compare_rows(a, b);
}

TEST(CompareRows, NamesDifferingRowsAsRangesAndTellsANegative) {
    // Rows count from 1 and a range includes both its ends: rows 2 and 3 join into one range and
    // row 6 stands alone, three differing rows in two ranges.
    RowComparison c = compare({1, 2, 3, 4, 5, 6}, {1, 9, 9, 4, 5, 9});
    ASSERT_EQ(c.differingRows.size(), 2u);
    EXPECT_EQ(c.differingRows[0].first, 2u);
    EXPECT_EQ(c.differingRows[0].last, 3u);
    EXPECT_EQ(c.differingRows[1].first, 6u);
    EXPECT_EQ(c.differingRows[1].last, 6u);
    EXPECT_EQ(c.differingRowCount, 3u);
    EXPECT_FALSE(c.inverted);
    // Each row is the exact complement of its partner. The rows still count as differing, and
    // inverted tells that the whole page is a negative.
    RowComparison negative = compare({0x00, 0xFF, 0x0F}, {0xFF, 0x00, 0xF0});
    EXPECT_EQ(negative.differingRowCount, 3u);
    EXPECT_TRUE(negative.inverted);
    EXPECT_EQ(compare({7, 7}, {7, 7}).differingRowCount, 0u);
    // A page held whole and one handed out a row at a time must compare alike; only the last row
    // differs.
    PageRows whole(rows_of({1, 2, 3})), banded = in_bands(rows_of({1, 2, 4}), 1);
    EXPECT_EQ(compare_rows(whole, banded).differingRowCount, 1u);
}

}  // namespace
