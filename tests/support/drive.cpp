/*
 * Takes the fax module, called through its function table, through a whole session on a host that
 * injects faults, and records each broken rule in a report instead of stopping at the first.
 * plan_from_bytes turns raw bytes into a DrivePlan, which picks the faults, page order, row sizes
 * and progress behaviour. Driver::run then checks the first bytes, opens the image, visits pages,
 * tries the remaining calls, closes and looks for leftovers. Since faults make failures normal, a
 * failing status is a problem only if it is unknown or the call was bound to succeed.
 */
#include "tests/support/drive.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/guarded_buffer.h"
#include "tests/support/module_api.h"
#include "tools/faxread/io/dib_header.h"
#include "tools/faxread/io/handed_block.h"

namespace faxtest {

namespace {

// A closed list: a status the module returns that is not named here is reported as a problem, so a
// new code has to be added.
bool is_status(int32_t s) {
    switch (s) {
    case RC_OK: case RC_BAD_FORMAT: case RC_READ_ERROR: case RC_OPEN_ERROR: case RC_NO_PRINT:
    case RC_NO_MEMORY: case RC_BAD_HANDLE: case RC_UNSUPPORTED: case RC_BAD_PAGE: case RC_CANCELLED:
        return true;
    default:
        return false;
    }
}

// Lives on the stack of Driver::read_rows for one call and reaches on_progress through userData. A
// cancelAt of 0 means the routine does not cancel.
struct ProgressState {
    uint32_t calls = 0;
    uint32_t cancelAt = 0;
    bool percentOver100 = false;
    // Set when the routine is to call back into the image: a host's error.
    FaxHandle reenter = 0;
    std::vector<int32_t> *reentryStatuses = nullptr;
};

// Another page and more rows of it, on the image whose rows are being read.
void call_back_into(FaxHandle image, std::vector<int32_t> &statuses) {
    const FaxModule &M = fax_module();
    statuses.push_back(M.set_page(image, 1));
    // Sized for exactly the 4 rows of 8192 bytes asked for below. That read passes no progress
    // record, so on_progress is not entered again from within itself.
    uint8_t rows[4 * 8192];
    statuses.push_back(M.read_rows(image, rows, 4, 8192, 0, nullptr));
    statuses.push_back(M.set_row(image, 0));
}

int32_t FAX_API on_progress(FaxValue, uint32_t percent, FaxValue userData) {
    auto *s = reinterpret_cast<ProgressState *>(userData);
    ++s->calls;
    if (percent > 100) s->percentOver100 = true;
    if (s->reenter) call_back_into(s->reenter, *s->reentryStatuses);
    // Returning 0 asks the module to stop. With cancelAt 3, calls 1 and 2 return 1, and the third
    // and any later one return 0.
    return s->cancelAt && s->calls >= s->cancelAt ? 0 : 1;
}

// Holds the host and the plan by reference, so both must outlive it. The report fills up as the
// methods run and is returned by run.
class Driver {
public:
    Driver(FaultHost &host, const DrivePlan &plan) : host_(host), plan_(plan), M(fax_module()) {}

    DriveReport run() {
        const uint32_t blocksBefore = fax_live_blocks();
        fax_reset_peak_bytes();
        host_.faults = plan_.faults;
        verify();
        // Set after verify, so the planned failure falls on the session that starts with
        // VXDLinit_image. The call with 0 further down ends it before the leftovers are counted.
        fax_fail_allocation(plan_.failAllocation);
        FaxHandle image = 0;
        report_.initStatus = call("VXDLinit_image", [&] {
            return M.init_image(host_.file_spec(), &image, host_.open_file(), plan_.baseOffset, 0, FaultHost::procs());
        });
        // A failed init gives no image to close, yet the leftover check still runs, so the module
        // must by then have closed the file and released its blocks itself.
        if (report_.initStatus == RC_OK) {
            visit_pages(image);
            other_entry_points(image);
            call("VXDLclose_image", [&] { return M.close_image(image); }, RC_OK);
        }
        fax_fail_allocation(0);
        check_nothing_left(host_, blocksBefore, report_.problems);
        report_.peakBytes = fax_peak_bytes();
        return report_;
    }

private:
    static std::string n(uint64_t v) { return std::to_string(v); }
    void problem(const std::string &what) { report_.problems.push_back(what); }
    // With only at 0, any status that is_status knows will do; otherwise the status must be
    // exactly that one.
    void check_status(const char *call, int32_t status, int32_t only = 0) {
        if (!is_status(status) || (only && status != only))
            problem(std::string(call) + " gave " + std::to_string(status));
    }

