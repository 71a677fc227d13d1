// The image handle's life: creation, page switching, giving the file up and
// taking it back, and the end of the image.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/fax_builder.h"
#include "tests/support/memory_host.h"
#include "tests/support/module_api.h"
#include "tests/support/test_image.h"

namespace {

using namespace faxtest;

// Takes image handles through opening, page switches, giving up and reopening the file, and
// closing, against an in-memory host that records the module's calls. Tests lay out a file with
// FaxFileBuilder, open it as an Image and compare the recorded seeks and reads with the strip
// positions the builder reported. Decoding a row then shows that the image really stands on the
// right strip. After a successful set_page the tests call set_row or open before they read rows.
// Tests that count host calls clear the record first.
const FaxModule &M = fax_module();
const char kPageMessage[] = "Seek to non-existent page.";
const char kOpenMessage[] = "Cannot open file.";
const char kHandleMessage[] = "Invalid image handle.";

// T.4 code words written one after another, zero-padded to whole bytes.
std::vector<uint8_t> coded(const std::string &bits) {
    // Rounds up to whole bytes, and the bits left over stay 0. Two white rows are the 10 bits
    // 1001110011 and come out as 0x9C 0xC0.
    std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return out;
}

// Rows of 8 pixels: white 8; white 0 + black 8; white 4 + black 4.
const std::string kWhiteRow = "10011";
// 00110101 is a run of no white pixels and 000101 a run of 8 black ones. A T.4 row opens with a
// white run, so a row that begins black needs the empty one.
const std::string kBlackRow = "00110101000101";
// 1011 is 4 white and 011 is 4 black. White decodes to 1 bits, so the row reads back as 0xF0.
const std::string kHalfRow = "1011011";

// An image that also tells where it last sought and what its next row is.
class Image : public TestImage {
public:
    using TestImage::TestImage;

