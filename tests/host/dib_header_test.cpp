// The DIB header a host receives for the current page.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "tests/support/fax_builder.h"
#include "tests/support/memory_host.h"
#include "tests/support/module_api.h"
#include "tests/support/test_image.h"

namespace {

using namespace faxtest;

// Builds small fax files in memory, opens them through the module and checks the DIB header block
// and the ImageInfo that come back for the current page. The tests describe a file with
// FaxFileBuilder, open it as a TestImage and mostly read the returned block through DibBlock,
// which copies out the header and the colours. The case tables pin the arithmetic of resolution,
// row padding and table size by example. A block's status has to be checked before its bytes are
// read.
const FaxModule &M = fax_module();

#pragma pack(push, 1)
struct InfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    uint32_t biXPelsPerMeter;
    uint32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(InfoHeader) == 40, "BITMAPINFOHEADER");

struct Rgb {
    uint8_t blue, green, red, reserved;
    // The reserved byte takes part, so an entry with a stray fourth byte fails the comparison too.
    bool operator==(const Rgb &o) const {
        return blue == o.blue && green == o.green && red == o.red && reserved == o.reserved;
    }
};

Rgb grey(uint8_t v) { return Rgb{v, v, v, 0}; }

// The block read as a DIB: the BITMAPINFOHEADER, then the colour table.
class DibBlock : public DibHeaderBlock {
public:
    using DibHeaderBlock::DibHeaderBlock;

    // Copies instead of casting, so the block's bytes need no particular alignment. The block has
    // to hold at least 40 bytes, which is why the tests check the status first.
    InfoHeader header() const {
        InfoHeader h;
        std::memcpy(&h, bytes(), sizeof h);
        return h;
    }
    // Entry i lies at byte 40 + 4 * i, so entry 1 is bytes 44 to 47. There is no range check: the
    // tests assert the block's size before they ask for a colour.
    Rgb colour(uint32_t i) const {
        Rgb c;
        std::memcpy(&c, bytes() + 40 + 4 * i, 4);
        return c;
    }
};

bool dib_address_untouched(const ImageInfo &info) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&info) + offsetof(ImageInfo, dibHeader);
    for (size_t i = 0; i < sizeof info.dibHeader; ++i)
        if (p[i] != kInfoPattern) return false;
    return true;
}

// The bytes of ImageInfo the module must leave alone.
void expect_untouched_outside_fields(const ImageInfo &info) {
    struct Field {
        size_t offset, size;
    };
    const Field written[] = {{offsetof(ImageInfo, dibHeader), sizeof info.dibHeader},
                             {offsetof(ImageInfo, cleared), 4},
                             {offsetof(ImageInfo, width), 4},
                             {offsetof(ImageInfo, height), 4},
                             {offsetof(ImageInfo, pageCount), 4}};
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&info);
    // Goes byte by byte so that padding between the fields is covered too. The result only means
    // something if the whole struct was filled with kInfoPattern before the module saw it.
    for (size_t i = 0; i < sizeof info; ++i) {
        bool inField = false;
        for (const Field &f : written) inField |= i >= f.offset && i < f.offset + f.size;
        if (!inField) {
            EXPECT_EQ(p[i], kInfoPattern) << "ImageInfo byte " << i;
        }
    }
}

// Locks held on a block, and whether it is DDE-shareable, where the
// platform can tell.
#if defined(_WIN32)
uint32_t lock_count(FaxHandle h) { return GlobalFlags(reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(h))) & GMEM_LOCKCOUNT; }
bool is_shareable(FaxHandle h) { return (GlobalFlags(reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(h))) & GMEM_DDESHARE) != 0; }
#endif

// A colour map whose entries are all different and carry noise in their low
// byte, so that a table built from the wrong entry or byte shows.
Entry colour_map(uint32_t bitsPerSample) {
    // A TIFF colour map holds all reds, then all greens, then all blues, 2^bits of each. With 2
    // bits that is 4 per plane and 12 values in all.
    uint32_t n = 1u << bitsPerSample;
    Entry e{320, kShort, 3 * n, 0, {}};
    for (uint32_t plane = 0; plane < 3; ++plane)
        for (uint32_t i = 0; i < n; ++i) {
            // 7 is odd, so the 256 high bytes of a plane are all different. from_map repeats this
            // formula, and the two have to change together.
            uint32_t high = (i * 7 + plane * 85 + 1) & 0xFF;
            uint16_t v = static_cast<uint16_t>((high << 8) | (((i + plane) & 0xFF) ^ 0x5A));
            e.data.push_back(static_cast<uint8_t>(v));
            e.data.push_back(static_cast<uint8_t>(v >> 8));
        }
    return e;
}