    // Another message in the slot before a call, so that a success that
    // leaves a failure's message behind shows. Calls from a re-entering
    // progress routine fail and leave theirs.
    void forget_message() { M.print(0, 0, 0, 0); }
    // Runs one module call with a known message planted beforehand, checks its status and, on
    // success, expects that message to be untouched. The status goes back to the caller, which
    // decides whether a failure ends the step.
    template <typename Call>
    int32_t call(const char *name, Call &&c, int32_t only = 0) {
        forget_message();
        const std::string forgotten = fax_last_message();
        const int32_t status = c();
        check_status(name, status, only);
        if (status == RC_OK && !plan_.reenterFromProgress && fax_last_message() != forgotten)
            problem(std::string(name) + " succeeded and left \"" + fax_last_message() + "\" in the slot");
        return status;
    }

    void verify() {
        const SparseFile &f = host_.file();
        // The sum is made in 64 bits, so a base offset of 0xFFFFFFFF does not wrap round to the
        // start of the file.
        uint8_t first[2] = {f.at(plan_.baseOffset), f.at(uint64_t(plan_.baseOffset) + 1)};
        // The answer is yes or no, not a status, so it does not go through call.
        int32_t r = M.verify_img(first, 0, 0);
        if (r != 0 && r != 1) problem("VXDLverify_img gave " + std::to_string(r));
    }

    // Pages count from 0. With 5 pages and maxPages 2 the order is 0, 1, or 4, 3 in reverse.
    std::vector<int32_t> page_order(uint32_t pageCount) const {
        const uint32_t count = std::min(pageCount, plan_.maxPages);
        std::vector<int32_t> pages;
        for (uint32_t i = 0; i < count; ++i)
            pages.push_back(static_cast<int32_t>(plan_.pagesInReverse ? pageCount - 1 - i : i));
        return pages;
    }

    bool tiff_header(FaxHandle image, TiffHeader &t) {
        GuardedBuffer record(sizeof(TiffHeader));
        int32_t status = call("GetTiffHeader", [&] { return M.get_tiff_header(image, record.data()); });
        if (status != RC_OK) ++report_.tiffHeaderFailed;
        if (!record.intact()) problem("GetTiffHeader wrote outside the record");
        // Copied even when the call failed; callers use t only when the result is true.
        std::memcpy(&t, record.data(), sizeof t);
        return status == RC_OK;
    }

    void visit_pages(FaxHandle image) {
        TiffHeader t;
        if (!tiff_header(image, t)) return;
        report_.pageCount = t.pageCount;
        if (plan_.rawExportFirst) raw_export(image);
        // The order is worked out once from the first header, so refilling t inside the loop does
        // not change which pages are visited.
        for (int32_t page : page_order(t.pageCount)) {
            int32_t status = call("VXDLset_page", [&] { return M.set_page(image, page); });
            int32_t current = -1;
            call("VXDLget_page", [&] { return M.get_page(image, &current); }, RC_OK);
            if (status == RC_OK) {
                ++report_.pagesVisited;
                if (current != page) problem("VXDLget_page gave " + n(current) + " after page " + n(page));
            } else if (plan_.onlyPagesThatOpen) {
                // Without this flag the calls below are made even after a failed VXDLset_page, and
                // they must still return known statuses and stay within their buffers.
                continue;
            }
            dib_header(image);
            if (!tiff_header(image, t)) continue;
            if (plan_.keepAndReopen) {
                call("VXDLclose_keep", [&] { return M.close_keep(image); }, RC_OK);
                // Unlike the close before it, reopening may fail under the planned faults. The
                // rows are then asked for all the same.
                call("VXDLopen", [&] { return M.open(image, 0); });
            }
            rows(image, t);
            raw_export(image);
        }
    }

    void dib_header(FaxHandle image) {
        GuardedBuffer record(sizeof(ImageInfo), 0xCD);
        int32_t status = call("VXDLbuildDIBhead", [&] {
            return M.build_dib_head(image, reinterpret_cast<ImageInfo *>(record.data()));
        });
        if (!record.intact()) problem("VXDLbuildDIBhead wrote outside the record");
        // After a failure the record is not looked at, since nothing says its handle was filled
        // in.
        if (status != RC_OK) return;
        ImageInfo info;
        std::memcpy(&info, record.data(), sizeof info);
        HandedBlock dib = HandedBlock::locked(info.dibHeader);
        if (!dib.handle()) {
            problem("VXDLbuildDIBhead gave no block");
            return;
        }
        if (dib.size() < sizeof(DibInfoHeader)) problem("the DIB header block holds " + n(dib.size()) + " bytes");
    }

