// Rows to the host: slot order, byte offsets, progress and cancellation,
// strip switching, row seeking, and files whose data ends early.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Fax/image_context.h"
#include "tests/support/fax_builder.h"
#include "tests/support/memory_host.h"
#include "tests/support/mh_writer.h"
#include "tests/support/module_api.h"
#include "tests/support/test_image.h"

namespace {

using Bytes = std::vector<uint8_t>;
using faxtest::BitWriter;
using faxtest::rendered_row;

const FaxModule &M = fax_module();

// Preset for slot bytes, so that a byte the module leaves alone can be told from one it writes. A
// fixture row holds one black run of five pixels on white, so none of its bytes can come out as
// 0xAA, which alternates from bit to bit.
constexpr uint8_t kUntouched = 0xAA;

// Row r of every fixture page: a black run whose place tells the rows apart.
std::vector<int> runs_of_row(int r, int width) {
    // The white run before the black one takes 1 to width - 8 pixels, which leaves at least 3
    // white pixels behind. At width 64, row 0 is {1, 5, 58} and row 55 is {56, 5, 3}; row 56 would
    // look like row 0 again, so a fixture of this width can tell at most 56 rows apart. The width
    // must be greater than 8.
    int white = r % (width - 8) + 1;
    return {white, 5, width - white - 5};
}

Bytes expected_row(int r, int width) { return rendered_row(width, runs_of_row(r, width)); }

// Row numbers count from the top of the page, not of the strip, so a strip's rows can be compared
// directly with expected_row. The writer is returned instead of its bytes because a test that cuts
// the data inside a strip needs bit_count.
BitWriter coded_rows(int first, int count, int width) {
    BitWriter w;
    for (int r = first; r < first + count; ++r) w.row(runs_of_row(r, width));
    return w;
}

struct PageLayout {
    int width = 64;
    int height = 30;
    int rowsPerStrip = 0;  // 0: no RowsPerStrip entry, one strip
    int compression = 3;
};

faxtest::Built build_page(const PageLayout &layout) {
    faxtest::FaxFileBuilder builder;
    faxtest::Page &page = builder.page();
    page.size(static_cast<uint32_t>(layout.width), static_cast<uint32_t>(layout.height));
    page.add(faxtest::short_tag(259, static_cast<uint32_t>(layout.compression)));
    // Without a RowsPerStrip entry the one strip holds the whole page. Otherwise the last strip
    // takes what is left: 40 rows in strips of 7 give five full strips and one of 5 rows.
    int perStrip = layout.rowsPerStrip ? layout.rowsPerStrip : layout.height;
    if (layout.rowsPerStrip) page.add(faxtest::short_tag(278, static_cast<uint32_t>(layout.rowsPerStrip)));
    for (int first = 0; first < layout.height; first += perStrip)
        page.strips.push_back(coded_rows(first, std::min(perStrip, layout.height - first), layout.width).bytes());
    return builder.build();
}

// An image every test expects to open and to close cleanly, read slot by
// slot.
class Image : public faxtest::TestImage {
public:
    // EXPECT, because the fatal ASSERT macros return from the function they stand in and cannot be
    // used in a constructor or destructor. A test therefore goes on after a failed open.
    explicit Image(Bytes file) : TestImage(std::move(file)) { EXPECT_EQ(status, RC_OK); }
    // Closing is part of what a test checks, also after a cancelled call, a failed allocation or a
    // failed read: whatever happened before, the handle must still close with RC_OK.
    ~Image() { EXPECT_EQ(close(), RC_OK); }

