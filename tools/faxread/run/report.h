// What a run did, file by file: the manifest (--report FILE, one JSON object
// a line) and the summary at its end.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "io/spooled_list.h"
#include "run/pending_output.h"

enum class FileStatus { Converted, Failed, Skipped };

struct OutputRecord {
    std::string path;
    std::vector<uint32_t> pages;  // from 1
    std::string sha256;
};

// A file may have a hundred thousand outputs and warnings: they are kept
// spooled, not held.
struct FileRecord {
    std::string input;
    std::string kind;  // "fax" or "tiff" once opened
    FileStatus status = FileStatus::Failed;
    uint32_t pages = 0;  // converted
    SpooledList outputs;      // each output's path
    SpooledList outputItems;  // each output as the manifest shows it
    SpooledList warnings;
    std::string error;  // why it failed or was skipped
    bool alreadyDone = false;  // skipped: its outputs exist (--skip-existing)
    std::vector<uint32_t> textLengths;  // with --ocr: characters recognised, per converted page
    SpooledList orientation;  // with --rotate-pages: a JSON object a page, what was found and done
    SpooledList skew;         // with --deskew: likewise

    void add_output(const OutputRecord &o);
};

// The manifest's error is the cause alone, the input not named again.
// {"input": ..., "kind": "fax"|"tiff" (once opened), "status": "converted"|"failed"|"skipped", "pages": N,
//  "outputs": [{"path": ..., "pages": [...], "sha256": ...}], "warnings": [...], "error": ...,
//  "textLengths": [...] (with --ocr), "orientation": [...] (with --rotate-pages),
//  "skew": [...] (with --deskew)}, handed over a piece at a time.
void write_report_line(const FileRecord &r, const std::function<void(const std::string &)> &put);

struct RunCounts {
    size_t files = 0, pages = 0, withWarnings = 0, failed = 0, skipped = 0, alreadyDone = 0;
    void add(const FileRecord &r);
};
// "312 files, 904 pages converted, 3 with warnings, 2 failed", then when
// any were ", 5 already done" (--skip-existing) and ", 4 of other kinds skipped".
std::string summary_line(const RunCounts &c);

// The manifest file: each file's line written and flushed as it is added,
// in place when the run ends. Interrupted, it is put in place with the lines
// so far and {"status": "interrupted", "done": D, "of": N} last.
class ReportFile {
public:
    explicit ReportFile(const std::string &path);  // FaxError when it cannot
    void add(const FileRecord &r);
    void finish();
    // Holds the file for good: no line follows. Quiet on failure, as the
    // process is ending.
    void finish_interrupted(size_t done, size_t of);

private:
    std::mutex mutex_;
    std::unique_ptr<PendingOutput> out_;
};