    uint32_t last_absolute_seek() const {
        std::vector<uint32_t> seeks = host.absolute_seeks();
        return seeks.empty() ? UINT32_MAX : seeks.back();
    }
    // Decodes one row of 8 pixels.
    uint8_t first_row_byte() {
        uint8_t row[16];
        // 0x77 is none of the bytes the three test rows decode to, so a call that writes nothing
        // cannot pass for a decoded row.
        std::memset(row, 0x77, sizeof row);
        EXPECT_EQ(M.read_rows(handle, row, 1, sizeof row, 0, nullptr), RC_OK);
        return row[0];
    }
};

class Lifecycle : public BlockCountTest {};

// Three pages of 8-pixel rows, each with its own size, resolution and
// first row, and several strips on page 1.
Built three_pages(uint32_t baseOffset = 0) {
    FaxFileBuilder b;
    // The strips hold fewer rows than the heights state, which is enough because the tests decode
    // just the first row of a page.
    Page &p0 = b.page().size(8, 10).add(rational(282, 100, 1));
    p0.strips = {coded(kWhiteRow + kWhiteRow)};
    // 20 rows at 10 to a strip make two strips. The other pages are given no strip height and have
    // one strip.
    Page &p1 = b.page().size(8, 20).add(rational(282, 200, 1)).add(short_tag(278, 10));
    p1.strips = {coded(kBlackRow + kBlackRow), coded(kHalfRow)};
    Page &p2 = b.page().size(8, 30).add(rational(282, 300, 1));
    p2.strips = {coded(kHalfRow + kHalfRow)};
    return b.build(baseOffset);
}

struct PageFacts {
    uint32_t height;
    uint32_t xResolution;
    uint32_t stripsPerImage;
    uint8_t firstRow;
};
const PageFacts kThreePages[] = {{10, 100, 1, 0xFF}, {20, 200, 2, 0x00}, {30, 300, 1, 0xF0}};

TEST_F(Lifecycle, NewImageStandsAtPageZeroAndItsFirstStrip) {
    // Base 512 puts the fax file further into the host's file, so a position that leaves out the
    // base shows.
    for (uint32_t base : {0u, 512u}) {
        SCOPED_TRACE(base);
        Built built = three_pages(base);
        Image image(built.bytes, base);
        ASSERT_EQ(image.status, RC_OK);
        EXPECT_NE(image.handle, kUntouchedHandle);
        EXPECT_EQ(image.page(), 0);
        EXPECT_EQ(image.host.closes, 0);
        EXPECT_EQ(image.host.opens, 0);
        ASSERT_FALSE(image.host.reads_only().empty());
        EXPECT_EQ(image.host.reads_only().front().a, base) << "the header lies at the base";
        EXPECT_EQ(image.host.reads_only().front().b, 8u);
        EXPECT_EQ(image.last_absolute_seek(), built.stripPositions[0][0]);
        EXPECT_EQ(image.host.calls.back().op, 's') << "the last call positions the file";
        TiffHeader t = image.header();
        EXPECT_EQ(t.pageCount, 3u);
        EXPECT_EQ(t.xResolution[0], 100u);
        EXPECT_EQ(image.first_row_byte(), 0xFF);
        expect_only_named_blocks(image);
    }
}

// The host may hand its file over at any position.
TEST_F(Lifecycle, FileMayArriveAnywhere) {
    Built built = three_pages(64);
    // Apart from the base itself, these are positions from which a relative seek would land in the
    // wrong place. The last one lies near the 32-bit limit.
    for (uint32_t position : {0u, 64u, 65u, 5000u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(position);
        MemoryHost host(built.bytes);
        FaxValue file = host.open_file();
        // Moved after the host has opened the file and before the module sees it, which is why
        // this test drives the host itself instead of using Image.
        host.position = position;
        FaxHandle handle = kUntouchedHandle;
        ASSERT_EQ(M.init_image(host.file_spec(), &handle, file, 64, 0, MemoryHost::procs()), RC_OK);
        TiffHeader t;
        ASSERT_EQ(M.get_tiff_header(handle, &t), RC_OK);
        EXPECT_EQ(t.pageCount, 3u);
        EXPECT_EQ(t.height, 10u);
        EXPECT_EQ(M.close_image(handle), RC_OK);
    }
}

// The read buffer's size shows as the byte count of the first refill.
TEST_F(Lifecycle, ReadBufferSizeFollowsTheFirstPage) {
    struct Case {
        uint32_t compression;
        uint32_t width;
        uint32_t bufSize;
    };
    // With compression 32773 the buffer is twice the width, rounded up to a multiple of 4 and at
    // least 4096: 2049 gives 4098 and so 4100, while 100 stays at 4096. The other compressions get
    // 4096 at each width tried.
    const Case cases[] = {{32773, 2048, 4096}, {32773, 2049, 4100}, {32773, 3000, 6000},
                          {32773, 65535, 131072}, {32773, 100, 4096}, {1, 3000, 4096},
                          {2, 65535, 4096}, {4, 9000, 4096}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.compression << " x " << c.width);
        FaxFileBuilder b;
        Page &p = b.page().size(c.width, 4).add(short_tag(259, c.compression));
        p.strips = {std::vector<uint8_t>(64, 0xFF)};
        Built built = b.build();
        Image image(built.bytes);
        ASSERT_EQ(image.status, RC_OK);
        image.host.calls.clear();
        std::vector<uint8_t> row(c.width / 8 + 16);
        // The status is not checked, since the 64 bytes of 0xFF need not make a valid row in each
        // compression. Only the size and place of the read count.
        M.read_rows(image.handle, row.data(), 1, static_cast<uint32_t>(row.size()), 0, nullptr);
        std::vector<MemoryHost::Call> reads = image.host.reads_only();
        ASSERT_FALSE(reads.empty());
        EXPECT_EQ(reads.front().b, c.bufSize);
        EXPECT_EQ(reads.front().a, built.stripPositions[0][0]);
    }
}

// As a first page, the second one would get 6000 bytes. The buffer was sized for the page the
// image opened with, so it stays at 4096.
TEST_F(Lifecycle, LaterPageKeepsTheBufferSize) {
    FaxFileBuilder b;
    b.page().size(3000, 4).add(short_tag(259, 1)).strips = {std::vector<uint8_t>(64, 0xFF)};
    b.page().size(3000, 4).add(short_tag(259, 32773)).strips = {std::vector<uint8_t>(64, 0xFF)};
    Image image(b.bytes());
    ASSERT_EQ(image.status, RC_OK);
    ASSERT_EQ(M.set_page(image.handle, 1), RC_OK);
    ASSERT_EQ(M.set_row(image.handle, 0), RC_OK);
    image.host.calls.clear();
    std::vector<uint8_t> row(400);
    M.read_rows(image.handle, row.data(), 1, static_cast<uint32_t>(row.size()), 0, nullptr);
    ASSERT_FALSE(image.host.reads_only().empty());
    EXPECT_EQ(image.host.reads_only().front().b, 4096u);
}

TEST_F(Lifecycle, PageOutOfRangeChangesNothing) {
    FaxFileBuilder b;
    b.page().size(8, 10).strips = {coded(kWhiteRow)};
    Image image(b.bytes());
    ASSERT_EQ(image.status, RC_OK);
    TiffHeader before = image.header();
    // With a single page, 1 is the first number out of range. The negative values show that the
    // lower bound is checked too, and the two limits that the comparison does not overflow.
    for (int32_t page : {1, -1, 2, 1000, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(page);
        image.host.calls.clear();
        forget_message();
        EXPECT_EQ(M.set_page(image.handle, page), RC_BAD_PAGE);
        EXPECT_EQ(fax_last_message(), kPageMessage);
        EXPECT_TRUE(image.host.calls.empty()) << "the file was touched";
        EXPECT_EQ(image.page(), 0);
        TiffHeader after = image.header();
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    }
    EXPECT_EQ(image.first_row_byte(), 0xFF) << "the read state survived";
}

TEST_F(Lifecycle, EachPageBringsItsOwnRecord) {
    Built built = three_pages();
    Image image(built.bytes);
    ASSERT_EQ(image.status, RC_OK);
    EXPECT_EQ(image.first_row_byte(), kThreePages[0].firstRow);
    // Goes forwards, backwards and back to pages seen before, so a value left over from another
    // page shows in the record.
    for (int32_t page : {2, 0, 1, 2, 1}) {
        SCOPED_TRACE(page);
        const PageFacts &facts = kThreePages[page];
        ASSERT_EQ(M.set_page(image.handle, page), RC_OK);
        EXPECT_EQ(image.page(), page);
        TiffHeader t = image.header();
        EXPECT_EQ(t.height, facts.height);
        EXPECT_EQ(t.xResolution[0], facts.xResolution);
        EXPECT_EQ(t.stripsPerImage, facts.stripsPerImage);
        EXPECT_EQ(t.pageCount, 3u);
        EXPECT_EQ(t.marker, 0x4646);
        // Seeks to the new page's first strip, which the next line checks, and makes row 0 the
        // next one to decode.
        ASSERT_EQ(M.set_row(image.handle, 0), RC_OK);
        EXPECT_EQ(image.last_absolute_seek(), built.stripPositions[page][0]);
        EXPECT_EQ(image.first_row_byte(), facts.firstRow);
        expect_only_named_blocks(image);
    }
}

// Each page's strip arrays replace the last page's, and a page without strip
// tags keeps the handles it found, whose blocks must still be there. The
// colour map is each page's own.
TEST_F(Lifecycle, ValueArraysLiveWhileNamed) {
    FaxFileBuilder b;
    b.page().size(8, 20).add(short_tag(278, 10)).strips = {coded(kBlackRow), coded(kWhiteRow)};
    b.page().size(8, 30).add(short_tag(278, 10)).add(shorts(320, {1, 2, 3, 4, 5, 6})).strips = {
        coded(kHalfRow), coded(kWhiteRow), coded(kBlackRow)};
    b.page().size(8, 20).add(short_tag(278, 10));  // no strip tags of its own
    Built built = b.build();
    Image image(built.bytes);
    ASSERT_EQ(image.status, RC_OK);
    expect_only_named_blocks(image);
    // Page 2 is reached once from page 1 and once from page 0, so the strip handles it keeps
    // belong to a different page each time.
    for (int32_t page : {1, 0, 1, 2, 0, 2}) {
        SCOPED_TRACE(page);
        FaxHandle offsetsBefore = image.header().stripOffsets;
        ASSERT_EQ(M.set_page(image.handle, page), RC_OK);
        TiffHeader t = image.header();
        expect_only_named_blocks(image);
        // Unlike the strip arrays, a map is not carried over: leaving page 1 has to clear the
        // handle.
        EXPECT_EQ(t.colorMap != 0, page == 1);
        if (page == 2) {
            EXPECT_EQ(t.stripOffsets, offsetsBefore);
            ASSERT_NE(t.stripOffsets, 0u);
            // An equal handle value alone proves little; locking it shows that the block is still
            // allocated.
            const uint32_t *offsets = static_cast<const uint32_t *>(fax_global_lock(t.stripOffsets));
            ASSERT_NE(offsets, nullptr) << "the record names a freed block";
            fax_global_unlock(t.stripOffsets);
        } else {
            const std::vector<uint32_t> &strips = built.stripPositions[page];
            const uint32_t *offsets = static_cast<const uint32_t *>(fax_global_lock(t.stripOffsets));
            ASSERT_NE(offsets, nullptr);
            EXPECT_EQ(std::vector<uint32_t>(offsets, offsets + strips.size()), strips);
            fax_global_unlock(t.stripOffsets);
        }
    }
}

TEST_F(Lifecycle, KeptImageClosesOnceAndReopensTheSameFile) {
    Built built = three_pages();
    Image image(built.bytes);
    ASSERT_EQ(image.status, RC_OK);
    EXPECT_EQ(M.close_keep(image.handle), RC_OK);
    // A second call finds no open file and still returns RC_OK. The count below shows that the
    // host's file was closed only once.
    EXPECT_EQ(M.close_keep(image.handle), RC_OK);
    EXPECT_EQ(image.host.closes, 1);
    EXPECT_FALSE(image.host.isOpen);
    TiffHeader kept = image.header();

    image.host.calls.clear();
    ASSERT_EQ(M.open(image.handle, 0), RC_OK);
    EXPECT_EQ(image.host.opens, 1);
    // Just the open and one seek: the directories are not read again, and the record has to be the
    // same as before.
    ASSERT_EQ(image.host.calls.size(), 2u);
    EXPECT_EQ(image.host.calls[0].op, 'o');
    EXPECT_EQ(image.host.calls[0].a, 0u) << "mode";
    EXPECT_EQ(image.last_absolute_seek(), built.stripPositions[0][0]);
    TiffHeader reopened = image.header();
    EXPECT_EQ(std::memcmp(&kept, &reopened, sizeof kept), 0);
    EXPECT_EQ(image.first_row_byte(), 0xFF);

    EXPECT_EQ(image.close(), RC_OK);
    // One close came from close_keep, the other is for the file the image opened itself.
    EXPECT_EQ(image.host.closes, 2);
    EXPECT_EQ(image.host.badCloses, 0);
}

TEST_F(Lifecycle, OpenOnAnOpenFileOnlyRepositions) {
    Built built = three_pages();
    Image image(built.bytes);
    ASSERT_EQ(image.status, RC_OK);
    ASSERT_EQ(M.set_page(image.handle, 1), RC_OK);
    image.host.calls.clear();
    ASSERT_EQ(M.open(image.handle, 0), RC_OK);
    EXPECT_EQ(image.host.opens, 0);
    ASSERT_EQ(image.host.calls.size(), 1u);
    EXPECT_EQ(image.host.calls[0].op, 's');
    EXPECT_EQ(image.host.calls[0].a, built.stripPositions[1][0]);
    EXPECT_EQ(image.host.calls[0].b, 0u);
    EXPECT_EQ(image.first_row_byte(), 0x00);
}

// What a failed open writes into the file value counts for nothing: the
// image stays kept, closes nothing at its end, and tries again next time.
TEST_F(Lifecycle, FailedOpenLeavesTheImageKept) {
    Built built = three_pages();
    for (bool writesValue : {false, true}) {
        SCOPED_TRACE(writesValue);
        Image image(built.bytes);
        ASSERT_EQ(image.status, RC_OK);
        ASSERT_EQ(M.close_keep(image.handle), RC_OK);
        image.host.failOpen = true;
        // If the image kept this value as its file, the next open would not reach the host, and a
        // later close would be counted for a file that is not open.
        image.host.valueWrittenOnFailedOpen = writesValue ? image.host.file_spec() : 0;
        for (int attempt = 1; attempt <= 2; ++attempt) {
            forget_message();
            EXPECT_EQ(M.open(image.handle, 0), RC_OPEN_ERROR);
            EXPECT_EQ(fax_last_message(), kOpenMessage);
            EXPECT_EQ(image.host.opens, attempt);
        }
        EXPECT_EQ(M.close_keep(image.handle), RC_OK);
        EXPECT_EQ(image.host.closes, 1);
        image.host.failOpen = false;
        ASSERT_EQ(M.open(image.handle, 0), RC_OK);
        EXPECT_EQ(image.host.opens, 3);
        EXPECT_EQ(image.first_row_byte(), 0xFF);
        ASSERT_EQ(M.close_keep(image.handle), RC_OK);
        // Fails once more so that the image ends its life right after a failed open. The two
        // closes counted below are then the ones from close_keep, and closing the image adds none.
        image.host.failOpen = true;
        EXPECT_EQ(M.open(image.handle, 0), RC_OPEN_ERROR);
        EXPECT_EQ(image.close(), RC_OK);
        EXPECT_EQ(image.host.closes, 2) << "a failed open was closed";
        EXPECT_EQ(image.host.badCloses, 0);
    }
}

// Strip positions as the image seeks to them: an index past the offsets the
// page has, or a page without an offsets block, goes to the first strip.
TEST_F(Lifecycle, StripPositionsWithMissingOffsets) {
    const uint32_t base = 128;
    const struct {
        const char *name;
        std::vector<Entry> offsets;
        // With 10 rows to a strip, row 30 lies in strip 3 and row 9 still in strip 0.
        uint32_t row;
        uint32_t position;  // relative to the base
    } cases[] = {
        {"an offset per strip", {longs(273, {100, 200, 300, 400, 500})}, 30, 400},
        {"an offset per strip, first strip", {longs(273, {100, 200, 300, 400, 500})}, 9, 100},
        {"two offsets, second strip", {shorts(273, {100, 200})}, 10, 200},
        {"two offsets, fourth strip", {shorts(273, {100, 200})}, 30, 100},
        {"one offset for five strips", {long_tag(273, 777)}, 30, 777},
        {"no offsets in the block", {Entry{273, kLong, 0, 0, {}}}, 30, 0},
        {"no offsets tag", {}, 30, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FaxFileBuilder b;
        Page &p = b.page().size(8, 50).add(short_tag(278, 10));
        for (const Entry &e : c.offsets) p.add(e);
        Image image(b.bytes(base), base);
        ASSERT_EQ(image.status, RC_OK);
        EXPECT_EQ(image.header().stripsPerImage, 5u);
        ASSERT_EQ(M.set_row(image.handle, c.row), RC_OK);
        std::vector<uint32_t> seeks = image.host.absolute_seeks();
        ASSERT_FALSE(seeks.empty());
        EXPECT_EQ(seeks.back(), base + c.position);
    }
}

// A kept image hands the host no file: a page switch then fails in the
// host's routines and succeeds once the file is back.
TEST_F(Lifecycle, PageSwitchWhileKeptNeedsTheFile) {
    Built built = three_pages();
    Image image(built.bytes);
    ASSERT_EQ(image.status, RC_OK);
    ASSERT_EQ(M.close_keep(image.handle), RC_OK);
    EXPECT_EQ(M.set_page(image.handle, 2), RC_READ_ERROR);
    // The page number has moved although the call failed, so it does not tell a caller that the
    // page's record was loaded.
    EXPECT_EQ(image.page(), 2);
    ASSERT_EQ(M.open(image.handle, 0), RC_OK);
    // Page 2 is already current, yet the switch is repeated, because its record could not be read
    // the first time.
    ASSERT_EQ(M.set_page(image.handle, 2), RC_OK);
    EXPECT_EQ(image.header().height, 30u);
    ASSERT_EQ(M.open(image.handle, 0), RC_OK);
    EXPECT_EQ(image.first_row_byte(), 0xF0);
}

// A page whose tags are refused becomes current with the partial record;
// the next good page mends it.
TEST_F(Lifecycle, RefusedPageLeavesTheImageUsable) {
    FaxFileBuilder b;
    b.page().size(8, 10).strips = {coded(kWhiteRow)};
    // This page is refused for its compression value 6, the next one for samples of unequal depth.
    b.page().size(8, 20).add(short_tag(259, 6)).add(short_tag(278, 10)).strips = {coded(kBlackRow),
                                                                                    coded(kBlackRow)};
    b.page().size(8, 30).add(shorts(258, {8, 8, 4})).strips = {coded(kHalfRow)};
    Built built = b.build();
    Image image(built.bytes);
    ASSERT_EQ(image.status, RC_OK);
    for (int32_t bad : {1, 2}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(M.set_page(image.handle, bad), RC_UNSUPPORTED);
        EXPECT_EQ(image.page(), bad);
        // A refused page may have replaced some of the arrays by then, so the blocks are checked
        // here as well as after the recovery.
        expect_only_named_blocks(image);
        ASSERT_EQ(M.set_page(image.handle, 0), RC_OK);
        EXPECT_EQ(image.header().height, 10u);
        EXPECT_EQ(image.header().compression, 1u);
        ASSERT_EQ(M.open(image.handle, 0), RC_OK);
        EXPECT_EQ(image.first_row_byte(), 0xFF);
        expect_only_named_blocks(image);
    }
}

TEST_F(Lifecycle, NullHandleIsRefusedEverywhere) {
    // The 7 is still expected at the end, which shows that get_page writes nothing through its
    // pointer when it refuses the handle.
    int32_t page = 7;
    const struct {
        const char *name;
        int32_t status;
    } calls[] = {
        {"set_page", M.set_page(0, 0)},   {"get_page", M.get_page(0, &page)},
        {"close_keep", M.close_keep(0)},  {"open", M.open(0, 0)},
        {"close_image", M.close_image(0)},
    };
    for (const auto &c : calls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status, RC_BAD_HANDLE);
    }
    EXPECT_EQ(page, 7);
    forget_message();
    M.open(0, 0);
    EXPECT_EQ(fax_last_message(), kHandleMessage);
}

}  // namespace