    // rowCount slots of rowBytes bytes, preset to kUntouched.
    int32_t read(Bytes &buffer, uint32_t rowCount, uint32_t rowBytes, uint32_t byteOffset = 0,
                 ProgressInfo *progress = nullptr) {
        // The whole buffer is preset anew on each call, so nothing from an earlier read can pass
        // for a delivered row. Its size is exactly the slots, with no room behind them; a test
        // that looks for writes past the last slot has to bring its own buffer.
        buffer.assign(static_cast<size_t>(rowCount) * rowBytes, kUntouched);
        return M.read_rows(handle, buffer.data(), rowCount, rowBytes, byteOffset, progress);
    }
    // The next row, straight into a slot of the row's size.
    Bytes next_row(int width) {
        // With a single slot the order of slots does not matter. The call moves the image on by
        // one row, so tests also use it to find out which row the image stands at. The size is
        // rounded up to whole bytes: 61 pixels take 8 bytes, 1 pixel takes 1.
        Bytes row;
        EXPECT_EQ(read(row, 1, static_cast<uint32_t>((width + 7) / 8)), RC_OK);
        return row;
    }
    // An index into the host's log: take it before a module call and pass it to calls_since
    // afterwards to get just the host calls that the module made in between.
    size_t calls_so_far() const { return host.calls.size(); }
    std::vector<MemoryHost::Call> calls_since(size_t mark) const {
        return std::vector<MemoryHost::Call>(host.calls.begin() + static_cast<long>(mark), host.calls.end());
    }
};

// Slots are numbered as they lie in memory, the reverse of the order of the rows: of n rows read
// in one call, row r lies in slot n - 1 - r.
Bytes slot(const Bytes &buffer, uint32_t k, uint32_t rowBytes) {
    return Bytes(buffer.begin() + k * rowBytes, buffer.begin() + (k + 1) * rowBytes);
}

Bytes padded(Bytes row, size_t size, uint8_t fill) {
    row.resize(size, fill);
    return row;
}

std::vector<uint32_t> absolute_seeks(const std::vector<MemoryHost::Call> &calls) {
    std::vector<uint32_t> out;
    // In the log, an 's' entry holds the offset in a and the origin in b. Origin 0 counts from the
    // start of the file; seeks relative to the current position, such as the one that skips
    // uncoded rows, are left out.
    for (const MemoryHost::Call &c : calls)
        if (c.op == 's' && c.b == 0) out.push_back(c.a);
    return out;
}

// Filled by record_progress through the userData pointer of the host's record, so it must outlive
// the calls that are given this record.
struct Recorder {
    std::vector<uint32_t> percents;
    std::vector<FaxValue> owners;
    size_t stopAtCall = 0;  // 0: never stop
};

int32_t FAX_API record_progress(FaxValue owner, uint32_t percent, FaxValue userData) {
    Recorder *r = reinterpret_cast<Recorder *>(userData);
    r->owners.push_back(owner);
    r->percents.push_back(percent);
    // The report is stored before the test, so it counts itself: with stopAtCall 5 the fifth
    // report returns 0 and stops the call. Later reports, should there be any, would be refused as
    // well.
    return r->stopAtCall && r->percents.size() >= r->stopAtCall ? 0 : 1;
}

// Starts with done and pending at 0. The owner value has no meaning of its own; it is there to be
// handed back unchanged to the routine.
ProgressInfo progress_for(Recorder &r, uint32_t step, uint32_t total) {
    ProgressInfo p{};
    p.callback = record_progress;
    p.step = step;
    p.total = total;
    p.userData = reinterpret_cast<FaxValue>(&r);
    p.owner = 0x1234;
    return p;
}

class RowDelivery : public ::testing::Test {};

TEST_F(RowDelivery, RowsFillTheSlotsFromTheLastOne) {
    Image image(build_page({}).bytes);
    Bytes buffer;
    ASSERT_EQ(image.read(buffer, 3, 12), RC_OK);
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(slot(buffer, k, 12), padded(expected_row(static_cast<int>(2 - k), 64), 12, kUntouched))
            << "slot " << k << "; bytes past the row keep what the host had";
    // The next row is row 3, so the call counted exactly the three rows it delivered.
    EXPECT_EQ(image.next_row(64), expected_row(3, 64));
}

// Rows of runs of 1 to 63 pixels, most of them decoded two at a time, in one
// call, painted in either sense: each row as written, whatever the rows
// before it left behind.
TEST_F(RowDelivery, RowsOfShortRunsComeOutAsWritten) {
    const int width = 1728, height = 48;
    // A fixed seed: std::mt19937 gives the same sequence on every platform, so a failing row can
    // be reproduced.
    std::mt19937 random(20261224);
    std::vector<std::vector<int>> runs(height);
    BitWriter coded;
    for (std::vector<int> &row : runs) {
        for (int x = 0; x < width;) {
            // The last run is cut to what is left, so that the runs add up to the width: with 1720
            // pixels placed, a drawn run of 20 becomes 8. The number of runs varies, so a row may
            // end in either colour.
            int run = std::min(1 + static_cast<int>(random() % 63), width - x);
            row.push_back(run);
            x += run;
        }
        coded.row(row);
    }
    // The same coded data is read under both values; just the sense of the pixels may differ. The
    // expected row is rendered in the sense of photometric 0 or in the opposite one.
    for (uint32_t photometric : {0u, 3u}) {
        faxtest::FaxFileBuilder builder;
        faxtest::Page &page = builder.page();
        page.size(width, height);
        page.add(faxtest::short_tag(259, 3));
        page.add(faxtest::short_tag(262, photometric));
        page.strips.push_back(coded.bytes());
        Image image(builder.build().bytes);
        const uint32_t rowBytes = width / 8;
        Bytes buffer;
        ASSERT_EQ(image.read(buffer, height, rowBytes), RC_OK);
        for (int r = 0; r < height; ++r)
            EXPECT_EQ(slot(buffer, static_cast<uint32_t>(height - 1 - r), rowBytes),
                      rendered_row(width, runs[r], photometric == 0))
                << "row " << r << ", photometric " << photometric;
    }
}

// Runs of blank rows coded alike, EOL fill and all, as an encoder that ends
// its EOLs on a byte boundary writes them, the fill changing now and then
// and rows of runs between, read in two calls: each row as written, also
// the first one coded otherwise after a run of them.
TEST_F(RowDelivery, RunsOfBlankRowsCodedAlikeComeOutAsWritten) {
    std::mt19937 random(20261224);
    for (int width : {1728, 2048, 2623, 200, 61, 1}) {
        const int height = 150;
        std::vector<std::vector<int>> runs(height);
        BitWriter coded;
        int fill = 3;
        for (std::vector<int> &row : runs) {
            // One row in ten, on average, draws a new EOL fill of 0 to 24 bits, which the rows
            // after it keep. Pick 3 lengthens the fill by one bit for its own row alone, so a run
            // of rows coded alike is broken by a row that is just as blank but coded one bit
            // longer.
            int pick = static_cast<int>(random() % 10);
            if (pick == 0) fill = static_cast<int>(random() % 25);
            row = {width};
            // Three runs that add up to the width despite the rounding: 200 gives 66, 50 and 84.
            // Narrow pages keep the blank row here, as a run could come out as zero.
            if (pick == 1 && width > 8) row = {width / 3, width / 4, width - width / 3 - width / 4};
            // A row that is blank up to one black pixel at its end. At width 1 this is {0, 1}: a
            // white run of no pixels, then the whole row in black.
            if (pick == 2) row = {width - 1, 1};
            coded.zeros(pick == 3 ? fill + 1 : fill).row(row);
        }
        faxtest::FaxFileBuilder builder;
        faxtest::Page &page = builder.page();
        page.size(static_cast<uint32_t>(width), height);
        page.add(faxtest::short_tag(259, 3));
        page.add(faxtest::short_tag(262, 0));
        page.strips.push_back(coded.bytes());
        Image image(builder.build().bytes);
        const uint32_t rowBytes = static_cast<uint32_t>((width + 7) / 8);
        // The second call takes the remaining 89 rows and starts wherever row 61 happens to fall,
        // also in the middle of a run of blank rows, so what the first call leaves behind must be
        // enough to go on.
        const int firstCall = 61;
        for (int first : {0, firstCall}) {
            const int count = first == 0 ? firstCall : height - firstCall;
            Bytes buffer;
            ASSERT_EQ(image.read(buffer, static_cast<uint32_t>(count), rowBytes), RC_OK);
            for (int r = first; r < first + count; ++r)
                ASSERT_EQ(slot(buffer, static_cast<uint32_t>(first + count - 1 - r), rowBytes),
                          rendered_row(width, runs[static_cast<size_t>(r)]))
                    << "width " << width << ", row " << r;
        }
    }
}

// What the image keeps between calls, read from its block.
struct StoredState {
    uint32_t row;
    uint32_t bitWindow;
    int32_t bitCount, bufPos, bufFilled, dataEnded, padBits, lastRowEnd;
    // All eight fields have to agree. The bytes in the read buffer are not among them, but their
    // position and number are, so two readers that stand at different bits of the data are told
    // apart.
    bool operator==(const StoredState &o) const {
        return row == o.row && bitWindow == o.bitWindow && bitCount == o.bitCount && bufPos == o.bufPos &&
               bufFilled == o.bufFilled && dataEnded == o.dataEnded && padBits == o.padBits && lastRowEnd == o.lastRowEnd;
    }
};
// GoogleTest finds this function by argument-dependent lookup when a comparison fails, so it must
// stay in the namespace of StoredState. Without it the message would show raw bytes.
void PrintTo(const StoredState &s, std::ostream *os) {
    *os << "row " << s.row << ", window " << std::hex << s.bitWindow << std::dec << " (" << s.bitCount
        << " bits), buffer " << s.bufPos << "/" << s.bufFilled << (s.dataEnded ? " ended" : "") << ", pad " << s.padBits
        << ", row end " << s.lastRowEnd;
}

// Copies the fields while the block is locked, so that nothing points into it once it is unlocked.
// If the lock fails, the test is marked as failed and a zeroed state is returned; there is nothing
// to unlock then.
StoredState stored_state(FaxHandle handle) {
    const auto *ctx = static_cast<const fax::ImageContext *>(fax_global_lock(handle));
    EXPECT_NE(ctx, nullptr);
    if (!ctx) return {};
    StoredState s{ctx->row,     ctx->bitWindow, ctx->bitCount, ctx->bufPos,   ctx->bufFilled,
                  ctx->dataEnded, ctx->padBits, ctx->lastRowEnd};
    fax_global_unlock(handle);
    return s;
}

// Runs of blank rows coded alike, which a build may take several at a
// time, come out as row by row: the same rows, the same state kept after
// each call, the same reads of the host's file. Runs that cross the read
// buffer's end and strip boundaries, blank rows coded with other fill, and
// a strip whose data ends inside a run.
TEST_F(RowDelivery, BlankRowsComeOutTheSameHoweverManyACallTakes) {
    struct Layout {
        int width, height, rowsPerStrip;
        bool cutLastStrip;
    };
    // The one-strip pages give long runs of blank rows. Strips of 64 and 7 rows put boundaries
    // inside the runs; 300 rows in strips of 7 leave 6 rows in the last strip. With one row in a
    // strip, a boundary follows every row, so no run can be taken across it unnoticed.
    const Layout layouts[] = {{1728, 3000, 0, false}, {1728, 3000, 0, true}, {1728, 700, 64, false},
                              {1728, 300, 7, true},   {61, 2000, 0, false},  {2560, 500, 1, false}};
    std::mt19937 random(20270102);
    for (const Layout &l : layouts) {
        faxtest::FaxFileBuilder builder;
        faxtest::Page &page = builder.page();
        page.size(static_cast<uint32_t>(l.width), static_cast<uint32_t>(l.height));
        page.add(faxtest::short_tag(259, 3));
        page.add(faxtest::short_tag(262, 0));
        const int perStrip = l.rowsPerStrip ? l.rowsPerStrip : l.height;
        if (l.rowsPerStrip) page.add(faxtest::short_tag(278, static_cast<uint32_t>(l.rowsPerStrip)));
        for (int first = 0; first < l.height; first += perStrip) {
            BitWriter strip;
            for (int r = first; r < std::min(first + perStrip, l.height); ++r) {
                // About 39 rows in 40 have the usual fill of 4 bits, which makes the runs long.
                // Pick 0 draws another fill of 0 to 19 bits, which may be 4 again; pick 1 puts
                // three black pixels in the middle of the row, at width 1728 as {864, 3, 861}.
                const int pick = static_cast<int>(random() % 40);
                strip.zeros(pick == 0 ? static_cast<int>(random() % 20) : 4);
                if (pick == 1 && l.width > 8) strip.row({l.width / 2, 3, l.width - l.width / 2 - 3});
                else strip.row({l.width});
            }
            Bytes bytes = strip.bytes();
            // Only the last strip loses its final third, while the page's height still counts all
            // of its rows. The data then ends long before the rows do, and what follows is checked
            // against the row-by-row reading, not against the rows as they were written.
            if (l.cutLastStrip && first + perStrip >= l.height) bytes.resize(bytes.size() * 2 / 3);
            page.strips.push_back(bytes);
        }
        const Bytes file = builder.build().bytes;
        const uint32_t rowBytes = static_cast<uint32_t>((l.width + 7) / 8);

        // Row by row first: the rows and the state after each.
        std::vector<Bytes> rows;
        // states[r] is the state after row r, the one to compare with after any call whose last
        // row is r.
        std::vector<StoredState> states;
        std::vector<MemoryHost::Call> calls;
        {
            // The log is copied before this image closes, and so are the counts compared with it
            // below. Both therefore cover the opening and the rows, and neither includes the calls
            // that closing makes.
            Image image(file);
            for (int r = 0; r < l.height; ++r) {
                rows.push_back(image.next_row(l.width));
                states.push_back(stored_state(image.handle));
            }
            calls = image.host.calls;
        }
        for (int perCall : {2, 3, 17, 250, l.height}) {
            Image image(file);
            for (int first = 0; first < l.height; first += perCall) {
                // The last call may be shorter: 3000 rows at 17 a call end with a call of 8.
                const int count = std::min(perCall, l.height - first);
                Bytes buffer;
                ASSERT_EQ(image.read(buffer, static_cast<uint32_t>(count), rowBytes), RC_OK);
                for (int r = first; r < first + count; ++r)
                    ASSERT_EQ(slot(buffer, static_cast<uint32_t>(first + count - 1 - r), rowBytes), rows[r])
                        << "width " << l.width << ", " << perCall << " rows a call, row " << r;
                ASSERT_EQ(stored_state(image.handle), states[first + count - 1])
                    << "width " << l.width << ", " << perCall << " rows a call, after row " << first + count - 1;
            }
            // The numbers of host calls are compared, not the calls themselves: taking several
            // rows at a time must not cost an extra read or seek, nor save one.
            EXPECT_EQ(image.host.calls.size(), calls.size()) << "width " << l.width << ", " << perCall << " rows a call";
        }
    }
}

TEST_F(RowDelivery, NoRowsDeliversNothing) {
    Image image(build_page({}).bytes);
    Recorder recorder;
    // With a step of 1, a single delivered row of 8 bytes would cause a report, so an empty
    // recorder shows that no row was counted.
    ProgressInfo progress = progress_for(recorder, 1, 100);
    size_t mark = image.calls_so_far();
    Bytes guard(16, kUntouched);
    EXPECT_EQ(M.read_rows(image.handle, guard.data(), 0, 8, 0, &progress), RC_OK);
    EXPECT_EQ(guard, Bytes(16, kUntouched));
    EXPECT_TRUE(image.calls_since(mark).empty());
    EXPECT_TRUE(recorder.percents.empty());
    EXPECT_EQ(progress.pending, 0u);
    EXPECT_EQ(image.next_row(64), expected_row(0, 64));
}

TEST_F(RowDelivery, ByteOffsetCopiesPartOfTheRow) {
    PageLayout layout;
    layout.width = 80;  // 10 bytes a row, a scratch row of 13
    Image image(build_page(layout).bytes);
    Bytes buffer;
    // Starting at byte 2, the 8 bytes of a slot end exactly with the row's 10 bytes, so nothing
    // has to be filled up here.
    ASSERT_EQ(image.read(buffer, 2, 8, 2), RC_OK);
    for (uint32_t k = 0; k < 2; ++k) {
        Bytes row = expected_row(static_cast<int>(1 - k), 80);
        EXPECT_EQ(slot(buffer, k, 8), Bytes(row.begin() + 2, row.end())) << "slot " << k;
    }
    // Past the decoded row the scratch row holds zeros; past the scratch row
    // there is nothing to copy, and the slot gets zeros too.
    ASSERT_EQ(image.read(buffer, 1, 8, 8), RC_OK);
    Bytes row2 = expected_row(2, 80);
    // The slot covers bytes 8 to 15: bytes 8 and 9 come from the row, 10 to 12 from the zeros at
    // the end of the scratch row, and 13 to 15 lie past it. The zeros are written, since the
    // preset was 0xAA.
    EXPECT_EQ(buffer, (Bytes{row2[8], row2[9], 0, 0, 0, 0, 0, 0}));
}

// BitsPerSample 0 makes bytesPerRow 0, yet the decoder still writes a row
// of the page's width into the scratch row.
TEST_F(RowDelivery, ScratchRowHoldsTheDecodedRowWhateverBytesPerRowSays) {
    faxtest::FaxFileBuilder builder;
    builder.page().size(64, 4).add(faxtest::short_tag(258, 0)).strips.push_back(coded_rows(0, 4, 64).bytes());
    Image image(builder.bytes());
    Bytes buffer;
    // The byte offset sends the rows through the scratch row. Slots of the row's full size would
    // be painted directly and would not show how large the scratch row is.
    ASSERT_EQ(image.read(buffer, 2, 4, 4), RC_OK);
    for (uint32_t k = 0; k < 2; ++k) {
        Bytes row = expected_row(static_cast<int>(1 - k), 64);
        EXPECT_EQ(slot(buffer, k, 4), Bytes(row.begin() + 4, row.end())) << "slot " << k;
    }
}

TEST_F(RowDelivery, SlotSmallerThanTheRowGetsOnlyItsBytes) {
    PageLayout layout;
    layout.width = 80;
    Image image(build_page(layout).bytes);
    // The 12 bytes of the three slots are followed by 8 guard bytes. The module is called directly
    // because Image::read would size the buffer to the slots alone. Each row has 10 bytes, so a
    // full row copied into the last slot would reach into the guard.
    Bytes buffer(3 * 4 + 8, kUntouched);
    ASSERT_EQ(M.read_rows(image.handle, buffer.data(), 3, 4, 0, nullptr), RC_OK);
    for (uint32_t k = 0; k < 3; ++k) {
        Bytes row = expected_row(static_cast<int>(2 - k), 80);
        EXPECT_EQ(slot(buffer, k, 4), Bytes(row.begin(), row.begin() + 4)) << "slot " << k;
    }
    EXPECT_EQ(Bytes(buffer.begin() + 12, buffer.end()), Bytes(8, kUntouched)) << "written past the last slot";
}

TEST_F(RowDelivery, ProgressReportsAfterMoreThanAStep) {
    PageLayout layout;
    layout.height = 40;
    Image image(build_page(layout).bytes);
    Recorder recorder;
    ProgressInfo progress = progress_for(recorder, 1000, 10000);
    std::vector<int> callAfterRow;
    Bytes buffer;
    for (int r = 1; r <= 40; ++r) {
        size_t before = recorder.percents.size();
        // Pending grows by the size of the slot, 300 bytes, and not by the 8 bytes of a decoded
        // row. The total of 10000 is therefore passed before the 40 rows, 12000 bytes in all, are
        // through.
        ASSERT_EQ(image.read(buffer, 1, 300, 0, &progress), RC_OK);
        ASSERT_LE(recorder.percents.size(), before + 1);
        if (recorder.percents.size() > before) callAfterRow.push_back(r);
    }
    ASSERT_GE(recorder.percents.size(), 4u);
    // Row 4 brings pending to 1200, past the step: done becomes 1200, or 12 percent, and 1200 %
    // 1000 = 200 stays pending. Row 7 reaches 1100, so done is 2300, and 100 stay. Row 10 reaches
    // exactly 1000, which is no report; row 11 reaches 1300, and done is 3600.
    EXPECT_EQ(std::vector<int>(callAfterRow.begin(), callAfterRow.begin() + 3), (std::vector<int>{4, 7, 11}));
    EXPECT_EQ(std::vector<uint32_t>(recorder.percents.begin(), recorder.percents.begin() + 3),
              (std::vector<uint32_t>{12, 23, 36}));
    for (size_t i = 0; i < callAfterRow.size(); ++i) {
        // The remainder that stays pending is added again with the next report, so done runs ahead
        // of the bytes delivered. It stands at 9500 after row 27; row 31 adds 1300, and 10800 is
        // capped to the total of 10000. From there on each report says 100.
        if (callAfterRow[i] >= 31) {
            EXPECT_EQ(recorder.percents[i], 100u) << "after row " << callAfterRow[i];
        } else {
            EXPECT_LT(recorder.percents[i], 100u) << "after row " << callAfterRow[i];
        }
        EXPECT_EQ(recorder.owners[i], 0x1234u);
    }
    EXPECT_EQ(progress.done, 10000u);
}

TEST_F(RowDelivery, PendingEqualToTheStepIsNotYetAReport) {
    struct Case {
        uint32_t pendingBefore;
        size_t calls;
        uint32_t doneAfter;
        uint32_t pendingAfter;
    };
    // A row adds 100 bytes. From 900, pending reaches 1000, which equals the step, so nothing is
    // reported and the sum stays pending. From 901 it reaches 1001: done becomes 1001, which is 10
    // percent of 10000, and 1001 % 1000 = 1 remains.
    for (Case c : {Case{900, 0, 0, 1000}, Case{901, 1, 1001, 1}}) {
        Image image(build_page({}).bytes);
        Recorder recorder;
        ProgressInfo progress = progress_for(recorder, 1000, 10000);
        progress.pending = c.pendingBefore;
        Bytes buffer;
        ASSERT_EQ(image.read(buffer, 1, 100, 0, &progress), RC_OK);
        EXPECT_EQ(recorder.percents.size(), c.calls) << "pending before " << c.pendingBefore;
        EXPECT_EQ(progress.done, c.doneAfter);
        EXPECT_EQ(progress.pending, c.pendingAfter);
        if (c.calls) {
            EXPECT_EQ(recorder.percents[0], 10u);
        }
    }
}

TEST_F(RowDelivery, PercentageOfLargeTotalsDoesNotWrap) {
    Image image(build_page({}).bytes);
    Recorder recorder;
    ProgressInfo progress = progress_for(recorder, 1, 100000000);
    // One row makes done 50000008. Multiplied by 100 that is 5000000800, more than 32 bits can
    // hold, so the percentage has to be worked out in a wider type or in another order.
    progress.done = 50000000;
    Bytes buffer;
    ASSERT_EQ(image.read(buffer, 1, 8, 0, &progress), RC_OK);
    ASSERT_EQ(recorder.percents.size(), 1u);
    EXPECT_EQ(recorder.percents[0], 50u);
}

TEST_F(RowDelivery, StepOrTotalOfZeroStillReports) {
    struct Case {
        uint32_t step, total;
        uint32_t percent;
    };
    // Rows of 8 bytes pass a step of 0 or 4, so each of the three rows reports. A step of 0 must
    // not be used as a divisor for the remainder, nor a total of 0 for the percentage, which is
    // then 100. With a total of 800, the first 8 bytes are 1 percent.
    for (Case c : {Case{0, 0, 100}, Case{0, 800, 1}, Case{4, 0, 100}}) {
        Image image(build_page({}).bytes);
        Recorder recorder;
        ProgressInfo progress = progress_for(recorder, c.step, c.total);
        Bytes buffer;
        ASSERT_EQ(image.read(buffer, 3, 8, 0, &progress), RC_OK);
        ASSERT_EQ(recorder.percents.size(), 3u) << "step " << c.step << " total " << c.total;
        EXPECT_EQ(recorder.percents[0], c.percent) << "step " << c.step << " total " << c.total;
    }
}

// The host's record as row after row leaves it: each row's bytes pending,
// and past the step a report of all of them.
struct ProgressByRow {
    ProgressInfo p;
    std::vector<uint32_t> doneAtReports;
    // False when the routine, stopping at its report `stopAt`, stops the call.
    bool row_done(uint32_t rowBytes, size_t stopAt) {
        // Pending grows even when there is no routine, and as an unsigned number it wraps:
        // 0xFFFFFFF0 plus 300 gives 284.
        p.pending += rowBytes;
        if (!p.callback || p.pending <= p.step) return true;
        p.done += p.pending;
        if (p.done >= p.total) p.done = p.total;
        doneAtReports.push_back(p.done);
        // A stopping report leaves done already raised and pending not yet reduced, and the
        // comparison at the end of the test expects this of the host's record too. The count is at
        // least 1 here, so a stopAt of 0 never matches.
        if (doneAtReports.size() == stopAt) return false;
        p.pending = p.step ? p.pending % p.step : 0;
        return true;
    }
};

struct DoneRecorder {
    ProgressInfo *progress;
    std::vector<uint32_t> doneAtReports;
    size_t stopAt;
};

int32_t FAX_API record_done(FaxValue, uint32_t, FaxValue userData) {
    DoneRecorder *r = reinterpret_cast<DoneRecorder *>(userData);
    // Reads done from the host's own record while the report is being made, so the module must
    // have updated the record before it calls the routine, not after the call returns.
    r->doneAtReports.push_back(r->progress->done);
    return r->doneAtReports.size() == r->stopAt ? 0 : 1;
}

// Rows go to the host in runs between reports: each report must still come
// after the row that takes pending past the step, with the bytes of the
// rows before it, in strips and calls of every size.
TEST_F(RowDelivery, ProgressComesAfterTheSameRowsHoweverManyACallTakes) {
    struct Case {
        const char *what;
        uint32_t step, pending, rowBytes;
        int rowsPerStrip;
        uint32_t rowsPerCall;
        bool routine;
        size_t stopAt;  // 0: never
    };
    // Stopping at the third report, with a step of 50 and 8 bytes a row: row 7 reaches 56 and
    // leaves 6, row 13 reaches 54 and leaves 4, row 19 reaches 52 and stops. In the case that is
    // never passed, four rows of 64 bytes wrap pending to 0, and no 32-bit value is greater than
    // the step.
    const Case cases[] = {
        {"a few rows a report", 1000, 0, 300, 0, 40, true, 0},
        {"pending just below the step", 1000, 999, 8, 10, 7, true, 0},
        {"pending above the step", 100, 5000, 8, 10, 13, true, 0},
        {"a report every row", 0, 0, 8, 7, 40, true, 0},
        {"a step that is never passed", 0xFFFFFFFFu, 0xFFFFFF00u, 64, 10, 40, true, 0},
        {"no routine", 1000, 0xFFFFFFF0u, 300, 10, 40, false, 0},
        {"stopped at the third report", 50, 0, 8, 7, 40, true, 3},
        {"stopped at the first", 20, 0, 8, 0, 40, true, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        PageLayout layout;
        layout.height = 40;
        layout.rowsPerStrip = k.rowsPerStrip;
        Image image(build_page(layout).bytes);
        ProgressInfo progress{};
        progress.callback = k.routine ? record_done : nullptr;
        progress.step = k.step;
        progress.total = 12000;
        progress.pending = k.pending;
        DoneRecorder recorder{&progress, {}, k.stopAt};
        progress.userData = reinterpret_cast<FaxValue>(&recorder);
        // A copy taken before the first call, so the model and the module start from the same
        // pending. The model tests the copied routine for null but does not call it, so the
        // recorder holds just the module's reports.
        ProgressByRow model{progress, {}};

        uint32_t rowsDelivered = 0, modelRows = 0;
        bool modelStopped = false;
        int32_t rc = RC_OK;
        Bytes buffer;
        while (rc == RC_OK && rowsDelivered < 40) {
            const uint32_t count = std::min(k.rowsPerCall, 40 - rowsDelivered);
            rc = image.read(buffer, count, k.rowBytes, 0, &progress);
            // The model takes the same rows one at a time and stops with the row whose report
            // cancels. That row was delivered and is counted in modelRows.
            for (uint32_t i = 0; i < count && !modelStopped; ++i) {
                ++modelRows;
                modelStopped = !model.row_done(k.rowBytes, k.stopAt);
            }
            // A cancelled call leaves its first slots in memory unfilled, so the slots are
            // compared for completed calls alone.
            if (rc != RC_OK) break;
            for (uint32_t i = 0; i < count; ++i)
                ASSERT_EQ(slot(buffer, i, k.rowBytes),
                          padded(expected_row(static_cast<int>(rowsDelivered + count - 1 - i), 64), k.rowBytes, kUntouched));
            rowsDelivered += count;
        }
        EXPECT_EQ(rc, modelStopped ? RC_CANCELLED : RC_OK);
        EXPECT_EQ(recorder.doneAtReports, model.doneAtReports);
        EXPECT_EQ(progress.done, model.p.done);
        EXPECT_EQ(progress.pending, model.p.pending);
        if (modelStopped) {
            // Rows are numbered from 0, so after modelRows delivered rows the next one has that
            // number. This shows that the rows of the cancelled call were counted.
            EXPECT_EQ(image.next_row(64), expected_row(static_cast<int>(modelRows), 64));
        }
    }
}

TEST_F(RowDelivery, CancellingStopsAfterTheRowAndKeepsTheMessage) {
    Image image(build_page({}).bytes);
    // Called only to leave a message behind: the cancelled read below must return its code without
    // replacing that text.
    EXPECT_EQ(M.print(0, 0, 0, 0), RC_NO_PRINT);
    const std::string message = fax_last_message();
    Recorder recorder;
    recorder.stopAtCall = 5;
    ProgressInfo progress = progress_for(recorder, 1, 100000);
    Bytes buffer;
    EXPECT_EQ(image.read(buffer, 10, 8, 0, &progress), RC_CANCELLED);
    EXPECT_EQ(recorder.percents.size(), 5u);
    for (uint32_t k = 0; k < 10; ++k) {
        // Five rows were delivered before the stop. They fill slots 9 down to 5; slots 4 to 0
        // belong to rows that were not decoded and keep their preset.
        Bytes expected = k >= 5 ? expected_row(static_cast<int>(9 - k), 64) : Bytes(8, kUntouched);
        EXPECT_EQ(slot(buffer, k, 8), expected) << "slot " << k;
    }
    EXPECT_EQ(fax_last_message(), message);
    EXPECT_EQ(image.next_row(64), expected_row(5, 64)) << "five rows were counted";
}

TEST_F(RowDelivery, EachStripBoundaryMovesToTheNextStrip) {
    PageLayout layout;
    layout.rowsPerStrip = 10;
    faxtest::Built built = build_page(layout);
    const std::vector<uint32_t> &strips = built.stripPositions[0];
    ASSERT_EQ(strips.size(), 3u);
    Image image(built.bytes);
    // Opening the image has already moved the file to the first strip, so the seeks counted in the
    // loop are those for the strips after it.
    ASSERT_EQ(image.host.absolute_seeks().back(), strips[0]);
    for (int s = 0; s < 3; ++s) {
        size_t mark = image.calls_so_far();
        Bytes buffer;
        ASSERT_EQ(image.read(buffer, 10, 8), RC_OK);
        for (uint32_t k = 0; k < 10; ++k)
            EXPECT_EQ(slot(buffer, k, 8), expected_row(s * 10 + 9 - static_cast<int>(k), 64)) << "strip " << s;
        std::vector<uint32_t> seeks = absolute_seeks(image.calls_since(mark));
        // The seek belongs to the call that delivers a strip's tenth row, not to the next call. It
        // is also expected after the last strip, but its target is checked just for the first two,
        // which have a strip behind them.
        ASSERT_EQ(seeks.size(), 1u) << "one seek after the strip's last row";
        if (s < 2) {
            EXPECT_EQ(seeks[0], strips[static_cast<size_t>(s) + 1]);
        }
    }
}

TEST_F(RowDelivery, OneStripNeverSwitches) {
    faxtest::Built built = build_page({});
    Image image(built.bytes);
    size_t mark = image.calls_so_far();
    Bytes buffer;
    ASSERT_EQ(image.read(buffer, 30, 8), RC_OK);
    for (uint32_t k = 0; k < 30; ++k) EXPECT_EQ(slot(buffer, k, 8), expected_row(29 - static_cast<int>(k), 64));
    EXPECT_TRUE(absolute_seeks(image.calls_since(mark)).empty());
}

TEST_F(RowDelivery, SetRowMovesToTheRowsStrip) {
    struct Case {
        int height, rowsPerStrip;
        uint32_t row;
        size_t strip;
    };
    // Row 19 of 20 is the last of its strip and of the page. Row 25 with no RowsPerStrip entry
    // stays in strip 0, row 10 is the first of strip 1, and row 0 goes back to the start.
    for (Case c : {Case{20, 10, 19, 1}, Case{40, 0, 25, 0}, Case{30, 10, 10, 1}, Case{30, 10, 0, 0}}) {
        PageLayout layout;
        layout.height = c.height;
        layout.rowsPerStrip = c.rowsPerStrip;
        faxtest::Built built = build_page(layout);
        Image image(built.bytes);
        // Moves the image off row 0, so that the case which seeks to row 0 is a real step back.
        Bytes first = image.next_row(64);
        size_t mark = image.calls_so_far();
        ASSERT_EQ(M.set_row(image.handle, c.row), RC_OK);
        std::vector<MemoryHost::Call> calls = image.calls_since(mark);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].op, 's');
        EXPECT_EQ(absolute_seeks(calls), std::vector<uint32_t>{built.stripPositions[0][c.strip]}) << "row " << c.row;
        EXPECT_EQ(image.next_row(64), expected_row(static_cast<int>(c.row), 64)) << "row " << c.row;
        // The second row shows that decoding goes on from the new place. The last row of the page
        // has none after it to compare.
        if (static_cast<int>(c.row) + 1 < c.height) {
            EXPECT_EQ(image.next_row(64), expected_row(static_cast<int>(c.row) + 1, 64)) << "row " << c.row;
        }
    }
}

