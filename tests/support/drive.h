// "Drive every entry point": the whole host sequence over one file, on a
// plan of host faults, allocation failures, host buffer shapes and call
// orders. The fuzz targets, the damaged-file, hostile-file and truncation
// tests share it. Every host buffer has canaries on both sides and no
// padding; what the module must never do is gathered as problems.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/fault_host.h"

namespace faxtest {

struct DrivePlan {
    HostFaults faults;
    uint32_t baseOffset = 0;
    uint32_t failAllocation = 0;  // the n-th allocation from VXDLinit_image on fails; 0: none
    int32_t rowBytesDelta = 0;    // the slot's size against the decoded row's; 0: the DIB's padded size
    uint32_t byteOffset = 0;
    bool progress = false;
    uint32_t progressStep = 0;
    uint32_t cancelAt = 0;        // the progress routine stops at its n-th call; 0: never
    bool rawExportFirst = false;
    bool keepAndReopen = false;   // give the file up and take it back before each page's rows
    bool pagesInReverse = false;
    bool rowsPastTheEnd = false;
    uint32_t seekRow = 0;         // a row to seek to, taken modulo the page's height plus 8
    bool onlyPagesThatOpen = false;  // a page whose VXDLset_page fails is left at once
    bool wholePages = false;         // every row of each page, maxRows at a time, instead
    bool reenterFromProgress = false;  // the progress routine calls back into the image
    uint32_t maxPages = 3;
    uint32_t maxRows = 64;
};

// A plan from the first kPlanBytes bytes (zeros past the end); the rest of
// the bytes are the file. In order: flags (open fails, progress, raw export
// first, keep and reopen, pages in reverse, rows past the end, over-claim,
// seek fault), read fails once, reads fail from, short reads, over-claim at,
// seek fails at, allocation fails, base offset (2), row bytes delta, byte
// offset, cancel at, progress step, seek row (2), pages (and 0x80: the
// progress routine re-enters).
constexpr size_t kPlanBytes = 16;
DrivePlan plan_from_bytes(const uint8_t *bytes, size_t size);

struct DriveReport {
    int32_t initStatus = 0;
    uint32_t pageCount = 0;
    uint32_t pagesVisited = 0;
    uint32_t rowsDelivered = 0;
    uint32_t readRowsFailed = 0;     // calls of VXDLread_rows that gave no RC_OK
    uint32_t tiffHeaderFailed = 0;   // likewise GetTiffHeader
    std::vector<int32_t> reentryStatuses;  // what the calls from the progress routine gave
    uint64_t peakBytes = 0;  // the most bytes of the module's memory alive at once
    std::vector<std::string> problems;
};

// Drives the file through every entry point on the plan. The host is fresh:
// its file is opened here.
DriveReport drive_every_entry_point(FaultHost &host, const DrivePlan &plan);

// The most memory of its own the module may hold at once, whatever the file:
// the largest strip data block it hands over (64 MiB) and the image's own
// blocks (record and read buffer, value arrays, scratch row).
constexpr uint64_t kMostModuleBytes = 66u << 20;

// What must hold once an image is gone: every open of the file closed once,
// the module's blocks alive before are all that is alive, no lock held, and
// the module's memory stayed under kMostModuleBytes (counted from the last
// fax_reset_peak_bytes).
void check_nothing_left(const FaultHost &host, uint32_t blocksBefore, std::vector<std::string> &problems);

// A fuzz target's verdict: the problems on standard error, then abort.
void abort_on_problems(const std::vector<std::string> &problems);

}  // namespace faxtest