    // With no delta, rows are padded to 4 bytes; otherwise the delta counts from the least whole
    // bytes. A width of 1729 gives 220 for delta 0 but 217 + 1 = 218 for delta 1. The sum is
    // signed 64-bit, so a width of 8 with delta -5 shows as -4 and becomes 1 instead of a huge
    // number.
    uint32_t row_bytes(const TiffHeader &t) const {
        if (plan_.rowBytesDelta == 0) return (t.width + 31) / 32 * 4;
        int64_t bytes = (int64_t(t.width) + 7) / 8 + plan_.rowBytesDelta;
        return bytes < 1 ? 1 : static_cast<uint32_t>(bytes);
    }

    void read_rows(FaxHandle image, uint32_t count, uint32_t rowBytes) {
        // Exactly as large as the rows asked for, so that a write past the last one lands in the
        // guard and intact reports it.
        GuardedBuffer rows(size_t(count) * rowBytes);
        GuardedBuffer progressRecord(sizeof(ProgressInfo));
        ProgressState state;
        state.cancelAt = plan_.cancelAt;
        if (plan_.reenterFromProgress) {
            state.reenter = image;
            state.reentryStatuses = &report_.reentryStatuses;
        }
        ProgressInfo *progress = nullptr;
        if (plan_.progress) {
            ProgressInfo p{};
            p.callback = on_progress;
            p.step = plan_.progressStep;
            p.total = count * rowBytes;
            p.userData = reinterpret_cast<FaxValue>(&state);
            std::memcpy(progressRecord.data(), &p, sizeof p);
            progress = reinterpret_cast<ProgressInfo *>(progressRecord.data());
        }
        int32_t status = call("VXDLread_rows", [&] {
            return M.read_rows(image, rows.data(), count, rowBytes, plan_.byteOffset, progress);
        });
        // Counts the rows asked for, which on success includes any past the end of the page.
        if (status == RC_OK) report_.rowsDelivered += count;
        else ++report_.readRowsFailed;
        if (!rows.intact()) problem("VXDLread_rows wrote outside the host's rows");
        if (!progressRecord.intact()) problem("VXDLread_rows wrote outside the progress record");
        if (state.percentOver100) problem("progress above 100 %");
        // A cancel is legitimate only if on_progress really returned 0. With cancelAt 3 and just 2
        // calls made, or with no progress record at all, it is a problem.
        if (status == RC_CANCELLED && !(plan_.cancelAt && state.calls >= plan_.cancelAt))
            problem("cancelled without the host asking");
    }

    void rows(FaxHandle image, const TiffHeader &t) {
        const uint32_t rowBytes = row_bytes(t);
        if (plan_.wholePages) {
            call("VXDLset_row", [&] { return M.set_row(image, 0); });
            // The row is set once, and each read goes on where the last one stopped: 2500 rows
            // with maxRows 1000 are read as 1000, 1000 and 500. maxRows must be above 0 for the
            // loop to end.
            for (uint32_t row = 0; row < t.height; row += plan_.maxRows)
                read_rows(image, std::min(t.height - row, plan_.maxRows), rowBytes);
            return;
        }
        const uint32_t count = std::min(t.height, plan_.maxRows);
        call("VXDLset_row", [&] { return M.set_row(image, 0); });
        read_rows(image, count, rowBytes);
        // The + 8 lets the seek land past the end and keeps the divisor above 0 for an empty page.
        // With a height of 100, the rows 100 to 107 lie past the last one, while a seekRow of 1000
        // gives row 28.
        call("VXDLset_row", [&] { return M.set_row(image, plan_.seekRow % (t.height + 8)); });
        read_rows(image, std::min(count, 4u), rowBytes);
        if (plan_.rowsPastTheEnd) {
            // From the last row, 4 are asked for, so at least 3 of them lie past the end.
            call("VXDLset_row", [&] { return M.set_row(image, t.height ? t.height - 1 : 0); });
            read_rows(image, 4, rowBytes);
        }
    }

    void raw_export(FaxHandle image) {
        // A start value larger than any likely block: if the module hands over a block without
        // setting count, the size check below fails. No block at all is accepted, since the
        // planned faults can cause that.
        uint32_t count = 0xDEADBEEF;
        HandedBlock strips = HandedBlock::unlocked(M.get_raw_strip_data(image, &count));
        if (!strips.handle()) return;
        if (strips.size() < count)
            problem("GetRawStripData claims " + n(count) + " bytes in a block of " + n(strips.size()));
    }