TEST_F(RowDelivery, SetRowToTheCurrentRowRereadsTheStrip) {
    faxtest::Built built = build_page({});
    Image image(built.bytes);
    Bytes buffer;
    ASSERT_EQ(image.read(buffer, 5, 8), RC_OK);
    size_t mark = image.calls_so_far();
    ASSERT_EQ(M.set_row(image.handle, 5), RC_OK);
    std::vector<MemoryHost::Call> calls = image.calls_since(mark);
    EXPECT_EQ(absolute_seeks(calls), std::vector<uint32_t>{built.stripPositions[0][0]});
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1].op, 'r') << "the strip is decoded again from its start";
    EXPECT_EQ(image.next_row(64), expected_row(5, 64));
}

TEST_F(RowDelivery, SetRowOnUncodedPagesSeeksPastWholeRows) {
    PageLayout layout;
    layout.width = 80;  // 10 bytes a row
    layout.rowsPerStrip = 10;
    layout.compression = 1;
    faxtest::Built built = build_page(layout);
    Image image(built.bytes);
    size_t mark = image.calls_so_far();
    ASSERT_EQ(M.set_row(image.handle, 13), RC_OK);
    std::vector<MemoryHost::Call> calls = image.calls_since(mark);
    // Row 13 is the fourth row of strip 1: one seek to the start of the strip, then one of 3 rows
    // x 10 bytes = 30 from there, with origin 1, the current position. Uncoded rows have a fixed
    // size, so nothing needs to be read.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, 's');
    EXPECT_EQ(calls[0].a, built.stripPositions[0][1]);
    EXPECT_EQ(calls[0].b, 0u);
    EXPECT_EQ(calls[1].op, 's');
    EXPECT_EQ(calls[1].a, 30u);
    EXPECT_EQ(calls[1].b, 1u);
}

