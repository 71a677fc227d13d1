// The raw export against libtiff: G3 pages that libtiff wrote, their strips
// as libtiff reads them raw, and their rows as libtiff was given them.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Fax/Fax.h"
#include "Fax/image_context.h"
#include "Fax/platform/memory.h"
#include "tests/support/fax_builder.h"
#include "tests/support/libtiff_fax.h"
#include "tests/support/memory_host.h"
#include "tests/support/test_image.h"

namespace {

using Bytes = std::vector<uint8_t>;
using faxtest::TestImage;

constexpr uint32_t kWidth = 1728;
// 1728 divides evenly by 8, so a row is 216 whole bytes with no padding bits. expect_rows relies
// on this when it inverts and compares entire bytes.
constexpr uint32_t kRowBytes = kWidth / 8;

// Row y of page `page` as libtiff is given it: 1 bits are black.
Bytes scanline(uint32_t page, uint32_t y) {
    Bytes row(kRowBytes, 0);
    auto black = [&](uint32_t from, uint32_t n) {
        // Runs are cut at the right edge, not carried into the next row, and the leftmost pixel is
        // the highest bit of its byte.
        for (uint32_t x = from; x < from + n && x < kWidth; ++x) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    };
    // Position and length vary with row and page, so a row taken from the wrong place shows up as
    // a mismatch. Row 2 of page 1 starts this run at (74 + 101) % 1728 = 175 and makes it 2 % 50 +
    // 1 = 3 pixels long.
    black((y * 37 + page * 101) % kWidth, y % 50 + 1);
    black((y * 211) % kWidth, (y * 7 + page) % 300);
    // These rows begin with black, so their coding has to open with a white run of length 0.
    if (y % 9 == 0) black(0, 64 + page);
    return row;
}

struct PageLayout {
    uint32_t height;
    uint32_t rowsPerStrip;
};

// The pages coded by libtiff's Group 3 encoder.
Bytes write_g3(const std::vector<PageLayout> &pages) {
    std::vector<faxtest::Bitmap> images;
    for (uint32_t page = 0; page < pages.size(); ++page) {
        faxtest::Bitmap image(kWidth, pages[page].height);
        for (uint32_t y = 0; y < image.height; ++y) {
            Bytes row = scanline(page, y);
            std::copy(row.begin(), row.end(), image.row(y));
        }
        images.push_back(std::move(image));
    }
    std::vector<faxtest::G3Page> g3;
    // The pointers are taken in a second loop, once `images` has stopped growing; an earlier
    // push_back could move the bitmaps and leave them dangling.
    for (uint32_t page = 0; page < pages.size(); ++page) g3.push_back({&images[page], pages[page].rowsPerStrip});
    return faxtest::libtiff_g3(g3);
}

// Each page's strips as libtiff reads them raw, one after another.
std::vector<Bytes> raw_pages(Bytes tiff) {
    std::vector<Bytes> pages;
    faxtest::LibtiffMemoryFile file(tiff, "r");
    TIFF *t = file.tiff();
    // Opening the file already selects the first directory, so its strips are read before
    // TIFFReadDirectory moves on; that call returns 0 after the last page.
    do {
        // The array belongs to libtiff and describes the current directory, so it is fetched again
        // for each page and not freed here.
        uint64_t *counts = nullptr;
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts));
        Bytes page;
        for (uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
            Bytes strip(static_cast<size_t>(counts[s]));
            EXPECT_EQ(TIFFReadRawStrip(t, s, strip.data(), static_cast<tmsize_t>(strip.size())),
                      static_cast<tmsize_t>(strip.size()));
            page.insert(page.end(), strip.begin(), strip.end());
        }
        pages.push_back(page);
    } while (TIFFReadDirectory(t));
    return pages;
}

// The fax file of a TIFF, placed at `base` inside a larger host file.
Bytes as_fax_file(Bytes tiff, uint32_t base) {
    // The filler in front differs from the filler behind, and a base of 0 puts nothing in front.
    return faxtest::embed_as_fax(std::move(tiff), Bytes(base, 0x5C), Bytes(3000, 0xC5));
}

// The image's whole block: record and read buffer.
Bytes image_block(FaxHandle image) {
    // The bytes are copied while the lock is held, so the snapshot outlives it. A failed lock
    // gives an empty result, which the caller has to check.
    fax::LockedBlock<uint8_t> block(image);
    return block ? Bytes(block.get(), block.get() + block.count()) : Bytes{};
}

