// The file header and the chain of page directories, as the host meets
// them: accepted and refused files, page counts, walks to a page.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fault_host.h"
#include "tests/support/fax_builder.h"
#include "tests/support/memory_host.h"
#include "tests/support/module_api.h"
#include "tests/support/test_image.h"

namespace {

using namespace faxtest;

const FaxModule &M = fax_module();
const char kReadMessage[] = "Error reading from file.";
const char kByteOrderMessage[] = "Invalid FAX Header Info (Byte Order).";

void put32(std::vector<uint8_t> &bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t entry_count_at(const std::vector<uint8_t> &bytes, uint32_t directory) {
    return static_cast<uint16_t>(bytes[directory] | (bytes[directory + 1] << 8));
}

// Where a directory keeps the link to the next one.
uint32_t next_link_of(const std::vector<uint8_t> &bytes, uint32_t directory) {
    return directory + 2 + 12u * entry_count_at(bytes, directory);
}

class PageChain : public BlockCountTest {
protected:
    // A refused file: the host's file closed once, no handle written, nothing kept.
    void expect_refused(const TestImage &image, int32_t status, const char *message) {
        EXPECT_EQ(image.status, status);
        EXPECT_EQ(fax_last_message(), message);
        EXPECT_EQ(image.host.closes, 1);
        EXPECT_EQ(image.host.badCloses, 0);
        EXPECT_EQ(image.handle, kUntouchedHandle);
        EXPECT_EQ(fax_live_blocks(), blocks_);
    }
};

// Pages told apart by their height: page i is 10 x (i + 1) rows high.
Built pages(int count, uint32_t baseOffset = 0) {
    FaxFileBuilder b;
    for (int i = 0; i < count; ++i) b.page().size(8, 10u * (i + 1)).strips = {{0x9C, 0xC0}};
    return b.build(baseOffset);
}

TEST(VerifyImage, KnowsTheMarkerByItsFirstTwoBytes) {
    const struct {
        uint8_t bytes[4];
        int32_t result;
    } cases[] = {
        {{'F', 'F', 0, 0}, 1},       {{'F', 'F', 0xFF, 0xFF}, 1}, {{'I', 'I', 42, 0}, 0},
        {{'M', 'M', 0, 42}, 0},      {{0x46, 0x66, 0, 0}, 0},     {{0x66, 0x46, 0, 0}, 0},
        {{0x46, 0x00, 0x46, 0}, 0}, {{0, 0, 0, 0}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.bytes[0]) << ' ' << int(c.bytes[1]));
        EXPECT_EQ(M.verify_img(c.bytes, 0, 0), c.result);
    }
}

TEST_F(PageChain, HeaderBytesTwoAndThreeAreNotLookedAt) {
    for (uint32_t filler : {0x0000u, 0x002Au, 0xFFFFu}) {
        SCOPED_TRACE(filler);
        std::vector<uint8_t> bytes = pages(1).bytes;
        bytes[2] = static_cast<uint8_t>(filler);
        bytes[3] = static_cast<uint8_t>(filler >> 8);
        TestImage image(bytes);
        EXPECT_EQ(image.status, RC_OK);
        EXPECT_EQ(image.header().marker, 0x4646);
    }
}

TEST_F(PageChain, OtherMarkersAreRefused) {
    for (const char *marker : {"II", "MM", "Ff", "fF", "\x46\x00"}) {
        SCOPED_TRACE(marker);
        std::vector<uint8_t> bytes = pages(1).bytes;
        bytes[0] = static_cast<uint8_t>(marker[0]);
        bytes[1] = static_cast<uint8_t>(marker[1]);
        forget_message();
        TestImage image(bytes);
        expect_refused(image, RC_BAD_FORMAT, kByteOrderMessage);
    }
}

TEST_F(PageChain, FileShorterThanItsHeaderIsAReadError) {
    std::vector<uint8_t> whole = pages(1).bytes;
    for (size_t length : {0, 1, 2, 7}) {
        SCOPED_TRACE(length);
        forget_message();
        TestImage image(std::vector<uint8_t>(whole.begin(), whole.begin() + length));
        expect_refused(image, RC_READ_ERROR, kReadMessage);
    }
}

TEST_F(PageChain, HeaderAtTheBaseOffsetShorterThanEightBytes) {
    Built built = pages(1, 512);
    forget_message();
    TestImage image(std::vector<uint8_t>(built.bytes.begin(), built.bytes.begin() + 512 + 6), 512);
    expect_refused(image, RC_READ_ERROR, kReadMessage);
}

// Any read returning -1 refuses the file, the page count's reads too; the
// handle address is written only once page 0 has parsed, and then holds no
// handle.
TEST_F(PageChain, FailingReadsAreReadErrors) {
    std::vector<uint8_t> bytes = pages(3).bytes;
    int reads;
    {
        TestImage good(bytes);
        ASSERT_EQ(good.status, RC_OK);
        reads = good.host.reads;
    }
    // The page count reads last: the header, then entry count and link of each page.
    const int countHeader = reads - 6;
    for (int from = 1; from <= reads; ++from) {
        SCOPED_TRACE(from);
        MemoryHost host(bytes);
        host.failReadFrom = from;
        FaxHandle handle = kUntouchedHandle;
        forget_message();
        int32_t status = M.init_image(host.file_spec(), &handle, host.open_file(), 0, 0, MemoryHost::procs());
        EXPECT_EQ(status, RC_READ_ERROR);
        EXPECT_EQ(fax_last_message(), kReadMessage);
        EXPECT_EQ(host.closes, 1);
        EXPECT_EQ(handle, from >= countHeader ? 0u : kUntouchedHandle);
        EXPECT_EQ(fax_live_blocks(), blocks_);
    }
}

TEST_F(PageChain, CountsTheDirectoriesOfTheChain) {
    for (int count : {1, 2, 3, 40}) {
        SCOPED_TRACE(count);
        TestImage image(pages(count).bytes);
        ASSERT_EQ(image.status, RC_OK);
        EXPECT_EQ(image.header().pageCount, static_cast<uint32_t>(count));
    }
}

// A short read ends the count: a directory without its whole link counts,
// one without its whole entry count does not.
TEST_F(PageChain, ChainCutShortEndsTheCount) {
    Built built = pages(3);
    const std::vector<uint8_t> &bytes = built.bytes;
    uint32_t lastLink = next_link_of(bytes, built.directories[2]);
    uint32_t middleLink = next_link_of(bytes, built.directories[1]);
    const struct {
        const char *name;
        uint32_t endAt;
        uint32_t pages;
    } cases[] = {
        {"last link missing", lastLink, 3},
        {"last link half there", lastLink + 2, 3},
        {"middle link half there", middleLink + 3, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + c.endAt);
        TestImage image(cut);
        ASSERT_EQ(image.status, RC_OK);
        EXPECT_EQ(image.header().pageCount, c.pages);
    }
}

TEST_F(PageChain, LinkToTheEndOfTheFileIsNoPage) {
    for (uint32_t past : {0u, 1u}) {
        SCOPED_TRACE(past);
        Built built = pages(2);
        std::vector<uint8_t> bytes = built.bytes;
        bytes.push_back(0);  // one byte: an entry count cut short
        put32(bytes, next_link_of(bytes, built.directories[1]),
              static_cast<uint32_t>(bytes.size()) - 1 + past);
        TestImage image(bytes);
        ASSERT_EQ(image.status, RC_OK);
        EXPECT_EQ(image.header().pageCount, 2u);
    }
}

// firstDirectory 0 with the data at the file's start: no pages. The header
// itself then parses as a directory of 0x4646 entries, here all empty.
TEST_F(PageChain, FirstDirectoryZeroHasNoPages) {
    std::vector<uint8_t> bytes(2 + 12u * 0x4646u + 4u, 0);
    bytes[0] = 'F';
    bytes[1] = 'F';
    TestImage image(bytes);
    ASSERT_EQ(image.status, RC_OK);
    EXPECT_EQ(image.header().pageCount, 0u);
    forget_message();
    EXPECT_EQ(M.set_page(image.handle, 0), RC_BAD_PAGE);
    EXPECT_EQ(image.page(), 0);
}

// A link back into the chain counts each directory once, also once the
// directories seen fill more than one temporary block.
TEST_F(PageChain, LoopsAreCountedOnce) {
    const struct {
        int pages;
        int target;
        uint32_t base;
    } cases[] = {{1, 0, 0},   {3, 0, 0},   {3, 1, 0},   {3, 2, 0},   {3, 0, 300},  {3, 2, 300},   {70, 0, 0},
                 {70, 35, 0}, {70, 69, 1000},
                 // Where the walk's lists move from themselves into blocks of their own.
                 {32, 31, 0}, {33, 0, 0},  {33, 32, 0}, {64, 63, 0}, {65, 64, 0},  {65, 10, 300}, {129, 128, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pages << " pages, base " << c.base << ", last links to " << c.target);
        Built built = pages(c.pages, c.base);
        put32(built.bytes, next_link_of(built.bytes, built.directories[c.pages - 1]), built.directories[c.target]);
        TestImage image(built.bytes, c.base);
        ASSERT_EQ(image.status, RC_OK);
        EXPECT_EQ(image.header().pageCount, static_cast<uint32_t>(c.pages));
        for (int page : {c.pages - 1, 0, c.pages / 2}) {
            ASSERT_EQ(M.set_page(image.handle, page), RC_OK);
            EXPECT_EQ(image.header().height, 10u * (page + 1));
        }
    }
}

// Only the first link is relative to the base: the others are positions in
// the host's file.
TEST_F(PageChain, LaterLinksAreAbsolute) {
    const uint32_t base = 512;
    Built built = pages(3, base);
    TestImage image(built.bytes, base);
    ASSERT_EQ(image.status, RC_OK);
    EXPECT_EQ(image.header().pageCount, 3u);
    for (int page : {1, 2, 0}) {
        SCOPED_TRACE(page);
        image.host.calls.clear();
        ASSERT_EQ(M.set_page(image.handle, page), RC_OK);
        EXPECT_EQ(image.header().height, 10u * (page + 1));
        // The directory's entry count is read where the chain says it is.
        bool readAtDirectory = false;
        for (const MemoryHost::Call &c : image.host.reads_only())
            readAtDirectory |= c.a == built.directories[page] && c.b == 2;
        EXPECT_TRUE(readAtDirectory);
    }
}

// A walk that cannot reach its page fails as a read error; the page index
// moves on while the record stays the last page's.
TEST_F(PageChain, WalkToAPageCutShort) {
    Built built = pages(3);
    const std::vector<uint8_t> &bytes = built.bytes;
    const struct {
        const char *name;
        uint32_t endAt;
    } cases[] = {
        {"header", 5},
        {"first entry count", built.directories[0] + 1},
        {"first link", next_link_of(bytes, built.directories[0]) + 3},
        {"second entry count", built.directories[1] + 1},
        {"second link", next_link_of(bytes, built.directories[1])},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestImage image(bytes);
        ASSERT_EQ(image.status, RC_OK);
        ASSERT_EQ(M.set_page(image.handle, 1), RC_OK);
        image.host.endAt = c.endAt;
        forget_message();
        EXPECT_EQ(M.set_page(image.handle, 2), RC_READ_ERROR);
        EXPECT_EQ(fax_last_message(), kReadMessage);
        EXPECT_EQ(image.page(), 2);
        EXPECT_EQ(image.header().height, 20u);
        image.host.endAt = UINT32_MAX;
        ASSERT_EQ(M.set_page(image.handle, 2), RC_OK);
        EXPECT_EQ(image.header().height, 30u);
    }
}

TEST_F(PageChain, MarkerChangedUnderAnOpenImage) {
    TestImage image(pages(2).bytes);
    ASSERT_EQ(image.status, RC_OK);
    image.host.bytes[0] = 'I';
    image.host.bytes[1] = 'I';
    forget_message();
    EXPECT_EQ(M.set_page(image.handle, 1), RC_BAD_FORMAT);
    EXPECT_EQ(fax_last_message(), kByteOrderMessage);
    TiffHeader t = image.header();
    EXPECT_EQ(t.marker, 0x4949) << "the file's own first bytes";
    EXPECT_EQ(t.height, 10u) << "the previous page's record";
    EXPECT_EQ(image.page(), 1);
}

// A chain of empty directories, 6 bytes each, built straight.
std::vector<uint8_t> empty_chain(uint32_t pages) {
    std::vector<uint8_t> bytes(8 + 6u * pages, 0);
    bytes[0] = bytes[1] = 'F';
    put32(bytes, 4, 8);
    for (uint32_t i = 0; i < pages; ++i) {
        uint32_t at = 8 + 6 * i;
        put32(bytes, at + 2, i + 1 < pages ? at + 6 : 0);
    }
    return bytes;
}

// A page switch goes straight to its directory: the count has seen where
// each lies, so visiting every page of a long chain costs host reads in
// proportion to its length, not to its square.
TEST_F(PageChain, VisitingEveryPageOfALongChainCostsLinearReads) {
    const uint32_t kPages = 100000;
    TestImage image(empty_chain(kPages));
    ASSERT_EQ(image.status, RC_OK);
    ASSERT_EQ(image.header().pageCount, kPages);

    const int before = image.host.reads;
    std::vector<int> readsOfSwitch;
    for (uint32_t page = 0; page < kPages; ++page) {
        int start = image.host.reads;
        ASSERT_EQ(M.set_page(image.handle, static_cast<int32_t>(page)), RC_OK) << page;
        readsOfSwitch.push_back(image.host.reads - start);
    }
    EXPECT_LE(image.host.reads - before, 4 * static_cast<int>(kPages));
    EXPECT_EQ(readsOfSwitch.back(), readsOfSwitch[1]) << "the last page costs what the second does";

    // The directory read is the page's own: its entry count is read where the chain puts it.
    for (uint32_t page : {1u, kPages / 2, kPages - 1}) {
        SCOPED_TRACE(page);
        image.host.calls.clear();
        ASSERT_EQ(M.set_page(image.handle, static_cast<int32_t>(page)), RC_OK);
        const MemoryHost::Call last = image.host.reads_only().back();
        EXPECT_EQ(last.a, 8 + 6 * page);
        EXPECT_EQ(last.b, 2u);
        EXPECT_EQ(image.page(), static_cast<int32_t>(page));
    }
}

// One host fault anywhere in VXDLinit_image or VXDLset_page: a read that
// fails is a failure; a read that claims more than it delivered, or a seek
// that fails, ends in a failure whose message goes with its status, or in a
// success that leaves the slot as the call found it.
TEST_F(PageChain, OneHostFaultIsAFailureOrLeavesNoMessage) {
    const std::map<int32_t, std::set<std::string>> messagesOf = {
        {RC_READ_ERROR, {kReadMessage}},
        {RC_BAD_FORMAT, {kByteOrderMessage}},
        {RC_NO_MEMORY, {"Unable to allocate memory for image."}},
        {RC_BAD_PAGE, {"Seek to non-existent page."}},  // the count ended early
        {RC_UNSUPPORTED,
         {"Unsupported FAX Option (Bits/Sample).", "Unsupported FAX Option (Compression).",
          "Unsupported FAX Option (Photometric Interpretation).", "Unsupported FAX Option (Planar Configuration).",
          "Unsupported FAX Option (LZW Predictor)."}},
    };
    const std::string kPreset = "Vexal Internal Error: Tried to print FAX file from DLL.";
    enum Fault { kReadFails, kReadOverClaims, kSeekFails };
    const char *const names[] = {"read fails", "read claims more than it gave", "seek fails"};
    for (uint32_t baseOffset : {0u, 512u}) {
        SparseFile file{{Piece{0, pages(3, baseOffset).bytes}}};
        uint32_t calls[3];
        {
            FaultHost good(file);
            FaxHandle handle = 0;
            ASSERT_EQ(M.init_image(good.file_spec(), &handle, good.open_file(), baseOffset, 0, FaultHost::procs()),
                      RC_OK);
            ASSERT_EQ(M.set_page(handle, 2), RC_OK);
            EXPECT_EQ(M.close_image(handle), RC_OK);
            calls[kReadFails] = calls[kReadOverClaims] = good.reads;
            calls[kSeekFails] = good.seeks;
        }
        for (Fault fault : {kReadFails, kReadOverClaims, kSeekFails}) {
            for (uint32_t at = 1; at <= calls[fault]; ++at) {
                SCOPED_TRACE(testing::Message() << "base " << baseOffset << ", call " << at << ": " << names[fault]);
                FaultHost host(file);
                (fault == kReadFails ? host.faults.failReadOnce
                 : fault == kReadOverClaims ? host.faults.overClaimAt : host.faults.failSeekAt) = at;
                auto fault_met = [&] { return (fault == kSeekFails ? host.seeks : host.reads) >= at; };
                auto expect_failure_or_no_message = [&](int32_t status, bool faultMet) {
                    if (status == RC_OK) {
                        EXPECT_FALSE(faultMet && fault == kReadFails);
                        EXPECT_EQ(fax_last_message(), kPreset);
                        return;
                    }
                    auto known = messagesOf.find(status);
                    EXPECT_TRUE(known != messagesOf.end()) << status;
                    if (known != messagesOf.end()) {
                        EXPECT_EQ(known->second.count(fax_last_message()), 1u) << fax_last_message();
                    }
                    if (faultMet && fault == kReadFails) {
                        EXPECT_EQ(status, RC_READ_ERROR);
                    }
                };
                FaxHandle handle = kUntouchedHandle;
                forget_message();
                int32_t status =
                    M.init_image(host.file_spec(), &handle, host.open_file(), baseOffset, 0, FaultHost::procs());
                expect_failure_or_no_message(status, fault_met());
                if (status == RC_OK) {
                    const bool metBefore = fault_met();
                    forget_message();
                    status = M.set_page(handle, 2);
                    expect_failure_or_no_message(status, !metBefore && fault_met());
                    EXPECT_EQ(M.close_image(handle), RC_OK);
                }
                EXPECT_EQ(host.closes, 1u);
                EXPECT_EQ(host.badCloses, 0u);
            }
        }
    }
}

}  // namespace