// A file cut inside its strip: the rows before the cut come out whole, the
// rest white, and a later seek reads the strip afresh.
TEST_F(RowDelivery, TruncatedFileGivesWhiteRowsAfterTheCut) {
    faxtest::Built built = build_page({});
    Image image(built.bytes);
    const int wholeRows = 12;
    // Rounded up to a whole byte, so that the last bits of row 11 are still in the file. The same
    // byte may hold the first bits of row 12, which is why the loop below makes no claim about
    // that row.
    size_t cut = (coded_rows(0, wholeRows, 64).bit_count() + 7) / 8;
    // Set once the image is open, so that the end of the file is met while rows are read and not
    // while the directory is.
    image.host.endAt = built.stripPositions[0][0] + static_cast<uint32_t>(cut);
    Bytes buffer;
    ASSERT_EQ(image.read(buffer, 30, 8), RC_OK);
    for (int r = 0; r < 30; ++r) {
        Bytes got = slot(buffer, static_cast<uint32_t>(29 - r), 8);
        if (r < wholeRows) {
            EXPECT_EQ(got, expected_row(r, 64)) << "row " << r;
        } else if (r > wholeRows) {
            EXPECT_EQ(got, Bytes(8, 0xFF)) << "row " << r;
        }
    }
    ASSERT_EQ(M.set_row(image.handle, 0), RC_OK);
    EXPECT_EQ(image.next_row(64), expected_row(0, 64)) << "the end of the data is forgotten on a seek";
    // Rows past the data are skipped without decoding them one by one.
    ASSERT_EQ(M.set_row(image.handle, 0xFFFFFFF0u), RC_OK);
    EXPECT_EQ(image.next_row(64), Bytes(8, 0xFF));
}

