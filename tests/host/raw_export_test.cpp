// The current page's tag record and coded strips, taken out undecoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/support/fax_builder.h"
#include "tests/support/memory_host.h"
#include "tests/support/module_api.h"
#include "tests/support/test_image.h"

#if !defined(_WIN32)
#include "Fax/platform/portable/test_hooks.h"
#endif

namespace {

using namespace faxtest;
using Bytes = std::vector<uint8_t>;

// Checks the export of a page's strips, which hands the host one memory block of strip bytes
// joined in order and unchanged, and the copy of the page's 160-byte record. Most tests build a
// file in memory, open it through TestImage and call export_strips, which returns the handle, the
// reported count and the host calls made on the way; a RawBlock then owns the handle and frees it.
// The message, live blocks, open locks and allocations are counters and state of the module,
// outside any one image, so tests clear the message or note the figures just before the call they
// judge. Later tests mix exports with row decoding to show that neither disturbs the other.
const FaxModule &M = fax_module();

// A strip data block as the host owns it: unlocked, named by handle.
class RawBlock {
public:
    explicit RawBlock(FaxHandle h) : handle_(h) {}
    ~RawBlock() {
        // A failed export returns handle 0, and tests wrap that too, so there may be nothing to
        // free.
        if (handle_) fax_global_free(handle_);
    }
    // Two copies would both free the same handle, so a block has exactly one owner.
    RawBlock(const RawBlock &) = delete;
    RawBlock &operator=(const RawBlock &) = delete;

    FaxHandle handle() const { return handle_; }
    uint32_t size() const { return fax_global_size(handle_); }
    // Copies the contents out and unlocks at once, so that reading a block leaves the module's
    // count of open locks as it was. The size is asked first because locking an empty block gives
    // null, which is not an error here.
    Bytes bytes() const {
        uint32_t n = size();
        if (n == 0) return {};
        const uint8_t *p = static_cast<const uint8_t *>(fax_global_lock(handle_));
        if (!p) return {};
        Bytes out(p, p + n);
        fax_global_unlock(handle_);
        return out;
    }

private:
    FaxHandle handle_;
};

// What one export gave back. The handle is not freed by this struct: the test has to pass it to a
// RawBlock, or expect it to be 0.
struct Export {
    FaxHandle handle;
    uint32_t count;
    std::vector<MemoryHost::Call> calls;  // the host calls the export made
    // Gives the sizes asked for, in call order, not the bytes delivered: a read of 4096 that got
    // 100 is listed as 4096. What came back is in the call's result field.
    std::vector<uint32_t> readSizes() const {
        std::vector<uint32_t> out;
        for (const auto &c : calls)
            if (c.op == 'r') out.push_back(c.b);
        return out;
    }
    // Keeps the seeks whose origin is 0, the start of the host's file, so the values compare
    // directly with strip positions in the built file.
    std::vector<uint32_t> absoluteSeeks() const {
        std::vector<uint32_t> out;
        for (const auto &c : calls)
            if (c.op == 's' && c.b == 0) out.push_back(c.a);
        return out;
    }
};

// Opening the image has already logged calls, so the log's length is noted first and only the part
// added by the export is kept. The count starts at a filler value, which makes an export that
// never writes it show up as a wrong total instead of a plausible 0.
Export export_strips(TestImage &image, uint32_t countBefore = 0xA5A5A5A5u) {
    size_t before = image.host.calls.size();
    Export e{0, countBefore, {}};
    e.handle = M.get_raw_strip_data(image.handle, &e.count);
    e.calls.assign(image.host.calls.begin() + static_cast<std::ptrdiff_t>(before), image.host.calls.end());
    return e;
}

Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    // The i >> 8 term keeps the bytes from repeating every 256, which i * 131 alone would do. With
    // seed 1, byte 0 is 17 and byte 4096 is 33, so a 4096-byte chunk stored twice or in the wrong
    // place fails the comparison.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
    return b;
}

// Strips of the given sizes, each its own pattern.
std::vector<Bytes> patterned_strips(const std::vector<size_t> &sizes, uint8_t seed) {
    std::vector<Bytes> strips;
    for (size_t i = 0; i < sizes.size(); ++i) strips.push_back(pattern(sizes[i], static_cast<uint8_t>(seed + i)));
    return strips;
}