// The colour expected for map entry i is the high byte of each plane, with red from plane 0 and
// blue from plane 2. Entry 2 gives red 15, green 100 and blue 185.
Rgb from_map(uint32_t i) {
    auto high = [&](uint32_t plane) { return static_cast<uint8_t>((i * 7 + plane * 85 + 1) & 0xFF); };
    return Rgb{high(2), high(1), high(0), 0};
}

// Callers chain the tags they test onto the returned page. The 16 zero bytes only give it a strip;
// no test in this file decodes them.
Page &fax_page(FaxFileBuilder &b, uint32_t width, uint32_t height) {
    Page &p = b.page().size(width, height);
    p.strips = {std::vector<uint8_t>(16, 0)};
    return p;
}

TEST(DibHeader, RealFaxPageAndItsImageInfo) {
    FaxFileBuilder b;
    fax_page(b, 1728, 2200).add(rational(282, 204, 1)).add(rational(283, 196, 1)).add(short_tag(296, 2));
    fax_page(b, 1728, 1100).add(rational(282, 204, 1)).add(rational(283, 98, 1)).add(short_tag(296, 2));
    TestImage image(b.bytes());
    ASSERT_EQ(image.status, RC_OK);

    DibBlock block(image.handle);
    ASSERT_EQ(block.status, RC_OK);
    const ImageInfo &info = block.info;
    EXPECT_EQ(info.width, 1728u);
    EXPECT_EQ(info.height, 2200u);
    EXPECT_EQ(info.cleared, 0u);
    EXPECT_EQ(info.pageCount, 2u);
    expect_untouched_outside_fields(info);

    ASSERT_EQ(block.size(), 48u);
    InfoHeader h = block.header();
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 1728);
    EXPECT_EQ(h.biHeight, 2200);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 1);
    EXPECT_EQ(h.biCompression, 0u);
    EXPECT_EQ(h.biSizeImage, 216u * 2200u);
    // 204 dots per inch times 39.37 is 8031.48, and 196 times 39.37 is 7716.52. Both are cut, not
    // rounded.
    EXPECT_EQ(h.biXPelsPerMeter, 8031u);
    EXPECT_EQ(h.biYPelsPerMeter, 7716u);
    EXPECT_EQ(h.biClrUsed, 2u);
    EXPECT_EQ(h.biClrImportant, 0u);
    EXPECT_EQ(block.colour(0), (Rgb{0, 0, 0, 0}));
    EXPECT_EQ(block.colour(1), (Rgb{255, 255, 255, 0}));

    // The header follows the current page.
    ASSERT_EQ(M.set_page(image.handle, 1), RC_OK);
    DibBlock secondBlock(image.handle);
    ASSERT_EQ(secondBlock.status, RC_OK);
    const ImageInfo &second = secondBlock.info;
    EXPECT_EQ(second.height, 1100u);
    EXPECT_EQ(second.pageCount, 2u);
    EXPECT_EQ(secondBlock.header().biHeight, 1100);
    EXPECT_EQ(secondBlock.header().biSizeImage, 216u * 1100u);
    EXPECT_EQ(secondBlock.header().biYPelsPerMeter, 3858u);
}