    void other_entry_points(FaxHandle image) {
        GuardedBuffer text(64);
        M.error_string(reinterpret_cast<char *>(text.data()), 64);
        if (!text.intact()) problem("VXDLerror_string wrote outside the buffer");
        // The search is limited to the 64 bytes, so a missing terminator is reported without
        // reading on.
        if (!std::memchr(text.data(), 0, 64)) problem("VXDLerror_string left no terminating zero");
        check_status("VXDLimg_name", M.img_name(image, 0));
        if (!M.get_ver()) problem("VXDLget_ver gave null");
    }

    FaultHost &host_;
    const DrivePlan &plan_;
    const FaxModule &M;
    DriveReport report_;
};

// Reads the plan's bytes one after another; zeros once they run out.
class PlanReader {
public:
    // Bytes beyond kPlanBytes are ignored.
    PlanReader(const uint8_t *bytes, size_t size) : bytes_(bytes), size_(std::min(size, kPlanBytes)) {}
    uint8_t next() { return at_ < size_ ? bytes_[at_++] : (++at_, 0); }

private:
    const uint8_t *bytes_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace

// The order of the next calls is the input format: adding or moving one changes what the later
// bytes of existing inputs mean. An empty input reads as zeros, which gives no flags and maxPages
// 1. Fields not set here keep DrivePlan's defaults.
DrivePlan plan_from_bytes(const uint8_t *bytes, size_t size) {
    PlanReader r(bytes, size);
    DrivePlan p;
    const uint8_t flags = r.next();
    p.faults.failOpen = flags & 1;
    p.progress = flags & 2;
    p.rawExportFirst = flags & 4;
    p.keepAndReopen = flags & 8;
    p.pagesInReverse = flags & 16;
    p.rowsPastTheEnd = flags & 32;
    const bool overClaim = flags & 64, seekFaults = flags & 128;
    p.faults.failReadOnce = r.next();
    p.faults.failReadFrom = r.next();
    p.faults.shortReads = r.next();
    // The byte is consumed even when its flag is off, so the fields after it keep their positions.
    p.faults.overClaimAt = overClaim ? r.next() : (r.next(), 0);
    p.faults.failSeekAt = seekFaults ? r.next() : (r.next(), 0);
    p.failAllocation = r.next();
    p.baseOffset = r.next();
    // Low byte first: 0x34 then 0x12 gives 0x1234. Separate statements fix the order of the two
    // reads, which a single expression would leave open.
    p.baseOffset |= uint32_t(r.next()) << 8;
    p.rowBytesDelta = static_cast<int8_t>(r.next());
    p.byteOffset = r.next();
    p.cancelAt = r.next();
    p.progressStep = r.next();
    p.seekRow = r.next();
    p.seekRow |= uint32_t(r.next()) << 8;
    const uint8_t pages = r.next();
    // One byte serves two fields: 0x83 gives 1 + 131 % 4 = 4 pages, and its top bit turns on
    // re-entry.
    p.maxPages = 1 + pages % 4;
    p.reenterFromProgress = pages & 0x80;
    return p;
}

DriveReport drive_every_entry_point(FaultHost &host, const DrivePlan &plan) { return Driver(host, plan).run(); }

// blocksBefore is the caller's count from before the session, so blocks that were already alive
// are not held against it. The peak covers the time since fax_reset_peak_bytes, which run calls at
// its start.
void check_nothing_left(const FaultHost &host, uint32_t blocksBefore, std::vector<std::string> &problems) {
    auto n = [](uint64_t v) { return std::to_string(v); };
    if (host.closes != host.opens) problems.push_back("the file was opened " + n(host.opens) + " times, closed " + n(host.closes));
    if (host.badCloses) problems.push_back("a closed file was closed again");
    const uint32_t blocks = fax_live_blocks();
    if (blocks != blocksBefore) problems.push_back("blocks left alive: " + n(blocks - blocksBefore));
    if (fax_open_locks() != 0) problems.push_back("locks left held: " + n(fax_open_locks()));
    if (fax_peak_bytes() >= kMostModuleBytes) problems.push_back("the module held " + n(fax_peak_bytes()) + " bytes at once");
}

void abort_on_problems(const std::vector<std::string> &problems) {
    if (problems.empty()) return;
    // All problems are printed before the abort, which would otherwise hide those after the first.
    for (const std::string &p : problems) std::fprintf(stderr, "problem: %s\n", p.c_str());
    std::abort();
}

}  // namespace faxtest