// Reading on past the page uses the data up; going back to the page's start
// reads it again.
TEST_F(RowDelivery, PageReadAgainAfterItsDataIsUsedUp) {
    Image image(build_page({}).bytes);
    Bytes buffer;
    // Every two rows take at least a few bits of the file's few hundred bytes.
    ASSERT_EQ(image.read(buffer, 20000, 8), RC_OK);
    ASSERT_EQ(image.next_row(64), Bytes(8, 0xFF));
    // VXDLset_page leaves the host's file inside the page's directory. Rows can be read again only
    // after a seek or, as here, a reopen, so the order of these two calls matters.
    ASSERT_EQ(M.set_page(image.handle, 0), RC_OK);
    ASSERT_EQ(M.open(image.handle, 0), RC_OK);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(image.next_row(64), expected_row(r, 64)) << "row " << r;
}

TEST_F(RowDelivery, ZeroFilledStripGivesWhiteRows) {
    faxtest::FaxFileBuilder builder;
    builder.page().size(64, 20).strips.push_back(Bytes(3000, 0x00));
    faxtest::Built built = builder.build();
    Image image(built.bytes);
    // The file ends with the strip, so that nothing stored behind it can be decoded as rows. Zero
    // bits alone contain no code word and no EOL, and the call still succeeds with 20 white rows
    // of 8 bytes.
    image.host.endAt = built.stripPositions[0][0] + 3000;
    Bytes buffer;
    ASSERT_EQ(image.read(buffer, 20, 8), RC_OK);
    EXPECT_EQ(buffer, Bytes(160, 0xFF));
}