Bytes concat(const std::vector<Bytes> &parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A page of one strip per row.
FaxFileBuilder striped_file(const std::vector<Bytes> &strips, std::vector<Entry> extra = {}) {
    FaxFileBuilder b;
    Page &p = b.page().size(1728, static_cast<uint32_t>(strips.size()));
    // Tag 278 is the number of rows per strip. With several strips it must be 1, so that the
    // height, which equals the number of strips, yields just as many strips; a lone strip holds
    // the whole page and goes without the tag.
    if (strips.size() > 1) p.add(short_tag(278, 1));
    for (Entry &e : extra) p.add(std::move(e));
    p.strips = strips;
    return b;
}

#if defined(_WIN32)
// GlobalFlags packs the lock count and the allocation flags into one value, and the mask picks out
// the count. The 32-bit handle is widened through uintptr_t before it becomes a pointer-sized
// HGLOBAL.
uint32_t lock_count(FaxHandle h) { return GlobalFlags(reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(h))) & GMEM_LOCKCOUNT; }
bool is_shareable(FaxHandle h) { return (GlobalFlags(reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(h))) & GMEM_DDESHARE) != 0; }
#endif

// On Windows this is a constant 0, so a comparison of before and after holds there whatever the
// module does; the check on allocations has force on the other platforms alone.
uint32_t allocations_so_far() {
#if defined(_WIN32)
    return 0;
#else
    return fax_test_allocations();
#endif
}

TEST(RawExport, OneStripIsReadInChunksOfTheScratchSize) {
    // Taken outside the inner scope, so that the comparison after it runs once both the image and
    // the exported block have been released.
    uint32_t blocksBefore = fax_live_blocks();
    {
        Bytes strip = pattern(10000, 1);
        Built built = striped_file({strip}).build();
        TestImage image(built.bytes);
        ASSERT_EQ(image.status, RC_OK);
        uint32_t locksBefore = fax_open_locks();

        Export e = export_strips(image);
        RawBlock block(e.handle);
        ASSERT_NE(e.handle, 0u);
        EXPECT_EQ(e.count, 10000u);
        EXPECT_EQ(block.size(), 10000u);
        EXPECT_EQ(block.bytes(), strip);
        // 10000 bytes are 4096 + 4096 + 1808. The single absolute seek expected next shows that
        // later chunks carry on from where the previous read stopped.
        EXPECT_EQ(e.readSizes(), (std::vector<uint32_t>{4096, 4096, 1808}));
        EXPECT_EQ(e.absoluteSeeks(), (std::vector<uint32_t>{built.stripPositions[0][0]}));
        // Handed over unlocked and not shareable.
        EXPECT_EQ(fax_open_locks(), locksBefore);
#if defined(_WIN32)
        EXPECT_EQ(lock_count(e.handle), 0u);
        EXPECT_TRUE(is_shareable(image.handle));  // the probe tells the module's own blocks
        EXPECT_FALSE(is_shareable(e.handle));
#endif
    }
    EXPECT_EQ(fax_live_blocks(), blocksBefore);
    EXPECT_EQ(fax_open_locks(), 0u);
}

TEST(RawExport, StripsFollowEachOtherWithoutGaps) {
    // The sizes total 9396 and put the second strip at 5000 and the third at 5300. Chunks do not
    // run across strips: the reads are 4096 and 904, then 300, then 4096, with one absolute seek
    // per strip. The third strip fills a chunk exactly and must not cause a further read of zero
    // bytes.
    std::vector<Bytes> strips = {pattern(5000, 2), pattern(300, 3), pattern(4096, 4)};
    Built built = striped_file(strips).build();
    TestImage image(built.bytes);
    ASSERT_EQ(image.status, RC_OK);

    Export e = export_strips(image);
    RawBlock block(e.handle);
    EXPECT_EQ(e.count, 9396u);
    ASSERT_EQ(block.size(), 9396u);
    Bytes got = block.bytes();
    EXPECT_EQ(got, concat(strips));
    EXPECT_TRUE(std::equal(strips[1].begin(), strips[1].end(), got.begin() + 5000));
    EXPECT_TRUE(std::equal(strips[2].begin(), strips[2].end(), got.begin() + 5300));
    EXPECT_EQ(e.absoluteSeeks(), built.stripPositions[0]);
    EXPECT_EQ(e.readSizes(), (std::vector<uint32_t>{4096, 904, 300, 4096}));
}

TEST(RawExport, SameBlockAtAnyBaseOffset) {
    // 6000 and 5000 take a full chunk and a partial one, 1 is the smallest strip that has data,
    // and 4097 leaves a single byte for its second chunk.
    const std::vector<std::vector<Bytes>> pages = {{pattern(6000, 5)}, {pattern(5000, 6), pattern(1, 7), pattern(4097, 8)}};
    for (const auto &strips : pages) {
        for (uint32_t base : {0u, 1u, 777u, 70001u}) {
            SCOPED_TRACE(testing::Message() << strips.size() << " strips at base " << base);
            Bytes file = striped_file(strips).bytes(base);
            // With 5000 more bytes behind the file, a read that starts a little too late still
            // gets its full length, so a wrong position shows as wrong contents instead of a short
            // read.
            Bytes tail = pattern(5000, 9);
            file.insert(file.end(), tail.begin(), tail.end());
            TestImage image(file, base);
            ASSERT_EQ(image.status, RC_OK);
            Export e = export_strips(image);
            RawBlock block(e.handle);
            EXPECT_EQ(e.count, concat(strips).size());
            EXPECT_EQ(block.bytes(), concat(strips));
        }
    }
}

