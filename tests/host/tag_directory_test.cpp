// A page's tag directory as the host sees it through GetTiffHeader: values
// taken, defaults, derived values, value arrays, refused values.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fax_builder.h"
#include "tests/support/le_bytes.h"
#include "tests/support/memory_host.h"
#include "tests/support/module_api.h"
#include "tests/support/test_image.h"

namespace {

using namespace faxtest;

const FaxModule &M = fax_module();
const char kReadMessage[] = "Error reading from file.";
const char kMemoryMessage[] = "Unable to allocate memory for image.";
const char kBitsMessage[] = "Unsupported FAX Option (Bits/Sample).";
const char kCompressionMessage[] = "Unsupported FAX Option (Compression).";
const char kPhotometricMessage[] = "Unsupported FAX Option (Photometric Interpretation).";
const char kPlanarMessage[] = "Unsupported FAX Option (Planar Configuration).";
const char kPredictorMessage[] = "Unsupported FAX Option (LZW Predictor).";
constexpr uint32_t kFarAway = 0x00100000;  // past the end of every fixture

Entry entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) { return Entry{tag, type, count, value, {}}; }

// An entry whose values lie elsewhere in the file.
Entry array_of(uint16_t tag, uint16_t type, uint32_t count, const std::vector<uint16_t> &shortValues) {
    Entry e{tag, type, count, 0, {}};
    for (uint16_t v : shortValues) {
        e.data.push_back(static_cast<uint8_t>(v));
        e.data.push_back(static_cast<uint8_t>(v >> 8));
    }
    return e;
}

std::vector<uint16_t> ramp(uint32_t n) {
    std::vector<uint16_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint16_t>(i * 257u + 1u);
    return v;
}

std::vector<uint8_t> one_page(const std::vector<Entry> &entries, bool sorted = true) {
    FaxFileBuilder b;
    Page &p = b.page();
    p.entries = entries;
    p.sortByTag = sorted;
    return b.bytes();
}

// The 32-bit values of a value array block.
std::vector<uint32_t> values_of(FaxHandle block) {
    uint32_t size = fax_global_size(block);
    const uint32_t *values = static_cast<const uint32_t *>(fax_global_lock(block));
    if (!values) return {};
    std::vector<uint32_t> out(values, values + size / 4);
    fax_global_unlock(block);
    return out;
}

std::vector<uint32_t> widened(const std::vector<uint16_t> &v) { return std::vector<uint32_t>(v.begin(), v.end()); }

class TagDirectory : public BlockCountTest {};

struct FieldCase {
    const char *name;
    std::vector<Entry> entries;
    bool sorted;
    std::function<void(const TiffHeader &)> check;
};