TEST(DibHeader, BlockIsLockedPrivateAndTheHostsToFree) {
    uint32_t blocksBefore = fax_live_blocks();
    {
        FaxFileBuilder b;
        fax_page(b, 1728, 100);
        TestImage image(b.bytes());
        ASSERT_EQ(image.status, RC_OK);
        uint32_t locksBefore = fax_open_locks();
        DibBlock a(image.handle), c(image.handle);
        ASSERT_EQ(a.status, RC_OK);
        ASSERT_EQ(c.status, RC_OK);
        ASSERT_NE(a.handle(), 0u);
        ASSERT_NE(a.handle(), c.handle());
        EXPECT_EQ(fax_open_locks(), locksBefore + 2);
#if defined(_WIN32)
        EXPECT_EQ(lock_count(a.handle()), 1u);
        EXPECT_TRUE(is_shareable(image.handle));  // the probe tells the module's own blocks
        EXPECT_FALSE(is_shareable(a.handle()));
#endif
        // Independent: writing one leaves the other as built.
        std::vector<uint8_t> original(c.bytes(), c.bytes() + c.size());
        ASSERT_EQ(std::memcmp(a.bytes(), original.data(), original.size()), 0);
        std::memset(a.bytes(), 0x77, a.size());
        EXPECT_EQ(std::memcmp(c.bytes(), original.data(), original.size()), 0);
    }
    // The scope has ended, so the destructors of both blocks and of the image have run. A block or
    // lock left over shows here.
    EXPECT_EQ(fax_live_blocks(), blocksBefore);
    EXPECT_EQ(fax_open_locks(), 0u);
}

struct ResolutionCase {
    const char *name;
    bool tags;
    uint16_t unit;  // 0: no ResolutionUnit entry
    uint32_t xNum, xDen, yNum, yDen;
    uint32_t xPels, yPels;
};

// Per inch, the numerator is multiplied by 39.37 and cut to a whole number, the low 32 bits are
// kept, and only then comes the division by the denominator. For the other units the factor is
// 100. Without resolution tags the result matches 300 dots per inch, 11811.
TEST(DibHeader, PixelsPerMetre) {
    // For 50000000 per centimetre, 5000000000 less 2^32 leaves 705032704, and a seventh of that is
    // 100718957. For 1000000000 per inch, 39370000000 less nine times 2^32 leaves 715294336, and a
    // third of that is 238431445.
    const ResolutionCase cases[] = {
        {"no resolution tags", false, 0, 0, 0, 0, 0, 11811, 11811},
        {"fine fax", true, 2, 204, 1, 196, 1, 8031, 7716},
        {"product just below a whole number", true, 2, 200, 1, 100, 1, 7873, 3936},
        {"truncation before the division", true, 2, 2000, 10, 2040, 10, 7874, 8031},
        {"unit given as inch", true, 2, 300, 1, 98, 1, 11811, 3858},
        {"per centimetre", true, 3, 80, 1, 77, 1, 8000, 7700},
        {"unit 1 as centimetre", true, 1, 80, 1, 38, 2, 8000, 1900},
        {"unknown unit as centimetre", true, 9, 80, 1, 80, 3, 8000, 2666},
        {"centimetre product wraps in 32 bits", true, 3, 50000000, 1, 50000000, 7, 705032704, 100718957},
        {"inch product passes 32 bits", true, 2, 0xFFFFFFFFu, 1, 0xFFFFFFFFu, 7, 1589137860, 227019694},
        {"inch product far past 32 bits", true, 2, 1000000000, 3, 1000000000, 1, 238431445, 715294336},
    };
    for (const ResolutionCase &c : cases) {
        SCOPED_TRACE(c.name);
        FaxFileBuilder b;
        Page &p = fax_page(b, 1728, 10);
        if (c.tags) p.add(rational(282, c.xNum, c.xDen)).add(rational(283, c.yNum, c.yDen));
        if (c.unit) p.add(short_tag(296, c.unit));
        TestImage image(b.bytes());
        ASSERT_EQ(image.status, RC_OK);
        DibBlock block(image.handle);
        ASSERT_EQ(block.status, RC_OK);
        EXPECT_EQ(block.header().biXPelsPerMeter, c.xPels);
        EXPECT_EQ(block.header().biYPelsPerMeter, c.yPels);
    }
}

// The contents expected after the 40 header bytes. Empty stands both for no table and for a single
// zero entry.
enum class Table { Empty, BlackWhite, Grey16, Grey256, Map16, Map256 };

struct DepthCase {
    const char *name;
    uint16_t samplesPerPixel;  // 0xFFFF: no entry
    std::vector<uint16_t> bitsPerSample;  // empty: no entry
    uint16_t photometric;
    bool map;
    uint32_t width, height;
    uint16_t bitCount;
    // The colours value is the expected biClrUsed. It is 0 for the 44-byte blocks too, so
    // blockSize cannot be worked out from it.
    uint32_t sizeImage, colours, blockSize;
    Table table;
};