TEST(RawExport, FillOrderTwoBytesStayAsStored) {
    // Tag 266 with value 2 says the bits of each byte are stored lowest first. Reversing them
    // would be visible here: 0x01 and 0x80 would swap, as would 0x0F and 0xF0, and 0x12 and 0x48.
    // The export must leave that step to whoever decodes the strip.
    Bytes strip = {0x01, 0x80, 0x0F, 0xF0, 0x12, 0x48, 0x00, 0xFF};
    TestImage image(striped_file({strip}, {short_tag(266, 2)}).bytes());
    ASSERT_EQ(image.status, RC_OK);
    Export e = export_strips(image);
    RawBlock block(e.handle);
    EXPECT_EQ(block.bytes(), strip);
}

TEST(RawExport, NoBytesGiveAnEmptyBlock) {
    TestImage image(striped_file({Bytes{}}).bytes());
    ASSERT_EQ(image.status, RC_OK);
    Export e = export_strips(image);
    RawBlock block(e.handle);
    EXPECT_EQ(e.count, 0u);
    EXPECT_NE(e.handle, 0u);  // a zero-byte moveable block exists
    EXPECT_EQ(block.size(), 0u);
    // An empty block is still a real block that has to be freed, but it has no memory to point at.
    // A host must therefore tell failure by the handle, not by a null lock.
    EXPECT_EQ(fax_global_lock(e.handle), nullptr);
    EXPECT_TRUE(e.readSizes().empty());
}

struct CutCase {
    const char *name;
    std::vector<size_t> strips;
    size_t cutInData;  // the file ends this many bytes into the strip data
};

// The first read that comes up short ends the export's reading: the host is
// asked for nothing more, and the rest of the block stays zero.
TEST(RawExport, FileCutInsideAStripLeavesZeros) {
    // Short covers a read that gets nothing at all: with the cut at 0 the first read returns 0,
    // and with the cut at 4096 the second one does. In the last case the middle strip starts at
    // 5000, so the reads are 4096, 904 and then 3000, of which 1500 arrive; the third strip is not
    // even sought.
    const CutCase cases[] = {
        {"inside the first of three strips", {5000, 3000, 2000}, 100},
        {"before the strip", {10000}, 0},
        {"inside the first chunk", {10000}, 100},
        {"at a chunk boundary", {10000}, 4096},
        {"inside the second chunk", {10000}, 6000},
        {"one byte short", {10000}, 9999},
        {"inside the middle strip", {5000, 3000, 2000}, 6500},
    };
    for (const CutCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> strips = patterned_strips(c.strips, 20);
        Built built = striped_file(strips).build();
        TestImage image(built.bytes);
        ASSERT_EQ(image.status, RC_OK);
        // The end is moved in after opening, so the page's tags were read from the whole file and
        // just the export meets the cut. Measuring from the first strip's position relies on the
        // strips lying back to back in the file.
        image.host.endAt = built.stripPositions[0][0] + static_cast<uint32_t>(c.cutInData);

        Export e = export_strips(image);
        RawBlock block(e.handle);
        Bytes expected = concat(strips);
        // The block keeps its full claimed size; the bytes that arrived before the cut stay,
        // including those of the read that came up short.
        std::fill(expected.begin() + static_cast<std::ptrdiff_t>(c.cutInData), expected.end(), 0);
        EXPECT_EQ(e.count, expected.size());
        EXPECT_EQ(block.size(), expected.size());
        EXPECT_EQ(block.bytes(), expected);
        ASSERT_FALSE(e.calls.empty());
        const MemoryHost::Call &last = e.calls.back();
        EXPECT_EQ(last.op, 'r') << "the short read is the export's last call";
        EXPECT_LT(last.result, static_cast<int64_t>(last.b));
        for (size_t i = 0; i + 1 < e.calls.size(); ++i) {
            if (e.calls[i].op == 'r') {
                EXPECT_EQ(e.calls[i].result, static_cast<int64_t>(e.calls[i].b)) << "read " << i;
            }
        }
    }
}