TEST_F(RowDelivery, FailingReadsGiveWhiteRows) {
    Image image(build_page({}).bytes);
    // The reads made while opening succeed; the next one fails, and those after it. A failing read
    // is treated as the end of the data: the call returns RC_OK and white rows.
    image.host.failReadFrom = image.host.reads + 1;
    Bytes buffer;
    ASSERT_EQ(image.read(buffer, 5, 8), RC_OK);
    EXPECT_EQ(buffer, Bytes(40, 0xFF));
}

TEST_F(RowDelivery, ScratchRowThatCannotBeHad) {
    Image image(build_page({}).bytes);
    Bytes buffer;
    fax_fail_allocation(1);
    // A byte offset of 2 needs the scratch row, which is where the allocation fails. The call must
    // give up before it writes to the host's slots.
    EXPECT_EQ(image.read(buffer, 2, 6, 2), RC_NO_MEMORY);
    EXPECT_EQ(fax_last_message(), "Unable to allocate memory for image.");
    EXPECT_EQ(buffer, Bytes(12, kUntouched));
    fax_fail_allocation(1);
    EXPECT_EQ(M.set_row(image.handle, 3), RC_NO_MEMORY);
    EXPECT_EQ(fax_last_message(), "Unable to allocate memory for image.");
    // The failure was used up by one allocation, so the same call now works, and the image is as
    // usable as before the two refusals.
    ASSERT_EQ(M.set_row(image.handle, 3), RC_OK);
    EXPECT_EQ(image.next_row(64), expected_row(3, 64));
}