// Rows [first, first + n) of page `page`, read through the module and
// compared with what libtiff was given: there a 1 bit is black, here white.
void expect_rows(FaxHandle image, uint32_t page, uint32_t first, uint32_t n) {
    Bytes buffer(static_cast<size_t>(n) * kRowBytes);
    // Reading starts at the image's current row, so the caller must have set the page and row to
    // match `page` and `first`.
    ASSERT_EQ(VXDLread_rows(image, buffer.data(), n, kRowBytes, 0, nullptr), RC_OK);
    for (uint32_t i = 0; i < n; ++i) {
        Bytes expected = scanline(page, first + i);
        for (uint8_t &v : expected) v = static_cast<uint8_t>(~v);
        // With n = 3, the first row read is in slot 2 and the last in slot 0.
        const uint8_t *slot = &buffer[static_cast<size_t>(n - 1 - i) * kRowBytes];  // bottom-up
        ASSERT_EQ(Bytes(slot, slot + kRowBytes), expected) << "page " << page << " row " << first + i;
    }
}

struct FileCase {
    const char *name;
    std::vector<PageLayout> pages;
};

// The layouts cover a short last strip: 100 rows in strips of 7 make 15 strips, the last with 2
// rows, and 90 rows in strips of 16 end with one of 10.
const FileCase kFiles[] = {
    {"one strip", {{100, 100}}},
    {"many strips", {{100, 7}}},
    {"one row per strip", {{40, 1}}},
    {"two pages", {{60, 60}, {90, 16}}},
};

TEST(RawExportLibtiff, StripDataEqualsLibtiffsRawStrips) {
    for (const FileCase &c : kFiles) {
        const Bytes tiff = write_g3(c.pages);
        std::vector<Bytes> expected = raw_pages(tiff);
        ASSERT_EQ(expected.size(), c.pages.size());
        // The odd, non-zero base shows that strip positions are taken relative to the start of the
        // fax file, not of the host file.
        for (uint32_t base : {0u, 3001u}) {
            SCOPED_TRACE(testing::Message() << c.name << " at base " << base);
            TestImage image(as_fax_file(tiff, base), base);
            ASSERT_EQ(image.status, RC_OK);
            for (uint32_t page = 0; page < expected.size(); ++page) {
                ASSERT_EQ(VXDLset_page(image.handle, static_cast<int32_t>(page)), RC_OK);
                EXPECT_EQ(faxtest::raw_strip_data(image.handle), expected[page]) << "page " << page;
            }
        }
    }
}

TEST(RawExportLibtiff, ExportsChangeNothingInTheImage) {
    for (const FileCase &c : kFiles) {
        SCOPED_TRACE(c.name);
        TestImage image(as_fax_file(write_g3(c.pages), 517), 517);
        ASSERT_EQ(image.status, RC_OK);
        uint32_t page = static_cast<uint32_t>(c.pages.size() - 1);
        ASSERT_EQ(VXDLset_page(image.handle, static_cast<int32_t>(page)), RC_OK);
        ASSERT_EQ(VXDLset_row(image.handle, 0), RC_OK);
        uint32_t height = c.pages[page].height;
        // Stopping partway leaves the decoder with state that an export could disturb. For 90 rows
        // the split is 46, which is 14 rows into the third strip of 16.
        uint32_t split = height / 2 + 1;
        expect_rows(image.handle, page, 0, split);

        // The snapshot comes after the first read and before both exports, so any byte they alter
        // in the record or the read buffer shows in the comparison.
        Bytes before = image_block(image.handle);
        ASSERT_FALSE(before.empty());
        TiffHeader header;
        ASSERT_EQ(GetTiffHeader(image.handle, &header), RC_OK);
        Bytes strips = faxtest::raw_strip_data(image.handle);
        EXPECT_FALSE(strips.empty());
        EXPECT_EQ(image_block(image.handle), before);
        // The exported header must be a byte-for-byte copy of the one held in the image's record.
        EXPECT_EQ(std::memcmp(&header, before.data() + offsetof(fax::ImageContext, tiff), sizeof header), 0);

        // The remaining rows must still decode correctly after the exports, up to the last row of
        // the page.
        ASSERT_EQ(VXDLset_row(image.handle, split), RC_OK);
        expect_rows(image.handle, page, split, height - split);
    }
}

}  // namespace