// A read that fails gives no block, whatever came before it.
TEST(RawExport, FailingReadGivesNoBlock) {
    const struct {
        const char *name;
        std::vector<size_t> strips;
        // For strips of 5000, 300 and 4096 bytes the reads are 4096, 904, 300 and 4096, so the
        // fourth is the last strip's only read.
        int failingRead;  // counted from the export's first
    } cases[] = {
        {"first chunk", {10000}, 1},
        {"second chunk", {10000}, 2},
        {"last strip of three", {5000, 300, 4096}, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> strips = patterned_strips(c.strips, 30);
        TestImage image(striped_file(strips).bytes());
        ASSERT_EQ(image.status, RC_OK);
        uint32_t blocksBefore = fax_live_blocks();
        // failReadFrom counts reads over the host's whole life, so those made while opening are
        // added to reach the export's own.
        image.host.failReadFrom = image.host.reads + c.failingRead;
        forget_message();
        Export e = export_strips(image);
        EXPECT_EQ(e.handle, 0u);
        // The total is worked out before any data is read and stays written when the export fails.
        // A nonzero count is therefore no sign of success; the handle is.
        EXPECT_EQ(e.count, concat(strips).size());
        EXPECT_EQ(fax_last_message(), "Error reading from file.");
        EXPECT_EQ(e.readSizes().size(), static_cast<size_t>(c.failingRead)) << "nothing asked after the failure";
        EXPECT_EQ(fax_live_blocks(), blocksBefore);
        EXPECT_EQ(fax_open_locks(), 0u);
    }
}

// Overwrites the value of a directory's entry for tag.
void set_entry_value(Bytes &bytes, uint32_t directory, uint16_t tag, uint32_t value) {
    uint32_t entries = bytes[directory] | (bytes[directory + 1] << 8);
    for (uint32_t i = 0; i < entries; ++i) {
        // A directory is a 2-byte entry count followed by 12-byte entries: tag, type, count, and
        // the value in the last four bytes, lowest byte first. The third entry thus starts at
        // directory + 26 and its value at directory + 34. Type and count stay as they were.
        size_t at = directory + 2 + 12 * i;
        if ((bytes[at] | (bytes[at + 1] << 8)) != tag) continue;
        for (int k = 0; k < 4; ++k) bytes[at + 8 + k] = static_cast<uint8_t>(value >> (8 * k));
        return;
    }
    ADD_FAILURE() << "no entry for tag " << tag;
}

// The file that claimed 256 MiB in 2,074 bytes: 64 MiB is the most a page
// may claim, and its block costs no read past the file's end.
TEST(RawExport, ClaimsUpTo64MiBAreReadAsFarAsTheFileGoes) {
    // 64 << 20 is 67108864 bytes. That very size must still be granted and one byte more refused,
    // which pins the comparison at the boundary.
    const uint32_t kLimit = 64u << 20;
    for (uint32_t claim : {kLimit, kLimit + 1}) {
        SCOPED_TRACE(claim);
        Bytes data = pattern(2000, 70);
        Built built = striped_file({data}).build();
        set_entry_value(built.bytes, built.directories[0], 279, claim);
        uint32_t start = built.stripPositions[0][0];
        // Counts everything from the strip's start to the file's end, which may be more than the
        // 2000 bytes of data. The claim covers whatever follows the data too, so the block is zero
        // only from this point on.
        size_t present = built.bytes.size() - start;
        TestImage image(built.bytes);
        ASSERT_EQ(image.status, RC_OK);
        forget_message();
        Export e = export_strips(image);
        RawBlock block(e.handle);
        EXPECT_EQ(e.count, claim);
        // A refused claim is reported in the count as it stands, but there is neither a block nor
        // a read.
        if (claim > kLimit) {
            EXPECT_EQ(e.handle, 0u);
            EXPECT_EQ(fax_last_message(), "Unable to allocate memory for image.");
            EXPECT_TRUE(e.readSizes().empty());
            continue;
        }
        ASSERT_NE(e.handle, 0u);
        EXPECT_EQ(block.size(), claim);
        EXPECT_EQ(e.readSizes().size(), 1u) << "the first chunk comes up short";
        Bytes got = block.bytes();
        ASSERT_EQ(got.size(), claim);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
        EXPECT_EQ(static_cast<size_t>(std::count(got.begin() + static_cast<std::ptrdiff_t>(present), got.end(), 0)),
                  claim - present);
    }
}

// Strip arrays that disagree with the page's strip count: the file is laid
// out once to learn where the strips land, then built with the arrays.
struct MismatchCase {
    const char *name;
    uint32_t height;  // one row per strip
    std::vector<int> offsets;  // strips named by StripOffsets; one value: a single-value entry
    std::vector<int> counts;   // the same for StripByteCounts
    std::vector<int> expected;  // strips in the block
};

TEST(RawExport, StripsWithoutBothAnOffsetAndALengthAreLeftOut) {
    const std::vector<Bytes> data = {pattern(700, 40), pattern(5000, 41), pattern(90, 42)};
    // Strip i is exported if both arrays have an entry i, so two lengths against three offsets
    // give two strips. A single value does not stand for strip 0 of a page with several strips:
    // those cases expect a block of no bytes, yet still a valid handle.
    const MismatchCase cases[] = {
        {"more strips than entries", 4, {0, 1}, {0, 1}, {0, 1}},
        {"fewer lengths than offsets", 3, {0, 1, 2}, {0, 1}, {0, 1}},
        {"fewer offsets than lengths", 3, {0, 1}, {0, 1, 2}, {0, 1}},
        {"single values for several strips", 3, {1}, {1}, {}},
        {"single offset, lengths present", 3, {1}, {0, 1, 2}, {}},
    };
    for (const MismatchCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Called twice with different positions. The choice between a single value and an array
        // depends on how many values there are, not on what they are, so both files have the same
        // layout.
        auto build = [&](const std::vector<uint32_t> &positions) {
            FaxFileBuilder b;
            Page &p = b.page().size(1728, c.height).add(short_tag(278, 1));
            // The strip bytes travel in a tag the reader skips.
            p.add(Entry{700, 1, static_cast<uint32_t>(concat(data).size()), 0, concat(data)});
            std::vector<uint32_t> offsets, counts;
            for (int i : c.offsets) offsets.push_back(positions[static_cast<size_t>(i)]);
            for (int i : c.counts) counts.push_back(static_cast<uint32_t>(data[static_cast<size_t>(i)].size()));
            p.add(offsets.size() == 1 ? long_tag(273, offsets[0]) : longs(273, offsets));
            p.add(counts.size() == 1 ? long_tag(279, counts[0]) : longs(279, counts));
            return b.bytes();
        };
        Bytes draft = build({0, 0, 0});
        Bytes all = concat(data);
        // Finds where the builder put the strip bytes in the draft, whose offsets are all 0 or
        // otherwise unused. The strips are 700, 5000 and 90 bytes long, so they start at first,
        // first + 700 and first + 5700. The size check after the second build guards against a
        // layout that moved.
        auto at = std::search(draft.begin(), draft.end(), all.begin(), all.end());
        ASSERT_NE(at, draft.end());
        uint32_t first = static_cast<uint32_t>(at - draft.begin());
        std::vector<uint32_t> positions = {first, first + 700, first + 5700};
        Bytes file = build(positions);
        ASSERT_EQ(file.size(), draft.size());

        TestImage image(file);
        ASSERT_EQ(image.status, RC_OK);
        Export e = export_strips(image);
        RawBlock block(e.handle);
        std::vector<Bytes> expected;
        for (int i : c.expected) expected.push_back(data[static_cast<size_t>(i)]);
        EXPECT_EQ(e.count, concat(expected).size());
        ASSERT_NE(e.handle, 0u);
        EXPECT_EQ(block.bytes(), concat(expected));
    }
}

// The counts are the lengths claimed by the strips, and reported is the total the host must see,
// held at 0xFFFFFFFF once the true sum no longer fits 32 bits.
struct ClaimCase {
    const char *name;
    std::vector<uint32_t> counts;
    uint32_t reported;
};

TEST(RawExport, ClaimedGigabytesGetNoBlock) {
    // In plain 32-bit arithmetic the third sum would come to 16 and the fourth to 1, small enough
    // to be granted a tiny block for huge strips. The total must stick at the top of the range
    // instead, so that the size limit catches it.
    const ClaimCase cases[] = {
        {"one strip of a gigabyte", {0x40000000u}, 0x40000000u},
        {"just above the limit", {0x08000000u, 0x08000001u}, 0x10000001u},
        {"a sum past 32 bits", {0x80000000u, 0x80000000u, 16}, 0xFFFFFFFFu},
        {"a sum that wraps to little", {0xFFFFFFFFu, 2}, 0xFFFFFFFFu},
    };
    for (const ClaimCase &c : cases) {
        SCOPED_TRACE(c.name);
        FaxFileBuilder b;
        Page &p = b.page().size(1728, static_cast<uint32_t>(c.counts.size()));
        if (c.counts.size() == 1) {
            p.add(long_tag(273, 8)).add(long_tag(279, c.counts[0]));
        } else {
            // All strips point at offset 8. Where they lie does not matter, since the claim has to
            // be refused before any strip is read.
            p.add(short_tag(278, 1)).add(longs(273, std::vector<uint32_t>(c.counts.size(), 8))).add(longs(279, c.counts));
        }
        TestImage image(b.bytes());
        ASSERT_EQ(image.status, RC_OK);
        uint32_t blocksBefore = fax_live_blocks();
        uint32_t allocationsBefore = allocations_so_far();
        forget_message();
        Export e = export_strips(image);
        EXPECT_EQ(e.handle, 0u);
        EXPECT_EQ(e.count, c.reported);
        EXPECT_EQ(fax_last_message(), "Unable to allocate memory for image.");
        EXPECT_TRUE(e.readSizes().empty());
        // The claim is turned down before memory is asked for, not because a huge allocation
        // happened to fail.
        EXPECT_EQ(allocations_so_far(), allocationsBefore);
        EXPECT_EQ(fax_live_blocks(), blocksBefore);
    }
}

struct NoMemoryCase {
    const char *name;
    std::vector<Bytes> strips;
    uint32_t failing;  // the allocation that fails, counted from the export's first
    uint32_t total;
};

TEST(RawExport, NoMemoryForTheBlockOrTheScratch) {
    // The export allocates the strip data block first and the scratch block second. When the
    // second fails, the first must be given back, which the live block count below verifies. The
    // total is reported in all three cases.
    const NoMemoryCase cases[] = {
        {"strip data block", {pattern(5000, 50), pattern(300, 51)}, 1, 5300},
        {"scratch block", {pattern(5000, 50), pattern(300, 51)}, 2, 5300},
        {"empty block", {Bytes{}}, 1, 0},
    };
    for (const NoMemoryCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestImage image(striped_file(c.strips).bytes());
        ASSERT_EQ(image.status, RC_OK);
        uint32_t blocksBefore = fax_live_blocks();
        forget_message();
        // Armed after the image is open, so that counting starts with the export's own
        // allocations, and disarmed right after it, so that closing this image and opening the
        // next are not affected.
        fax_fail_allocation(c.failing);
        Export e = export_strips(image);
        fax_fail_allocation(0);
        EXPECT_EQ(e.handle, 0u);
        EXPECT_EQ(e.count, c.total);
        EXPECT_EQ(fax_last_message(), "Unable to allocate memory for image.");
        EXPECT_TRUE(e.readSizes().empty());
        EXPECT_EQ(fax_live_blocks(), blocksBefore);
        EXPECT_EQ(fax_open_locks(), 0u);
    }
}

// Modified Huffman rows of a page 16 pixels wide, each behind an EOL.
class MhWriter {
public:
    // Runs alternate in colour and begin with white, so a row that starts black needs a white run
    // of 0 first, as in {0, 16}. A run is the index into the code tables and must lie within 0 to
    // 16; at this page width no longer run can occur.
    void row(const std::vector<int> &runs) {
        put("000000000001");
        bool white = true;
        for (int run : runs) {
            put(white ? kWhite[run] : kBlack[run]);
            white = !white;
        }
    }
    // Ends the strip with one more EOL and fills the last byte with zero bits, so each strip
    // starts on a byte boundary.
    Bytes finish() {
        put("000000000001");
        while (bits_ % 8) put("0");
        return out_;
    }

private:
    static constexpr const char *kWhite[17] = {"00110101", "000111", "0111", "1000", "1011", "1100",
                                               "1110", "1111", "10011", "10100", "00111", "01000",
                                               "001000", "000011", "110100", "110101", "101010"};
    static constexpr const char *kBlack[17] = {"0000110111", "010", "11", "10", "011", "0011",
                                               "0010", "00011", "000101", "000100", "0000100", "0000101",
                                               "0000111", "00000100", "00000111", "000011000", "0000010111"};
    // Writes the code's bits from the highest bit of a byte down and opens a new byte when the
    // last is full. An EOL followed by the runs 3, 5, 8 is 000000000001, 1000, 0011, 10011, which
    // gives 0x00, 0x18, 0x39 and then 0x80 before the next code.
    void put(const char *code) {
        for (const char *c = code; *c; ++c) {
            if (bits_ % 8 == 0) out_.push_back(0);
            if (*c == '1') out_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
            ++bits_;
        }
    }
    Bytes out_;
    size_t bits_ = 0;
};

// A row as it is coded and as it must come out decoded. The runs add up to 16 pixels: 3 white, 5
// black, 8 white is 11100000 11111111, or 0xE0, 0xFF.
struct Row {
    std::vector<int> runs;
    uint8_t bytes[2];  // white is 1
};

const Row kRows[] = {
    {{16}, {0xFF, 0xFF}}, {{3, 5, 8}, {0xE0, 0xFF}}, {{0, 16}, {0x00, 0x00}},
    {{8, 8}, {0xFF, 0x00}}, {{1, 1, 14}, {0xBF, 0xFF}}, {{10, 6}, {0xFF, 0xC0}},
};
constexpr uint32_t kRowCount = sizeof kRows / sizeof kRows[0];

// Reads rows [first, first + n) and checks them against kRows.
void expect_rows(FaxHandle image, uint32_t first, uint32_t n) {
    Bytes buffer(2 * n, 0x5A);
    // The rows come from wherever the decoder stands; first merely selects what to compare with,
    // so the caller must have brought the image to that row. A failed ASSERT leaves this helper
    // but not the test that called it.
    ASSERT_EQ(M.read_rows(image, buffer.data(), n, 2, 0, nullptr), RC_OK);
    for (uint32_t i = 0; i < n; ++i) {
        // The first row read lands in the last slot: with n = 3, row first is at buffer[4] and row
        // first + 2 at buffer[0].
        const uint8_t *slot = &buffer[2 * (n - 1 - i)];  // bottom-up
        EXPECT_EQ(slot[0], kRows[first + i].bytes[0]) << "row " << first + i;
        EXPECT_EQ(slot[1], kRows[first + i].bytes[1]) << "row " << first + i;
    }
}

Bytes header_copy(FaxHandle image) {
    Bytes copy(160, 0xEE);
    EXPECT_EQ(M.get_tiff_header(image, copy.data()), RC_OK);
    return copy;
}

TEST(RawExport, ExportsLeaveTheDecoderWhereItWas) {
    // Once with all six rows in one strip and once with three strips of two rows each.
    for (uint32_t rowsPerStrip : {kRowCount, 2u}) {
        SCOPED_TRACE(testing::Message() << rowsPerStrip << " rows per strip");
        std::vector<Bytes> strips;
        for (uint32_t first = 0; first < kRowCount; first += rowsPerStrip) {
            MhWriter w;
            for (uint32_t r = first; r < first + rowsPerStrip && r < kRowCount; ++r) w.row(kRows[r].runs);
            strips.push_back(w.finish());
        }
        FaxFileBuilder b;
        Page &p = b.page().size(16, kRowCount).add(short_tag(259, 3)).add(short_tag(278, rowsPerStrip));
        p.strips = strips;
        TestImage image(b.bytes());
        ASSERT_EQ(image.status, RC_OK);

        // Three rows stop the decoder partway through a strip in both layouts; with two rows per
        // strip it has done row 2 but not row 3. The export then has to move the host's file
        // position while the decoder still holds half-used input.
        expect_rows(image.handle, 0, 3);
        Bytes before = header_copy(image.handle);
        {
            Export e = export_strips(image);
            RawBlock block(e.handle);
            EXPECT_EQ(block.bytes(), concat(strips));
        }
        EXPECT_EQ(header_copy(image.handle), before);
        int32_t page = -1;
        EXPECT_EQ(M.get_page(image.handle, &page), RC_OK);
        EXPECT_EQ(page, 0);
        // Row counter, window and read buffer carry on as if nothing happened.
        expect_rows(image.handle, 3, kRowCount - 3);

        {
            // This second export comes when all rows have been read. Going back to row 1
            // afterwards makes the decoder find its strips again after the file position has been
            // moved.
            Export e = export_strips(image);
            RawBlock block(e.handle);
        }
        ASSERT_EQ(M.set_row(image.handle, 1), RC_OK);
        expect_rows(image.handle, 1, kRowCount - 1);
    }
}

TEST(RawExport, TiffHeaderIsCopiedWholeEveryTime) {
    std::vector<Bytes> strips = {pattern(10, 60), pattern(20, 61), pattern(30, 62)};
    FaxFileBuilder b = striped_file(strips, {rational(282, 204, 1)});
    b.page().size(800, 600);
    TestImage image(b.bytes(777), 777);
    ASSERT_EQ(image.status, RC_OK);

    // The two fills differ, so equal first 160 bytes mean that the call wrote all of them: a byte
    // left alone would be 0xEE in one buffer and 0x11 in the other. The 40 bytes behind them must
    // keep their fill, as the host's buffer may end at 160.
    Bytes first(200, 0xEE), second(200, 0x11);
    EXPECT_EQ(M.get_tiff_header(image.handle, first.data()), RC_OK);
    EXPECT_EQ(fax_open_locks(), 0u);
    EXPECT_EQ(M.get_tiff_header(image.handle, second.data()), RC_OK);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 160, second.begin()));
    EXPECT_TRUE(std::all_of(first.begin() + 160, first.end(), [](uint8_t v) { return v == 0xEE; }));
    EXPECT_TRUE(std::all_of(second.begin() + 160, second.end(), [](uint8_t v) { return v == 0x11; }));

    TiffHeader t;
    std::memcpy(&t, first.data(), sizeof t);
    EXPECT_EQ(t.marker, 0x4646);
    EXPECT_EQ(t.width, 1728u);
    EXPECT_EQ(t.height, 3u);
    EXPECT_EQ(t.stripsPerImage, 3u);
    EXPECT_NE(t.stripOffsets, 0u);
    EXPECT_NE(t.stripByteCounts, 0u);
    EXPECT_EQ(t.xResolution[0], 204u);
    EXPECT_EQ(t.pageCount, 2u);
    // The record follows the current page.
    ASSERT_EQ(M.set_page(image.handle, 1), RC_OK);
    TiffHeader next;
    ASSERT_EQ(M.get_tiff_header(image.handle, &next), RC_OK);
    EXPECT_EQ(next.width, 800u);
    EXPECT_EQ(next.height, 600u);
    EXPECT_EQ(next.pageCount, 2u);
}