void expect_table(const DibBlock &block, Table table) {
    switch (table) {
    case Table::Empty:
        // A 44-byte block has four bytes to check here; with 40 bytes the loop does not run.
        for (uint32_t i = 40; i < block.size(); ++i) EXPECT_EQ(block.bytes()[i], 0) << "byte " << i;
        break;
    case Table::BlackWhite:
        EXPECT_EQ(block.colour(0), grey(0));
        EXPECT_EQ(block.colour(1), grey(255));
        break;
    case Table::Grey16:
        for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(block.colour(i), grey(static_cast<uint8_t>(16 * i))) << i;
        break;
    case Table::Grey256:
        for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(block.colour(i), grey(static_cast<uint8_t>(i))) << i;
        break;
    case Table::Map16:
    case Table::Map256: {
        uint32_t n = table == Table::Map16 ? 16 : 256;
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(block.colour(i), from_map(i)) << i;
        break;
    }
    }
}

// In these cases the depth follows samples times bits: 0 and 1 stay as they are, 2 to 4 give 4, 5
// to 8 give 8, and 9 or more give 24. A map is used at 8 bits if it is large enough, and at 4 bits
// only if the photometric value is 3 as well.
TEST(DibHeader, BitDepthsAndColourTables) {
    // Rows are padded to 4 bytes: 1025 pixels of one bit take 129 bytes, padded to 132, and three
    // rows make 396. In the wrapping RGB case a row has 196608 bytes; times 65535 that is
    // 12884705280, whose low 32 bits are 4294770688.
    const DepthCase cases[] = {
        {"no samples", 0, {}, 0, false, 1000, 3, 0, 0, 1, 44, Table::Empty},
        {"zero bits", 1, {0}, 0, false, 1000, 3, 0, 0, 1, 44, Table::Empty},
        {"fax, white is zero", 0xFFFF, {}, 0, false, 1000, 3, 1, 384, 2, 48, Table::BlackWhite},
        {"fax, black is zero", 1, {1}, 1, false, 1025, 3, 1, 396, 2, 48, Table::BlackWhite},
        {"1 bit palette with a map", 1, {1}, 3, true, 1000, 3, 1, 384, 2, 48, Table::BlackWhite},
        {"4 bit palette with a map", 1, {4}, 3, true, 1000, 3, 4, 1500, 16, 104, Table::Map16},
        {"4 bit, white is zero, with a map", 1, {4}, 0, true, 1000, 3, 4, 1500, 16, 104, Table::Grey16},
        {"4 bit, black is zero, with a map", 1, {4}, 1, true, 1000, 3, 4, 1500, 16, 104, Table::Grey16},
        {"4 bit palette without a map", 1, {4}, 3, false, 1000, 3, 4, 1500, 16, 104, Table::Grey16},
        {"2 bit palette, map too small", 1, {2}, 3, true, 1000, 3, 4, 1500, 16, 104, Table::Grey16},
        {"3 bit palette, map too small", 1, {3}, 3, true, 1000, 3, 4, 1500, 16, 104, Table::Grey16},
        {"2 samples of 2 bits with a map", 2, {2}, 3, true, 1000, 3, 4, 1500, 16, 104, Table::Grey16},
        {"8 bit, white is zero, with a map", 1, {8}, 0, true, 1000, 3, 8, 3000, 256, 1064, Table::Map256},
        {"8 bit palette with a map", 1, {8}, 3, true, 1000, 3, 8, 3000, 256, 1064, Table::Map256},
        {"8 bit without a map", 1, {8}, 3, false, 1000, 3, 8, 3000, 256, 1064, Table::Grey256},
        {"5 bit, map too small", 1, {5}, 3, true, 1000, 3, 8, 3000, 256, 1064, Table::Grey256},
        {"6 bit, map too small", 1, {6}, 0, true, 1000, 3, 8, 3000, 256, 1064, Table::Grey256},
        {"7 bit, map too small", 1, {7}, 3, true, 1000, 3, 8, 3000, 256, 1064, Table::Grey256},
        {"2 samples of 4 bits with a map", 2, {4}, 3, true, 1000, 3, 8, 3000, 256, 1064, Table::Grey256},
        {"RGB", 3, {8, 8, 8}, 2, false, 1000, 3, 24, 9000, 0, 40, Table::Empty},
        {"RGB, image size wraps", 3, {8, 8, 8}, 2, false, 65535, 65535, 24, 4294770688u, 0, 40, Table::Empty},
        {"9 bits", 1, {9}, 0, false, 1000, 3, 24, 9000, 0, 40, Table::Empty},
    };
    for (const DepthCase &c : cases) {
        SCOPED_TRACE(c.name);
        FaxFileBuilder b;
        Page &p = fax_page(b, c.width, c.height);
        if (c.samplesPerPixel != 0xFFFF) p.add(short_tag(277, c.samplesPerPixel));
        // Lists of one and three values are the only ones written; a case with two would get no
        // entry at all.
        if (c.bitsPerSample.size() == 1) p.add(short_tag(258, c.bitsPerSample[0]));
        if (c.bitsPerSample.size() == 3)
            p.add(shorts(258, {c.bitsPerSample[0], c.bitsPerSample[1], c.bitsPerSample[2]}));
        // Cases with photometric 0 add no such entry here, so a nonzero value is what puts the tag
        // on the page.
        if (c.photometric) p.add(short_tag(262, c.photometric));
        // The map is sized by one sample, not by the whole pixel. Two samples of 4 bits get 16
        // entries per colour where an 8-bit table needs 256, which makes the map too small.
        if (c.map) p.add(colour_map(c.bitsPerSample.empty() ? 1 : c.bitsPerSample[0]));
        TestImage image(b.bytes());
        ASSERT_EQ(image.status, RC_OK);

        DibBlock block(image.handle);
        ASSERT_EQ(block.status, RC_OK);
        InfoHeader h = block.header();
        EXPECT_EQ(h.biBitCount, c.bitCount);
        EXPECT_EQ(h.biSizeImage, c.sizeImage);
        EXPECT_EQ(h.biClrUsed, c.colours);
        EXPECT_EQ(h.biClrImportant, 0u);
        ASSERT_EQ(block.size(), c.blockSize);
        expect_table(block, c.table);
        for (uint32_t i = 0; i < c.colours; ++i) EXPECT_EQ(block.colour(i).reserved, 0) << i;
    }
}