TEST_F(TagDirectory, FieldsOfAParsedPage) {
    const std::vector<FieldCase> cases = {
        {"no entries: the defaults", {}, true,
         [](const TiffHeader &t) {
             EXPECT_EQ(t.marker, 0x4646);
             EXPECT_EQ(t.subfileType, 1u);
             EXPECT_EQ(t.width, 100u);
             EXPECT_EQ(t.height, 100u);
             EXPECT_EQ(t.bitsPerSample, 1u);
             EXPECT_EQ(t.compression, 1u);
             EXPECT_EQ(t.stripsPerImage, 1u);
             EXPECT_EQ(t.stripOffsets, 0u);
             EXPECT_EQ(t.rowsPerStrip, 0xFFFFFFFFu);
             EXPECT_EQ(t.stripByteCounts, 0u);
             EXPECT_EQ(t.photometric, 0u);
             EXPECT_EQ(t.minSampleValue, 0u);
             EXPECT_EQ(t.maxSampleValue, 1u);
             EXPECT_EQ(t.threshholding, 1u);
             EXPECT_EQ(t.fillOrder, 1u);
             EXPECT_EQ(t.xResolution[0], 300u);
             EXPECT_EQ(t.xResolution[1], 1u);
             EXPECT_EQ(t.yResolution[0], 300u);
             EXPECT_EQ(t.yResolution[1], 1u);
             EXPECT_EQ(t.reserved92, 0u);
             EXPECT_EQ(t.reserved96, 0u);
             EXPECT_EQ(t.colorMap, 0u);
             EXPECT_EQ(t.reserved108, 2u);
             EXPECT_EQ(t.reserved112, 1u);
             EXPECT_EQ(t.samplesPerPixel, 1u);
             EXPECT_EQ(t.planarConfig, 1u);
             EXPECT_EQ(t.reserved128, 2u);
             EXPECT_EQ(t.bytesPerRow, 13u);
             EXPECT_EQ(t.resolutionUnit, 2u);
             EXPECT_EQ(t.reserved140, 0u);
             EXPECT_EQ(t.pageCount, 1u);
             EXPECT_EQ(t.t4Options, 0u);
             EXPECT_EQ(t.t6Options, 0u);
             EXPECT_EQ(t.predictor, 0u) << "a new record starts at zero";
         }},
        {"a fax page of one strip",
         {short_tag(256, 1728), short_tag(257, 1100), long_tag(273, 4000)}, true,
         [](const TiffHeader &t) {
             EXPECT_EQ(t.width, 1728u);
             EXPECT_EQ(t.height, 1100u);
             EXPECT_EQ(t.bytesPerRow, 216u);
             EXPECT_EQ(t.stripsPerImage, 1u);
             EXPECT_EQ(t.stripOffset, 4000u);
             EXPECT_EQ(t.stripOffsets, 0u);
         }},
        {"sizes as LONGs keep their low 16 bits", {long_tag(256, 70000), long_tag(257, 70000)}, true,
         [](const TiffHeader &t) {
             EXPECT_EQ(t.width, 4464u);
             EXPECT_EQ(t.height, 4464u);
             EXPECT_EQ(t.bytesPerRow, 558u);
         }},
        {"SHORTs ignore the entry's upper bytes",
         {entry(256, kShort, 1, 0x00070500), entry(296, kShort, 1, 0xFFFF0003)}, true,
         [](const TiffHeader &t) {
             EXPECT_EQ(t.width, 0x0500u);
             EXPECT_EQ(t.resolutionUnit, 3u);
         }},
        {"rows per strip behind the height", {short_tag(257, 1100), short_tag(278, 128)}, true,
         [](const TiffHeader &t) {
             EXPECT_EQ(t.rowsPerStrip, 128u);
             EXPECT_EQ(t.stripsPerImage, 9u);
         }},
        {"rows per strip above the height", {short_tag(257, 1100), short_tag(278, 2000)}, true,
         [](const TiffHeader &t) {
             EXPECT_EQ(t.rowsPerStrip, 1100u);
             EXPECT_EQ(t.stripsPerImage, 1u);
         }},
        {"rows per strip ahead of the height", {short_tag(278, 500), short_tag(257, 1100)}, false,
         [](const TiffHeader &t) {
             EXPECT_EQ(t.rowsPerStrip, 100u);
             EXPECT_EQ(t.stripsPerImage, 11u);
         }},
        {"rows per strip as a LONG takes 32 bits", {short_tag(257, 1100), long_tag(278, 0x10080)}, true,
         [](const TiffHeader &t) {
             EXPECT_EQ(t.rowsPerStrip, 1100u);
             EXPECT_EQ(t.stripsPerImage, 1u);
         }},
        {"rows per strip as a SHORT takes 16", {short_tag(257, 1100), entry(278, kShort, 1, 0x10080)}, true,
         [](const TiffHeader &t) {
             EXPECT_EQ(t.rowsPerStrip, 128u);
             EXPECT_EQ(t.stripsPerImage, 9u);
         }},
        {"rows per strip 0 is the whole page", {short_tag(257, 1100), short_tag(278, 0)}, true,
         [](const TiffHeader &t) {
             EXPECT_EQ(t.rowsPerStrip, 1100u);
             EXPECT_EQ(t.stripsPerImage, 1u);
         }},
        {"rows per strip 0 ahead of the height", {short_tag(278, 0), short_tag(257, 1100)}, false,
         [](const TiffHeader &t) {
             EXPECT_EQ(t.rowsPerStrip, 100u);
             EXPECT_EQ(t.stripsPerImage, 11u);
         }},
        {"rows per strip 0 on a page of no rows", {short_tag(257, 0), short_tag(278, 0)}, true,
         [](const TiffHeader &t) {
             EXPECT_EQ(t.height, 0u);
             EXPECT_EQ(t.rowsPerStrip, 0xFFFFFFFFu);
             EXPECT_EQ(t.stripsPerImage, 1u);
         }},
        {"rows per strip cut to a height of 0", {short_tag(257, 0), short_tag(278, 50)}, true,
         [](const TiffHeader &t) {
             EXPECT_EQ(t.rowsPerStrip, 0xFFFFFFFFu);
             EXPECT_EQ(t.stripsPerImage, 1u);
         }},
        {"resolutions, a 0 denominator becoming 1",
         {rational(282, 204, 0), rational(283, 196, 7)}, true,
         [](const TiffHeader &t) {
             EXPECT_EQ(t.xResolution[0], 204u);
             EXPECT_EQ(t.xResolution[1], 1u);
             EXPECT_EQ(t.yResolution[0], 196u);
             EXPECT_EQ(t.yResolution[1], 7u);
         }},
        {"a resolution entry's type does not matter",
         {[] { Entry e = rational(282, 0x12345, 0); e.type = kShort; return e; }()}, true,
         [](const TiffHeader &t) {
             EXPECT_EQ(t.xResolution[0], 0x12345u);
             EXPECT_EQ(t.xResolution[1], 1u);
         }},
        {"plain fields",
         {short_tag(255, 3), short_tag(259, 4), short_tag(262, 1), short_tag(263, 2), short_tag(266, 2),
          short_tag(277, 1), short_tag(280, 5), short_tag(281, 200), long_tag(292, 0x80000005),
          long_tag(293, 0x12345678), short_tag(296, 3), short_tag(317, 2)},
         true,
         [](const TiffHeader &t) {
             EXPECT_EQ(t.subfileType, 3u);
             EXPECT_EQ(t.compression, 4u);
             EXPECT_EQ(t.photometric, 1u);
             EXPECT_EQ(t.threshholding, 2u);
             EXPECT_EQ(t.fillOrder, 2u);
             EXPECT_EQ(t.minSampleValue, 5u);
             EXPECT_EQ(t.maxSampleValue, 200u);
             EXPECT_EQ(t.t4Options, 0x80000005u);
             EXPECT_EQ(t.t6Options, 0x12345678u);
             EXPECT_EQ(t.resolutionUnit, 3u);
             EXPECT_EQ(t.predictor, 2u);
         }},
        {"bits per sample, one value", {short_tag(258, 8)}, true,
         [](const TiffHeader &t) {
             EXPECT_EQ(t.bitsPerSample, 8u);
             EXPECT_EQ(t.bytesPerRow, 100u);
         }},
        {"bits per sample, count 0", {entry(258, kShort, 0, 0x00030004)}, true,
         [](const TiffHeader &t) { EXPECT_EQ(t.bitsPerSample, 4u); }},
        {"bits per sample, three equal SHORTs", {shorts(258, {8, 8, 8}), short_tag(277, 3)}, true,
         [](const TiffHeader &t) {
             EXPECT_EQ(t.bitsPerSample, 8u);
             EXPECT_EQ(t.bytesPerRow, 300u);
         }},
        {"bits per sample, three equal LONGs", {longs(258, {4, 4, 4})}, true,
         [](const TiffHeader &t) { EXPECT_EQ(t.bitsPerSample, 4u); }},
        {"planar configuration skipped at 1 bit", {short_tag(284, 3)}, true,
         [](const TiffHeader &t) { EXPECT_EQ(t.planarConfig, 1u); }},
        {"planar configuration ahead of the bits", {short_tag(284, 7), short_tag(258, 8)}, false,
         [](const TiffHeader &t) {
             EXPECT_EQ(t.planarConfig, 1u);
             EXPECT_EQ(t.bitsPerSample, 8u);
         }},
        {"planar configuration at 8 bits", {short_tag(258, 8), short_tag(284, 2)}, true,
         [](const TiffHeader &t) { EXPECT_EQ(t.planarConfig, 2u); }},
        {"a repeated tag takes the later value",
         {short_tag(259, 3), short_tag(256, 640), short_tag(259, 4), short_tag(256, 800)}, false,
         [](const TiffHeader &t) {
             EXPECT_EQ(t.compression, 4u);
             EXPECT_EQ(t.width, 800u);
         }},
        {"single strip values",
         {entry(273, kShort, 1, 0x00050010), entry(279, kShort, 1, 0x00050010)}, true,
         [](const TiffHeader &t) {
             EXPECT_EQ(t.stripOffset, 0x10u);
             EXPECT_EQ(t.stripOffsets, 0u);
             EXPECT_EQ(t.stripByteCount, 0x00050010u) << "byte counts take all 32 bits";
             EXPECT_EQ(t.stripByteCounts, 0u);
         }},
        {"single strip values as LONGs",
         {entry(273, kLong, 1, 0x00050010), entry(279, kLong, 1, 0xFFFF0001)}, true,
         [](const TiffHeader &t) {
             EXPECT_EQ(t.stripOffset, 0x00050010u);
             EXPECT_EQ(t.stripByteCount, 0xFFFF0001u);
         }},
    };
    for (const FieldCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestImage image(one_page(c.entries, c.sorted));
        ASSERT_EQ(image.status, RC_OK);
        c.check(image.header());
        expect_only_named_blocks(image);
    }
}