// A progress routine that calls back into the image it reports on: a host
// error, which the module refuses call by call without touching the image.
struct Reentry {
    FaxHandle handle = 0;
    const MemoryHost *host = nullptr;
    int reports = 0;
    std::vector<std::string> admitted;  // calls that were let in, or touched something
};

int32_t FAX_API call_back_in(FaxValue, uint32_t, FaxValue userData) {
    Reentry &r = *reinterpret_cast<Reentry *>(userData);
    ++r.reports;
    // Noted before the calls below, so that a refused call which still reached the host's file
    // shows up as a longer log.
    const size_t hostCalls = r.host->calls.size();
    Bytes rows(3 * 8, kUntouched);
    TiffHeader header;
    std::memset(&header, 0xEE, sizeof header);
    ImageInfo info;
    faxtest::fill_pattern(info);
    // This value and the -7 below are marks: a refused call must leave its output arguments as
    // they were.
    uint32_t byteCount = 0xA5A5A5A5u;
    int32_t page = -7;
    // GetRawStripData returns 0 on refusal instead of a code, so its result is translated to fit
    // the common check. VXDLclose_image stays last: if it were let in, calls after it would be
    // refused for want of an image and the list of admitted calls would mislead.
    const struct {
        const char *name;
        std::function<int32_t()> call;
    } calls[] = {
        {"VXDLset_page", [&] { return M.set_page(r.handle, 0); }},
        {"VXDLset_row", [&] { return M.set_row(r.handle, 0); }},
        {"VXDLread_rows", [&] { return M.read_rows(r.handle, rows.data(), 3, 8, 0, nullptr); }},
        {"VXDLbuildDIBhead", [&] { return M.build_dib_head(r.handle, &info); }},
        {"VXDLopen", [&] { return M.open(r.handle, 0); }},
        {"VXDLclose_keep", [&] { return M.close_keep(r.handle); }},
        {"VXDLget_page", [&] { return M.get_page(r.handle, &page); }},
        {"VXDLimg_name", [&] { return M.img_name(r.handle, 0); }},
        {"GetTiffHeader", [&] { return M.get_tiff_header(r.handle, &header); }},
        {"GetRawStripData",
         [&] { return M.get_raw_strip_data(r.handle, &byteCount) == 0 ? RC_BAD_HANDLE : RC_OK; }},
        {"VXDLclose_image", [&] { return M.close_image(r.handle); }},
    };
    for (const auto &c : calls) {
        // Clears the text first, so that the message found afterwards must come from this call and
        // not from the refusal before it.
        faxtest::forget_message();
        if (c.call() != RC_BAD_HANDLE || fax_last_message() != "Invalid image handle.") r.admitted.push_back(c.name);
    }
    if (r.host->calls.size() != hostCalls) r.admitted.push_back("the host's routines");
    if (rows != Bytes(3 * 8, kUntouched)) r.admitted.push_back("the row buffer");
    if (page != -7 || byteCount != 0xA5A5A5A5u) r.admitted.push_back("an output argument");
    // Lets the outer read go on, so that the test can check the rows delivered after the refused
    // calls.
    return 1;
}