TEST(DibHeader, BadHandleLeavesImageInfoAlone) {
    for (FaxHandle bad : {FaxHandle{0}, FaxHandle{12345}}) {
        SCOPED_TRACE(bad);
        forget_message();
        ImageInfo info;
        fill_pattern(info);
        EXPECT_EQ(M.build_dib_head(bad, &info), RC_BAD_HANDLE);
        EXPECT_EQ(fax_last_message(), "Invalid image handle.");
        ImageInfo pattern;
        fill_pattern(pattern);
        EXPECT_EQ(std::memcmp(&info, &pattern, sizeof info), 0);
    }
}

TEST(DibHeader, NoMemoryForTheBlock) {
    FaxFileBuilder b;
    fax_page(b, 1728, 2200);
    TestImage image(b.bytes());
    ASSERT_EQ(image.status, RC_OK);
    uint32_t blocksBefore = fax_live_blocks();
    forget_message();
    ImageInfo info;
    fill_pattern(info);
    // Set only after the image is open, so that the failure falls on the header block and not on
    // opening the image.
    fax_fail_allocation(1);
    EXPECT_EQ(M.build_dib_head(image.handle, &info), RC_NO_MEMORY);
    fax_fail_allocation(0);
    EXPECT_EQ(fax_last_message(), "Unable to allocate memory for image.");
    // The page's facts are filled in even though the call fails; only dibHeader stays unwritten.
    EXPECT_EQ(info.width, 1728u);
    EXPECT_EQ(info.height, 2200u);
    EXPECT_EQ(info.cleared, 0u);
    EXPECT_EQ(info.pageCount, 1u);
    EXPECT_TRUE(dib_address_untouched(info));
    expect_untouched_outside_fields(info);
    EXPECT_EQ(fax_live_blocks(), blocksBefore);
    EXPECT_EQ(fax_open_locks(), 0u);
}

}  // namespace