// Tags the module does not know leave the record as it would be without them.
TEST_F(TagDirectory, UnknownTagsAreSkipped) {
    const std::vector<Entry> known = {short_tag(256, 1728), short_tag(257, 50), short_tag(278, 10),
                                      long_tag(273, 64), long_tag(279, 9)};
    std::vector<Entry> withUnknown = known;
    for (uint16_t tag : {0, 1, 254, 264, 265, 269, 274, 285, 297, 318, 319, 321, 1000, 65535})
        withUnknown.push_back(entry(tag, kLong, 1, 0xFFFFFFFF));
    withUnknown.push_back(entry(269, kShort, 4, kFarAway));  // an array that is never loaded
    TestImage plain(one_page(known));
    TestImage mixed(one_page(withUnknown));
    ASSERT_EQ(plain.status, RC_OK);
    ASSERT_EQ(mixed.status, RC_OK);
    TiffHeader a = plain.header();
    TiffHeader b = mixed.header();
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(b.width, 1728u);
    EXPECT_EQ(b.stripsPerImage, 5u);
}

// Arrays are read from value + baseOffset and widened from SHORTs without
// sign extension.
TEST_F(TagDirectory, StripArraysAreLoadedFromTheBase) {
    for (uint32_t base : {0u, 512u}) {
        SCOPED_TRACE(base);
        FaxFileBuilder b;
        b.page().add(shorts(273, {100, 0xFFFF})).add(shorts(279, {7, 0x8001, 3}));
        TestImage image(b.bytes(base), base);
        ASSERT_EQ(image.status, RC_OK);
        TiffHeader t = image.header();
        EXPECT_EQ(values_of(t.stripOffsets), (std::vector<uint32_t>{100, 0xFFFF}));
        EXPECT_EQ(values_of(t.stripByteCounts), (std::vector<uint32_t>{7, 0x8001, 3}));
    }
    FaxFileBuilder b;
    b.page().add(longs(273, {0x12345678, 5, 0xFFFFFFFF}));
    TestImage image(b.bytes(300), 300);
    ASSERT_EQ(image.status, RC_OK);
    EXPECT_EQ(values_of(image.header().stripOffsets), (std::vector<uint32_t>{0x12345678, 5, 0xFFFFFFFF}));
}

