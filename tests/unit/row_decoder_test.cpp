// The Modified Huffman row decoder, on rows written code word by code word.
#include <gtest/gtest.h>

#include <limits.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Fax/decode/bit_reader.h"
#include "Fax/decode/row_decoder.h"
#include "Fax/decode/row_words.h"
#include "tests/support/host_context.h"
#include "tests/support/mh_writer.h"

namespace {

using faxtest::BitWriter;
using faxtest::Colour;
using faxtest::lsb_first;
using faxtest::rendered_row;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kGuard = 0x5A;
constexpr size_t kGuardBytes = 4;

// A page of the given width, decoded row by row.
class RowSource : public faxtest::HostContext {
public:
    RowSource(Bytes file, int width, uint32_t photometric = 0, uint32_t fillOrder = 1, int32_t bufSize = 4096)
        : HostContext(std::move(file), bufSize, fillOrder) {
        ctx->tiff.width = static_cast<uint32_t>(width);
        ctx->tiff.photometric = photometric;
    }

    // The next row; fails the test when the decoder writes past the row.
    Bytes row() {
        size_t n = (ctx->tiff.width + 7) / 8;
        Bytes area(n + kGuardBytes, kGuard);
        EXPECT_EQ(fax::decode_row(*ctx, area.data()), RC_OK);
        ++ctx->row;
        for (size_t i = n; i < area.size(); ++i) EXPECT_EQ(area[i], kGuard) << "written past the row, byte " << i;
        area.resize(n);
        return area;
    }
    std::vector<Bytes> rows(int count) {
        std::vector<Bytes> out;
        for (int i = 0; i < count; ++i) out.push_back(row());
        return out;
    }
};

Bytes all(int width, uint8_t value) { return Bytes(static_cast<size_t>((width + 7) / 8), value); }

// Each variant of the row words this build holds, forced for one test.
class EachRowWords : public ::testing::TestWithParam<fax::RowWords> {
protected:
    void SetUp() override {
        if (!fax::runs_here(GetParam())) GTEST_SKIP() << "the processor lacks this variant's instructions";
        fax::force_row_words(GetParam());
    }
    void TearDown() override { fax::force_row_words(fax::best_row_words()); }
};

std::string row_words_name(const ::testing::TestParamInfo<fax::RowWords> &info) {
    switch (info.param) {
        case fax::RowWords::Portable: return "Portable";
        case fax::RowWords::Target: return "Target";
        case fax::RowWords::TargetMultiply: return "TargetMultiply";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(RowWords, EachRowWords, ::testing::ValuesIn(fax::kBuiltRowWords), row_words_name);

TEST(RowDecoder, RowOfFourRunsInEachPhotometric) {
    Bytes data = BitWriter().row({10, 5, 20, 29}).bytes();
    struct Case {
        uint32_t photometric;
        Bytes expected;
        uint32_t photometricAfter;
    };
    const Case cases[] = {
        {0, {0xFF, 0xC1, 0xFF, 0xFF, 0xE0, 0x00, 0x00, 0x00}, 0},
        {1, {0xFF, 0xC1, 0xFF, 0xFF, 0xE0, 0x00, 0x00, 0x00}, 0},
        {2, {0x00, 0x3E, 0x00, 0x00, 0x1F, 0xFF, 0xFF, 0xFF}, 2},
        {3, {0x00, 0x3E, 0x00, 0x00, 0x1F, 0xFF, 0xFF, 0xFF}, 3},
    };
    for (const Case &c : cases) {
        RowSource image(data, 64, c.photometric);
        EXPECT_EQ(image.row(), c.expected) << "photometric " << c.photometric;
        EXPECT_EQ(image.ctx->tiff.photometric, c.photometricAfter);
    }
}

// Rows written by hand; each case's rows follow one another in one stream.
TEST_P(EachRowWords, RowsOfKnownCodeWords) {
    struct Case {
        const char *name;
        int width;
        BitWriter data;
        std::vector<Bytes> expected;
    };
    std::vector<int> fourRuns = {10, 5, 20, 29};
    Bytes fourRunRow = rendered_row(64, fourRuns);
    Bytes width3000(375, 0x00);
    std::fill(width3000.begin(), width3000.begin() + 325, 0xFF);
    Bytes chain(625, 0x00);  // width 5000: white 4300, black 700
    std::fill(chain.begin(), chain.begin() + 537, 0xFF);
    chain[537] = 0xF0;

    std::vector<Case> cases;
    cases.push_back({"starts with black", 64, BitWriter().row({0, 64}), {all(64, 0x00)}});
    cases.push_back({"extended make-up", 3000,
                     BitWriter().eol().bits(faxtest::t4_code(Colour::White, 2560)).bits(faxtest::t4_code(Colour::White, 40))
                         .run(Colour::Black, 400),
                     {width3000}});
    cases.push_back({"make-up chain", 5000,
                     BitWriter().eol().bits(faxtest::t4_code(Colour::White, 2560))
                         .bits(faxtest::t4_code(Colour::White, 1728)).bits(faxtest::t4_code(Colour::White, 12))
                         .run(Colour::Black, 700),
                     {chain}});
    cases.push_back({"width 61", 61, BitWriter().row({10, 5, 20, 26}).row({61}),
                     {{0xFF, 0xC1, 0xFF, 0xFF, 0xE0, 0x00, 0x00, 0x07}, all(61, 0xFF)}});
    cases.push_back({"width 13", 13, BitWriter().row({3, 10}).row({13}).row({0, 1, 12}),
                     {{0xE0, 0x07}, {0xFF, 0xFF}, {0x7F, 0xFF}}});
    cases.push_back({"EOL mid-row", 64, BitWriter().row({10, 5}).row(fourRuns),
                     {{0xFF, 0xC1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, fourRunRow}});
    cases.push_back({"two EOLs", 64, BitWriter().row(fourRuns).eol().row(fourRuns),
                     {fourRunRow, all(64, 0xFF), fourRunRow}});
    cases.push_back({"rows without EOL", 64, BitWriter().runs(fourRuns).runs({0, 64}).runs(fourRuns),
                     {fourRunRow, all(64, 0x00), fourRunRow}});
    // The next row start takes the eight 0 bits and the first 1 behind them as its EOL.
    cases.push_back({"row ends at eight 0 bits", 64, BitWriter().runs({10, 5}).zeros(8).bits("1").runs(fourRuns),
                     {{0xFF, 0xC1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, fourRunRow}});
    // Cut after a white run that ends words past the last black one: the rest of the row is white.
    for (int white : {40, 100, 200, 1000})
        cases.push_back({"cut after a long white run", 1728,
                         BitWriter().runs({10, 5, white}).zeros(8).bits("1").runs({0, 3, 1725}),
                         {rendered_row(1728, {10, 5, 1713}), rendered_row(1728, {0, 3, 1725})}});
    // A zero-length white code between a row that reached its width and the
    // next EOL belongs to no row; anywhere else it is the next row's first run.
    const std::string zeroWhite = "00110101";
    const std::vector<int> endsBlack = {10, 5, 20, 29};
    cases.push_back({"zero white before EOL", 64,
                     BitWriter().row(endsBlack).bits(zeroWhite).row(endsBlack).bits(zeroWhite).row({64}).bits(zeroWhite).eol(),
                     {fourRunRow, fourRunRow, all(64, 0xFF), all(64, 0xFF)}});
    cases.push_back({"zero white, fill, EOL", 64, BitWriter().row(endsBlack).bits(zeroWhite).zeros(21).row({3, 61}),
                     {fourRunRow, rendered_row(64, {3, 61})}});
    cases.push_back({"zero white starts the next row", 64, BitWriter().row(endsBlack).runs({0, 64}).row({64}),
                     {fourRunRow, all(64, 0x00), all(64, 0xFF)}});
    cases.push_back({"zero white, a second zero code, EOL", 64,
                     BitWriter().row(endsBlack).bits(zeroWhite).bits(faxtest::t4_code(Colour::Black, 0)).row({64}),
                     {fourRunRow, all(64, 0xFF), all(64, 0xFF)}});
    for (int fill : {1, 3, 7, 8, 13, 40})
        cases.push_back({"fill before EOL", 64, BitWriter().row(fourRuns).zeros(fill).row({0, 64}).zeros(fill).row(fourRuns),
                         {fourRunRow, all(64, 0x00), fourRunRow}});

    for (Case &c : cases) {
        for (uint32_t fillOrder : {1u, 2u}) {
            Bytes file = fillOrder == 1 ? c.data.bytes() : c.data.bytes_lsb_first();
            RowSource image(file, c.width, 0, fillOrder);
            for (size_t r = 0; r < c.expected.size(); ++r)
                EXPECT_EQ(image.row(), c.expected[r]) << c.name << ", row " << r << ", fill order " << fillOrder;
        }
    }
}

// Random rows through the writer, some with long runs, some blank, some of
// many short runs, with EOL fill, against the rows they should render to, in
// both photometric senses.
TEST_P(EachRowWords, RandomRowsDecodeToWhatWasWritten) {
    std::mt19937 random(20261222);
    for (int trial = 0; trial < 40; ++trial) {
        int width = trial % 4 == 0 ? 1728 : std::uniform_int_distribution<int>(1, 6000)(random);
        uint32_t photometric = trial % 3 == 0 ? 2 : 0;
        BitWriter data;
        std::vector<Bytes> expected;
        for (int r = 0; r < 40; ++r) {
            std::vector<int> runs;
            int kind = std::uniform_int_distribution<int>(0, 3)(random);
            int left = width;
            if (kind == 0) runs.push_back(width);
            while (left > 0 && kind != 0) {
                int longest = kind == 1 ? left : std::min(left, kind == 2 ? 70 : 6);
                int run = std::uniform_int_distribution<int>(runs.empty() ? 0 : 1, longest)(random);
                runs.push_back(run);
                left -= run;
            }
            data.zeros(std::uniform_int_distribution<int>(0, 12)(random)).row(runs);
            expected.push_back(rendered_row(width, runs, photometric == 0));
        }
        RowSource image(data.bytes(), width, photometric);
        for (size_t r = 0; r < expected.size(); ++r)
            ASSERT_EQ(image.row(), expected[r]) << "width " << width << ", trial " << trial << ", row " << r;
    }
}

// A run longer than what is left of the row ends the row at its last byte;
// the code words behind it are still the next row's.
TEST(RowDecoder, RunPastTheRowEndStopsAtTheRowsLastByte) {
    struct Case {
        int width;
        uint32_t photometric;
        std::vector<int> runs;
        Bytes expected;
    };
    const Case cases[] = {
        {20, 0, {10, 2000}, {0xFF, 0xC0, 0x00}},
        {20, 0, {10, 5}, {0xFF, 0xC1, 0xFF}},
        {20, 2, {100}, {0x00, 0x00, 0x00}},
        {20, 0, {18, 3}, {0xFF, 0xFF, 0xC7}},
        {20, 0, {18, 100}, {0xFF, 0xFF, 0xC0}},
        {20, 0, {0, 19, 3}, {0x00, 0x00, 0x1F}},
        {3, 0, {1, 5000}, {0x80}},
        {8, 2, {9}, {0x00}},
    };
    for (const Case &c : cases) {
        BitWriter data;
        data.row(c.runs).row({c.width});
        RowSource image(data.bytes(), c.width, c.photometric);
        EXPECT_EQ(image.row(), c.expected) << "width " << c.width << " first run " << c.runs[0];
        EXPECT_EQ(image.row(), rendered_row(c.width, {c.width}, c.photometric == 0)) << "the next row";
    }
}

// The bounds of a row: at most 16,384 fill bits before its EOL and 4W + 64
// code words. At either the row ends as at a damaged code, and the next row
// goes on from there.
TEST(RowDecoder, FillAndCodeWordsAreBoundedPerRow) {
    const std::vector<int> fourRuns = {10, 5, 20, 29};
    const int width = 64;
    const int words = 4 * width + 64;
    struct Case {
        const char *name;
        BitWriter data;
        std::vector<Bytes> expected;
    };
    auto pairs = [](BitWriter w, int n) {
        for (int i = 0; i < n; ++i) w.runs({0, 0});  // two code words that paint nothing
        return w;
    };
    std::vector<Case> cases;
    cases.push_back({"fill at the bound", BitWriter().zeros(16384).row(fourRuns), {rendered_row(width, fourRuns)}});
    // The bound counts the EOL's own eleven 0 bits apart.
    cases.push_back({"fill past the bound", BitWriter().zeros(16395 + 100).row(fourRuns),
                     {all(width, 0xFF), rendered_row(width, fourRuns)}});
    cases.push_back({"three rows' worth of fill", BitWriter().zeros(3 * 16395 + 5).row(fourRuns),
                     {all(width, 0xFF), all(width, 0xFF), all(width, 0xFF), rendered_row(width, fourRuns)}});
    cases.push_back({"code words at the bound", pairs(BitWriter().eol(), (words - 4) / 2).runs(fourRuns),
                     {rendered_row(width, fourRuns)}});
    cases.push_back({"code words past the bound", pairs(BitWriter().eol(), words / 2).runs(fourRuns),
                     {all(width, 0xFF), rendered_row(width, fourRuns)}});
    BitWriter chain = BitWriter().eol().run(Colour::White, 3);
    for (int i = 0; i < words; ++i) chain.bits(faxtest::t4_code(Colour::Black, 2560));
    cases.push_back({"make-up chain past the bound", chain.row(fourRuns),
                     {all(width, 0xFF), all(width, 0xFF), rendered_row(width, fourRuns)}});
    for (Case &c : cases) {
        for (int32_t bufSize : {16, 4096}) {
            RowSource image(c.data.bytes(), width, 0, 1, bufSize);
            for (size_t r = 0; r < c.expected.size(); ++r)
                EXPECT_EQ(image.row(), c.expected[r]) << c.name << ", row " << r << ", buffer " << bufSize;
        }
    }
}

// Chained make-up words add up in 64 bits and stop at INT32_MAX: a run never
// wraps to a short or negative one.
TEST(RowDecoder, LongestChainWithinTheBoundPaintsToTheRowsEnd) {
    const int width = 65535;
    BitWriter data = BitWriter().eol().run(Colour::White, 3);
    for (int i = 0; i < 4 * width + 60; ++i) data.bits(faxtest::t4_code(Colour::Black, 2560));
    data.bits(faxtest::t4_code(Colour::Black, 0)).row({10, 5, 20, 29});
    RowSource image(data.bytes(), width);
    Bytes expected(static_cast<size_t>((width + 7) / 8), 0x00);
    expected[0] = 0xE0;
    EXPECT_EQ(image.row(), expected);
    EXPECT_EQ(image.row(), rendered_row(width, {10, 5, 20, 29}));
}

// A page of width 0: nothing is written, and code words are taken up to the
// first run that is not empty.
TEST(RowDecoder, ZeroWidthRowsWriteNothing) {
    RowSource image(BitWriter().row({0, 0, 0, 7}).row({3}).row({0, 0, 0, 0, 5}).bytes(), 0);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(image.row(), Bytes{}) << r;
    EXPECT_FALSE(fax::data_used_up(*image.ctx));
}

// The end of the data: rows after it are white, they come back at once, and
// nothing the host did not deliver is decoded.
TEST(RowDecoder, DataThatEndsLeavesWhiteRows) {
    Bytes fourRuns = BitWriter().row({10, 5, 20, 29}).row({10, 5, 20, 29}).bytes();
    struct Case {
        const char *name;
        Bytes file;
        int failReadFrom;
        int goodRows;
    };
    const Case cases[] = {
        {"whole rows, then the end", fourRuns, 0, 2},
        {"zeros only", Bytes(10000, 0x00), 0, 0},
        {"read fails", fourRuns, 1, 0},
        {"nothing at all", {}, 0, 0},
    };
    for (const Case &c : cases) {
        for (uint32_t fillOrder : {1u, 2u}) {
            Bytes file = c.file;
            if (fillOrder == 2) file = lsb_first(file);
            RowSource image(file, 64, 0, fillOrder, 16);
            image.host.failReadFrom = c.failReadFrom;
            for (int r = 0; r < c.goodRows; ++r) EXPECT_EQ(image.row(), rendered_row(64, {10, 5, 20, 29})) << c.name;
            for (int r = 0; r < 200; ++r) ASSERT_EQ(image.row(), all(64, 0xFF)) << c.name << ", row " << r;
            EXPECT_TRUE(fax::data_used_up(*image.ctx)) << c.name;
        }
    }
}

// The block after a full one comes up short: the bytes that it did not
// replace still hold black rows, and must not come back as rows.
TEST(RowDecoder, StaleBytesOfThePreviousBlockAreNotDecoded) {
    BitWriter blackRows;
    blackRows.zeros(8);
    for (int i = 0; i < 4; ++i) blackRows.row({0, 16});
    Bytes file = blackRows.bytes();
    ASSERT_EQ(file.size(), 16u);
    struct Case {
        const char *name;
        Bytes tail;
        int failReadFrom;
    };
    const Case cases[] = {{"one byte more", {0x00}, 0}, {"nothing more", {}, 0}, {"read fails", {}, 2}};
    for (const Case &c : cases) {
        Bytes whole = file;
        whole.insert(whole.end(), c.tail.begin(), c.tail.end());
        RowSource image(whole, 16, 0, 1, 16);
        image.host.failReadFrom = c.failReadFrom;
        for (int r = 0; r < 4; ++r) EXPECT_EQ(image.row(), all(16, 0x00)) << c.name << ", row " << r;
        for (int r = 0; r < 8; ++r) EXPECT_EQ(image.row(), all(16, 0xFF)) << c.name << ", row " << 4 + r;
    }
}

// A code word cut by the end of the file is not completed with 0 bits.
TEST(RowDecoder, CodeWordCutByTheEndPaintsNothing) {
    // Fill, EOL, white 10, black 5, white 20: 32 bits; then black 29 of which
    // the file keeps 8 bits, "00001100"; padded with 0 bits they would read as
    // black 15.
    Bytes file = BitWriter().zeros(4).row({10, 5, 20, 29}).bytes();
    file.resize(5);
    ASSERT_EQ(file[4], 0x0C);
    RowSource image(file, 64, 0, 1, 16);
    EXPECT_EQ(image.row(), (Bytes{0xFF, 0xC1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(image.row(), all(64, 0xFF));
    EXPECT_TRUE(fax::data_used_up(*image.ctx));
}

// Rows whose code words do not add up to the width are noted under their
// index with how they ended; clean rows, the zero white code before an EOL
// and rows past the page's height are not.
TEST(RowDecoder, RowsThatDoNotAddUpAreNoted) {
    using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
    const std::vector<int> four = {10, 5, 20, 29};
    struct Case {
        const char *name;
        Bytes file;
        uint32_t height;
        Ranges ranges;
        uint32_t kinds;
        uint32_t resynchronised;
    };
    // Three rows of four runs, 40 bits each; cut inside the third row's white 20.
    Bytes cut = BitWriter().row(four).row(four).row(four).bytes();
    cut.resize(13);
    auto pairs = [](BitWriter w, int n) {
        for (int i = 0; i < n; ++i) w.runs({0, 0});
        return w;
    };
    const Case cases[] = {
        {"clean rows", BitWriter().row(four).row({64}).row({0, 64}).bytes(), 3, {}, 0, 0},
        {"an EOL before the width", BitWriter().row(four).row({10, 5}).row(four).bytes(), 3, {{1, 1}},
         FAX_DAMAGE_SHORT, 1},
        {"two EOLs", BitWriter().row(four).eol().row(four).bytes(), 3, {{1, 1}}, FAX_DAMAGE_SHORT, 1},
        {"runs past the width", BitWriter().row(four).row({10, 5, 20, 40}).row(four).bytes(), 3, {{1, 1}},
         FAX_DAMAGE_LONG, 0},
        // The extra run becomes the next row's, which an EOL then ends; the rows after it lag by one.
        {"one extra run", BitWriter().row(four).runs({7}).row(four).row(four).bytes(), 4, {{1, 1}},
         FAX_DAMAGE_SHORT, 1},
        // The flipped EOL and the row's codes happen to add up to the width;
        // the next row, begun inside those codes, meets the EOL first.
        {"a bit flipped in an EOL", BitWriter().row(four).bits("000001000001").runs(four).row(four).row(four).bytes(), 4,
         {{2, 2}}, FAX_DAMAGE_SHORT, 1},
        {"the data cut inside a row", cut, 5, {{2, 4}}, FAX_DAMAGE_DATA_END, 0},
        {"fill past its bound", BitWriter().zeros(16395 + 100).row(four).bytes(), 2, {{0, 0}}, FAX_DAMAGE_BOUND, 0},
        {"code words past their bound", pairs(BitWriter().eol(), (4 * 64 + 64) / 2).runs(four).bytes(), 2, {{0, 0}},
         FAX_DAMAGE_BOUND, 0},
        {"a zero white code before the EOL", BitWriter().row(four).bits("00110101").row(four).bits("00110101").row(four).bytes(),
         3, {}, 0, 0},
        {"damage past the page's height", BitWriter().row(four).row(four).row({10, 5}).bytes(), 2, {}, 0, 0},
    };
    for (const Case &c : cases) {
        for (int32_t bufSize : {16, 4096}) {
            RowSource image(c.file, 64, 0, 1, bufSize);
            image.ctx->tiff.height = c.height;
            for (uint32_t r = 0; r < c.height + 1; ++r) image.row();
            const FaxPageDamage &d = image.ctx->damage;
            Ranges got;
            uint32_t rows = 0;
            for (uint32_t i = 0; i < d.rangeCount; ++i) {
                got.emplace_back(d.ranges[i].first, d.ranges[i].last);
                rows += d.ranges[i].last - d.ranges[i].first + 1;
            }
            EXPECT_EQ(got, c.ranges) << c.name << ", buffer " << bufSize;
            EXPECT_EQ(d.rows, rows) << c.name;
            EXPECT_EQ(d.kinds, c.kinds) << c.name;
            EXPECT_EQ(d.resynchronised, c.resynchronised) << c.name;
        }
    }
}

}  // namespace