TEST_F(RowDelivery, CallsFromTheProgressRoutineOnTheSameImageAreRefused) {
    // With strips of 2 rows, the outer call also crosses strip boundaries while the routine is
    // calling back in.
    for (int rowsPerStrip : {0, 2}) {
        SCOPED_TRACE(rowsPerStrip);
        PageLayout layout;
        layout.rowsPerStrip = rowsPerStrip;
        Image image(build_page(layout).bytes);
        const TiffHeader before = image.header();
        Reentry reentry;
        reentry.handle = image.handle;
        reentry.host = &image.host;
        ProgressInfo progress{};
        progress.callback = call_back_in;
        // The step stays 0, so each of the five rows makes a report, and the refused calls are
        // tried after every one.
        progress.total = 1000;
        progress.userData = reinterpret_cast<FaxValue>(&reentry);

        Bytes buffer;
        ASSERT_EQ(image.read(buffer, 5, 8, 0, &progress), RC_OK);
        EXPECT_EQ(reentry.reports, 5);
        EXPECT_TRUE(reentry.admitted.empty()) << ::testing::PrintToString(reentry.admitted);
        for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(slot(buffer, 4 - k, 8), expected_row(static_cast<int>(k), 64));
        // The image goes on where the call left it, as if nothing had been asked.
        EXPECT_EQ(image.next_row(64), expected_row(5, 64));
        const TiffHeader after = image.header();
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
        EXPECT_EQ(image.page(), 0);
        // The refused VXDLclose_image must not have closed the host's file; the image closes when
        // it goes out of scope, after this check.
        EXPECT_EQ(image.host.closes, 0);
    }
}

TEST_F(RowDelivery, BadHandle) {
    Bytes buffer(8);
    EXPECT_EQ(M.read_rows(0, buffer.data(), 1, 8, 0, nullptr), RC_BAD_HANDLE);
    EXPECT_EQ(M.set_row(0, 0), RC_BAD_HANDLE);
}

}  // namespace