TEST_F(TagDirectory, ColorMapHoldsThreeTimesTwoToTheBits) {
    for (uint32_t bits : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(bits);
        std::vector<uint16_t> map = ramp(3u << bits);
        // The entry's own type and count do not size the map.
        TestImage image(one_page({short_tag(258, bits), array_of(320, kLong, 1, map)}));
        ASSERT_EQ(image.status, RC_OK);
        TiffHeader t = image.header();
        ASSERT_NE(t.colorMap, 0u);
        EXPECT_EQ(values_of(t.colorMap), widened(map));
        expect_only_named_blocks(image);
    }
}

// A map that cannot be loaded is no map, and the parse goes on behind it.
TEST_F(TagDirectory, ColorMapThatCannotBeLoadedIsLeftOut) {
    const struct {
        const char *name;
        uint32_t bits;
        Entry map;
    } cases[] = {
        {"no bits", 0, array_of(320, kShort, 3, ramp(6))},
        {"17 bits", 17, array_of(320, kShort, 3, ramp(6))},
        {"32 bits", 32, array_of(320, kShort, 3, ramp(6))},
        {"33 bits", 33, array_of(320, kShort, 3, ramp(12))},
        {"values past the end", 4, entry(320, kShort, 48, kFarAway)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = one_page({short_tag(258, c.bits), c.map, short_tag(296, 3)}, false);
        TestImage image(bytes);
        ASSERT_EQ(image.status, RC_OK);
        TiffHeader t = image.header();
        EXPECT_EQ(t.colorMap, 0u);
        EXPECT_EQ(t.resolutionUnit, 3u);
        EXPECT_EQ(t.bitsPerSample, c.bits);
        expect_only_named_blocks(image);
    }
}

// A repeated array tag replaces the block; the one it replaced goes.
TEST_F(TagDirectory, RepeatedArraysKeepTheLast) {
    {
        TestImage image(one_page({shorts(273, {1, 2}), shorts(279, {3, 4}), shorts(273, {5, 6, 7}),
                              array_of(320, kShort, 6, ramp(6)), array_of(320, kShort, 6, {9, 8, 7, 6, 5, 4}),
                              shorts(279, {8, 9})},
                             false));
        ASSERT_EQ(image.status, RC_OK);
        const TiffHeader t = image.header();
        EXPECT_EQ(values_of(t.stripOffsets), (std::vector<uint32_t>{5, 6, 7}));
        EXPECT_EQ(values_of(t.stripByteCounts), (std::vector<uint32_t>{8, 9}));
        EXPECT_EQ(values_of(t.colorMap), (std::vector<uint32_t>{9, 8, 7, 6, 5, 4}));
        expect_only_named_blocks(image);
    }

    TestImage single(one_page({shorts(273, {1, 2}), long_tag(273, 40), shorts(279, {3, 4}), long_tag(279, 9)}, false));
    ASSERT_EQ(single.status, RC_OK);
    const TiffHeader t = single.header();
    EXPECT_EQ(t.stripOffsets, 0u);
    EXPECT_EQ(t.stripOffset, 40u);
    EXPECT_EQ(t.stripByteCounts, 0u);
    EXPECT_EQ(t.stripByteCount, 9u);
    expect_only_named_blocks(single);
}

// Far more strip values than a page can have: only as many as it can use
// are read.
TEST_F(TagDirectory, StripCountsBeyondAnyPageLoadOnlyWhatAPageCanUse) {
    const uint32_t usable = 3u * 65535u;
    std::vector<uint32_t> values(usable);
    for (uint32_t i = 0; i < usable; ++i) values[i] = i * 3u;
    for (uint16_t tag : {273, 279}) {
        for (uint32_t count : {usable + 1u, 0x3FFFFFFFu}) {
            SCOPED_TRACE(testing::Message() << tag << " x " << count);
            Entry e = longs(tag, values);
            e.count = count;
            TestImage image(one_page({e}));
            ASSERT_EQ(image.status, RC_OK);
            TiffHeader t = image.header();
            FaxHandle block = tag == 273 ? t.stripOffsets : t.stripByteCounts;
            EXPECT_EQ(fax_global_size(block), 4u * usable);
            EXPECT_EQ(values_of(block), values);
        }
    }
}

// One page 8 pixels wide whose directory holds `repeats` copies of one
// large array entry, all naming the same values (`valuesAt`, 0 for values
// in the file, behind the directory), behind full-sized strip offsets, strip
// byte counts and a 16-bit colour map given once each.
std::vector<uint8_t> repeated_arrays(uint16_t tag, uint16_t type, uint32_t count, uint32_t repeats,
                                     uint32_t valuesAt = 0) {
    const uint32_t kFullStrips = 3u * 65535u, kFullMap = 3u << 16;
    const uint32_t entries = 6 + repeats;
    const uint32_t values = 8 + 2 + 12 * entries + 4;
    const uint32_t at = valuesAt ? valuesAt : values;
    std::vector<uint8_t> b = {'F', 'F', 42, 0};
    put32(b, 8);
    put16(b, entries);
    const uint32_t fixed[6][4] = {
        {256, kShort, 1, 8},
        {257, kShort, 1, 1},
        {258, kShort, 1, 16},
        {273, kLong, kFullStrips, values},
        {279, kLong, kFullStrips, values},
        {320, kShort, kFullMap, values},
    };
    for (const auto &e : fixed) {
        put16(b, e[0]);
        put16(b, e[1]);
        put32(b, e[2]);
        put32(b, e[3]);
    }
    for (uint32_t i = 0; i < repeats; ++i) {
        put16(b, tag);
        put16(b, type);
        put32(b, count);
        put32(b, at);
    }
    put32(b, 0);
    b.resize(values + 4u * kFullStrips, 0x11);
    return b;
}

uint64_t bytes_asked(const MemoryHost &host) {
    uint64_t sum = 0;
    for (const MemoryHost::Call &c : host.reads_only()) sum += c.b;
    return sum;
}

// Every array entry costs a block and a read as large as its values, so a
// directory that names one large array thousands of times would have a
// small file read gigabytes; the module stops loading arrays once one
// directory has asked for several times what any page can use, and those
// arrays then count as not loaded.
TEST_F(TagDirectory, RepeatedLargeArraysCostABoundedRead) {
    const uint32_t kRepeats = 400;
    const uint64_t kAtMost = 32u << 20;
    const struct {
        const char *name;
        uint16_t tag, type;
        uint32_t count, valuesAt;
        int32_t status;
    } cases[] = {
        {"colour maps", 320, kShort, 3u << 16, 0, RC_OK},
        {"colour maps past the end", 320, kShort, 3u << 16, kFarAway, RC_OK},
        {"strip offsets", 273, kLong, 3u * 65535u, 0, RC_NO_MEMORY},
        {"strip byte counts past the end", 279, kLong, 3u * 65535u, kFarAway, RC_NO_MEMORY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        forget_message();
        TestImage image(repeated_arrays(c.tag, c.type, c.count, kRepeats, c.valuesAt));
        EXPECT_EQ(image.status, c.status);
        EXPECT_LE(bytes_asked(image.host), kAtMost) << "a file of " << image.host.bytes.size() << " bytes";
        if (c.status == RC_OK) {
            EXPECT_EQ(image.header().colorMap, 0u) << "the maps past the bound are not loaded";
            expect_only_named_blocks(image);
        } else {
            EXPECT_EQ(fax_last_message(), kMemoryMessage);
        }
    }

    // Short of the bound, every array of the largest page loads, each twice.
    TestImage image(repeated_arrays(320, kShort, 3u << 16, 1));
    ASSERT_EQ(image.status, RC_OK);
    const TiffHeader t = image.header();
    EXPECT_EQ(fax_global_size(t.stripOffsets), 4u * 3u * 65535u);
    EXPECT_EQ(fax_global_size(t.stripByteCounts), 4u * 3u * 65535u);
    EXPECT_EQ(fax_global_size(t.colorMap), 4u * (3u << 16));
    expect_only_named_blocks(image);
}

// The next page starts from the defaults, but fields without one keep what
// the last page left until an entry of the new page writes them.
TEST_F(TagDirectory, NextPageKeepsOnlyFieldsWithoutDefaults) {
    FaxFileBuilder b;
    b.page()
        .size(640, 480)
        .add(short_tag(317, 2))
        .add(long_tag(273, 500))
        .add(long_tag(279, 9))
        .add(short_tag(296, 3))
        .add(rational(282, 200, 1))
        .add(short_tag(259, 3))
        .add(array_of(320, kShort, 6, ramp(6)));
    b.page().size(8, 8);
    b.page().size(16, 16).add(shorts(273, {1, 2})).add(shorts(279, {3, 4}));
    b.page().size(24, 24).add(long_tag(273, 70)).add(long_tag(279, 7));
    TestImage image(b.bytes());
    ASSERT_EQ(image.status, RC_OK);

    ASSERT_EQ(M.set_page(image.handle, 1), RC_OK);
    TiffHeader t = image.header();
    EXPECT_EQ(t.width, 8u);
    EXPECT_EQ(t.compression, 1u);
    EXPECT_EQ(t.resolutionUnit, 2u);
    EXPECT_EQ(t.xResolution[0], 300u);
    EXPECT_EQ(t.colorMap, 0u);
    EXPECT_EQ(t.predictor, 2u);
    EXPECT_EQ(t.stripOffset, 500u);
    EXPECT_EQ(t.stripByteCount, 9u);
    EXPECT_EQ(t.pageCount, 4u);
    const uint8_t zeros[10] = {};
    EXPECT_EQ(std::memcmp(t.reserved2, zeros, sizeof t.reserved2), 0);
    EXPECT_EQ(std::memcmp(t.reserved62, zeros, sizeof t.reserved62), 0);
    EXPECT_EQ(std::memcmp(t.reserved104, zeros, sizeof t.reserved104), 0);
    EXPECT_EQ(std::memcmp(t.reserved124, zeros, sizeof t.reserved124), 0);
    expect_only_named_blocks(image);

    ASSERT_EQ(M.set_page(image.handle, 2), RC_OK);
    t = image.header();
    EXPECT_EQ(t.stripOffset, 500u) << "arrays leave the single value alone";
    EXPECT_EQ(values_of(t.stripOffsets), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(values_of(t.stripByteCounts), (std::vector<uint32_t>{3, 4}));
    expect_only_named_blocks(image);

    ASSERT_EQ(M.set_page(image.handle, 3), RC_OK);
    t = image.header();
    EXPECT_EQ(t.stripOffset, 70u);
    EXPECT_EQ(t.stripOffsets, 0u) << "a single value clears the array";
    EXPECT_EQ(t.stripByteCount, 7u);
    EXPECT_EQ(t.stripByteCounts, 0u);
    expect_only_named_blocks(image);

    ASSERT_EQ(M.set_page(image.handle, 0), RC_OK);
    t = image.header();
    EXPECT_EQ(t.width, 640u);
    EXPECT_EQ(t.stripOffset, 500u);
    EXPECT_NE(t.colorMap, 0u);
    expect_only_named_blocks(image);
}

struct RefusedCase {
    const char *name;
    std::vector<Entry> entries;  // in file order
    int32_t status;
    const char *message;
    std::function<void(const TiffHeader &)> check;
};

// Entries ahead of the refused one, in every refused case.
std::vector<Entry> ahead() {
    return {short_tag(256, 1234), shorts(273, {16, 32}), shorts(279, {1, 2}), short_tag(258, 8),
            array_of(320, kShort, 768, ramp(768))};
}

void check_partial(const TiffHeader &t) {
    EXPECT_EQ(t.width, 1234u) << "entries ahead apply";
    EXPECT_EQ(t.bitsPerSample, 8u);
    EXPECT_EQ(t.resolutionUnit, 2u) << "entries behind do not";
    EXPECT_EQ(t.bytesPerRow, 1u) << "derived values are not worked out";
}

std::vector<RefusedCase> refused_cases() {
    std::vector<RefusedCase> cases;
    for (uint32_t v : {0u, 6u, 7u, 32772u, 32774u, 65535u})
        cases.push_back({"compression", {short_tag(259, v)}, RC_UNSUPPORTED, kCompressionMessage,
                         [v](const TiffHeader &t) { EXPECT_EQ(t.compression, v); }});
    for (uint32_t v : {4u, 5u, 65535u})
        cases.push_back({"photometric", {short_tag(262, v)}, RC_UNSUPPORTED, kPhotometricMessage,
                         [v](const TiffHeader &t) { EXPECT_EQ(t.photometric, v); }});
    for (uint32_t v : {0u, 3u})
        cases.push_back({"planar configuration", {short_tag(284, v)}, RC_UNSUPPORTED, kPlanarMessage,
                         [v](const TiffHeader &t) { EXPECT_EQ(t.planarConfig, v); }});
    for (uint32_t v : {0u, 3u, 65535u})
        cases.push_back({"predictor", {short_tag(317, v)}, RC_UNSUPPORTED, kPredictorMessage,
                         [v](const TiffHeader &t) { EXPECT_EQ(t.predictor, v); }});
    auto bitsUnchanged = [](const TiffHeader &t) { EXPECT_EQ(t.bitsPerSample, 8u); };
    cases.push_back({"bits per sample differ", {shorts(258, {8, 8, 4})}, RC_UNSUPPORTED, kBitsMessage, bitsUnchanged});
    cases.push_back({"two bits per sample", {shorts(258, {8, 8})}, RC_UNSUPPORTED, kBitsMessage, bitsUnchanged});
    cases.push_back({"four bits per sample", {shorts(258, {8, 8, 8, 8})}, RC_UNSUPPORTED, kBitsMessage, bitsUnchanged});
    cases.push_back({"bits per sample past the end", {entry(258, kShort, 3, kFarAway)}, RC_NO_MEMORY,
                     kMemoryMessage, bitsUnchanged});
    cases.push_back({"strip offsets past the end", {entry(273, kLong, 2, kFarAway)}, RC_NO_MEMORY, kMemoryMessage,
                     [](const TiffHeader &t) { EXPECT_EQ(values_of(t.stripOffsets), (std::vector<uint32_t>{16, 32})); }});
    cases.push_back({"byte counts past the end", {entry(279, kShort, 2, kFarAway)}, RC_NO_MEMORY, kMemoryMessage,
                     [](const TiffHeader &t) { EXPECT_EQ(values_of(t.stripByteCounts), (std::vector<uint32_t>{1, 2})); }});
    cases.push_back({"x resolution past the end", {entry(282, kLong, 1, kFarAway)}, RC_NO_MEMORY, kMemoryMessage,
                     [](const TiffHeader &t) { EXPECT_EQ(t.xResolution[0], 300u); }});
    cases.push_back({"y resolution past the end", {entry(283, 5, 1, kFarAway)}, RC_NO_MEMORY, kMemoryMessage,
                     [](const TiffHeader &t) { EXPECT_EQ(t.yResolution[0], 300u); }});
    for (uint32_t count : {0x40000000u, 0x80000001u, 0xFFFFFFFFu})
        for (uint16_t tag : {273, 279})
            cases.push_back({"strip count whose bytes pass 32 bits", {entry(tag, kLong, count, 8)}, RC_NO_MEMORY,
                             kMemoryMessage, [](const TiffHeader &) {}});
    return cases;
}

// A refused page 0 refuses the file: closed once, no handle written, no
// block kept. A refused later page leaves its partial record current.
TEST_F(TagDirectory, RefusedValues) {
    for (const RefusedCase &c : refused_cases()) {
        SCOPED_TRACE(c.name);
        std::vector<Entry> entries = ahead();
        entries.insert(entries.end(), c.entries.begin(), c.entries.end());
        entries.push_back(short_tag(296, 3));

        {
            forget_message();
            TestImage first(one_page(entries, false));
            EXPECT_EQ(first.status, c.status);
            EXPECT_EQ(fax_last_message(), c.message);
            EXPECT_EQ(first.host.closes, 1);
            EXPECT_EQ(first.handle, kUntouchedHandle);
            EXPECT_EQ(fax_live_blocks(), blocks_);
            EXPECT_EQ(fax_open_locks(), locks_);
        }

        FaxFileBuilder b;
        b.page().size(8, 8);
        Page &second = b.page();
        second.entries = entries;
        second.sortByTag = false;
        TestImage image(b.bytes());
        ASSERT_EQ(image.status, RC_OK);
        forget_message();
        EXPECT_EQ(M.set_page(image.handle, 1), c.status);
        EXPECT_EQ(fax_last_message(), c.message);
        TiffHeader t = image.header();
        check_partial(t);
        c.check(t);
        expect_only_named_blocks(image);
    }
}

TEST_F(TagDirectory, AcceptedValues) {
    const struct {
        uint16_t tag;
        std::vector<uint32_t> values;
    } cases[] = {
        {259, {1, 2, 3, 4, 5, 32773}}, {262, {0, 1, 2, 3}}, {284, {1, 2}}, {317, {1, 2}},
    };
    for (const auto &c : cases) {
        for (uint32_t v : c.values) {
            SCOPED_TRACE(testing::Message() << c.tag << " = " << v);
            TestImage image(one_page({short_tag(258, 8), short_tag(c.tag, v)}));
            EXPECT_EQ(image.status, RC_OK);
        }
    }
}

// Entries are read whole or the parse fails; whatever was loaded ahead of
// the cut goes with the refused file.
TEST_F(TagDirectory, DirectoryCutShortIsAReadError) {
    FaxFileBuilder b;
    Page &p = b.page();
    p.entries = {shorts(273, {1, 2}), array_of(320, kShort, 6, ramp(6)), short_tag(256, 64)};
    p.sortByTag = false;
    Built built = b.build();
    uint32_t directory = built.directories[0];
    for (uint32_t cut : {directory + 1, directory + 2 + 5, directory + 2 + 12 + 11, directory + 2 + 24 + 1}) {
        SCOPED_TRACE(cut - directory);
        forget_message();
        TestImage image(std::vector<uint8_t>(built.bytes.begin(), built.bytes.begin() + cut));
        EXPECT_EQ(image.status, RC_READ_ERROR);
        EXPECT_EQ(fax_last_message(), kReadMessage);
        EXPECT_EQ(image.host.closes, 1);
        EXPECT_EQ(image.handle, kUntouchedHandle);
        EXPECT_EQ(fax_live_blocks(), blocks_);
    }
}

}  // namespace