uint32_t u32_at(const Bytes &record, size_t at) {
    // The top byte is made unsigned before the shift, since a value of 0x80 or more moved up 24
    // places does not fit a signed int.
    return record[at] | (record[at + 1] << 8) | (record[at + 2] << 16) | (static_cast<uint32_t>(record[at + 3]) << 24);
}

// The 160 bytes a host receives, read at the interface's offsets rather
// than through the struct: a field in the wrong place fails here.
TEST(RawExport, TiffHeaderFieldsLieAtTheirOffsets) {
    FaxFileBuilder b;
    // 37 rows at 10 per strip make four strips, the last of 7 rows, which is why the table below
    // expects 4 at offset 24.
    Page &first = b.page().size(1728, 37);
    first.add(short_tag(255, 2)).add(short_tag(259, 3)).add(short_tag(262, 1)).add(short_tag(263, 2));
    first.add(short_tag(266, 2)).add(short_tag(277, 1)).add(short_tag(278, 10)).add(short_tag(280, 3));
    first.add(short_tag(281, 7)).add(rational(282, 204, 1)).add(rational(283, 196, 2)).add(long_tag(292, 4));
    first.add(long_tag(293, 5)).add(short_tag(296, 3)).add(short_tag(317, 2));
    first.add(shorts(320, {0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF}));
    first.strips = {pattern(11, 1), pattern(12, 2), pattern(13, 3), pattern(14, 4)};
    b.page().size(640, 480).strips = {pattern(500, 5)};
    Built built = b.build();
    TestImage image(built.bytes);
    ASSERT_EQ(image.status, RC_OK);

    const struct {
        size_t at;
        uint32_t value;
    } firstPage[] = {
        {4, 2},     {8, 1728},  {12, 37},  {16, 1},   {20, 3},  {24, 4},   {36, 10},  {48, 1},  {52, 3},
        {56, 7},    {72, 2},    {76, 204}, {80, 1},   {84, 196}, {88, 2},  {92, 0},   {96, 0},  {108, 2},
        {112, 1},   {116, 1},   {120, 1},  {128, 2},  {132, 216}, {136, 3}, {140, 0}, {144, 2}, {148, 4},
        {152, 5},   {156, 2},
    };
    Bytes record = header_copy(image.handle);
    EXPECT_EQ(record[0] | (record[1] << 8), 0x4646);
    EXPECT_EQ(record[60] | (record[61] << 8), 2) << "threshholding, 16 bits at 60";
    for (const auto &f : firstPage) EXPECT_EQ(u32_at(record, f.at), f.value) << "at " << f.at;
    // The handles name the page's own arrays: four offsets, four counts, six map values.
    const struct {
        size_t at;
        uint32_t bytes;
    } arrays[] = {{32, 16}, {44, 16}, {100, 24}};
    // Four strips take 16 bytes, 4 for each value. The colour map is written to the file as six
    // 16-bit values but held as 24 bytes, so its values are widened to 4 bytes as well. The
    // handles remain the image's, and the test does not free them.
    for (const auto &a : arrays) {
        FaxHandle h = u32_at(record, a.at);
        EXPECT_NE(h, 0u) << "at " << a.at;
        if (h) {
            EXPECT_EQ(fax_global_size(h), a.bytes) << "at " << a.at;
        }
    }

    // A page with one strip keeps offset and length in the record itself, at 28 and 40, and its
    // array handles are 0. The colour map handle must be 0 as well: nothing of the first page's
    // arrays may linger after the switch.
    ASSERT_EQ(M.set_page(image.handle, 1), RC_OK);
    record = header_copy(image.handle);
    EXPECT_EQ(u32_at(record, 8), 640u);
    EXPECT_EQ(u32_at(record, 12), 480u);
    EXPECT_EQ(u32_at(record, 28), built.stripPositions[1][0]) << "stripOffset";
    EXPECT_EQ(u32_at(record, 32), 0u);
    EXPECT_EQ(u32_at(record, 40), 500u) << "stripByteCount";
    EXPECT_EQ(u32_at(record, 44), 0u);
    EXPECT_EQ(u32_at(record, 100), 0u) << "no colour map";
    EXPECT_EQ(u32_at(record, 144), 2u);
}

TEST(RawExport, BadHandles) {
    // Zero and a number that no call here returned as a handle must be refused alike.
    for (FaxHandle bad : {FaxHandle{0}, FaxHandle{12345}}) {
        SCOPED_TRACE(bad);
        forget_message();
        Bytes buffer(160, 0x3C);
        EXPECT_EQ(M.get_tiff_header(bad, buffer.data()), RC_BAD_HANDLE);
        EXPECT_EQ(fax_last_message(), "Invalid image handle.");
        EXPECT_EQ(buffer, Bytes(160, 0x3C));

        forget_message();
        // With a bad handle the count is not written at all, unlike an export that fails on a
        // valid image and still reports its total.
        uint32_t count = 0xC0FFEEu;
        EXPECT_EQ(M.get_raw_strip_data(bad, &count), 0u);
        EXPECT_EQ(fax_last_message(), "Invalid image handle.");
        EXPECT_EQ(count, 0xC0FFEEu);
    }
}

}  // namespace
