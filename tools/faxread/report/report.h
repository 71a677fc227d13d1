// What a run did, file by file: the manifest (--report FILE, one JSON object
// a line) and the summary at its end.
#pragma once

#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "output/pending_output.h"

enum class FileStatus { Converted, Failed, Skipped };

struct OutputRecord {
    std::string path;
    std::vector<uint32_t> pages;  // from 1
    std::string sha256;
};

struct FileRecord {
    std::string input;
    FileStatus status = FileStatus::Failed;
    uint32_t pages = 0;  // converted
    std::vector<OutputRecord> outputs;
    std::vector<std::string> warnings;
    std::string error;  // why it failed or was skipped
    std::vector<uint32_t> textLengths;  // with --ocr: characters recognised, per converted page
};

// {"input": ..., "status": "converted"|"failed"|"skipped", "pages": N,
//  "outputs": [{"path": ..., "pages": [...], "sha256": ...}], "warnings": [...], "error": ...,
//  "textLengths": [...] (with --ocr)}
std::string report_line(const FileRecord &r);

struct RunCounts {
    size_t files = 0, pages = 0, withWarnings = 0, failed = 0, skipped = 0;
    void add(const FileRecord &r);
};
// "312 files, 904 pages converted, 3 with warnings, 2 failed" (", 4 skipped" when any were).
std::string summary_line(const RunCounts &c);

// The manifest file: written as files finish, in place when the run ends.
class ReportFile {
public:
    explicit ReportFile(const std::string &path);  // FaxError when it cannot
    void add(const FileRecord &r);
    void finish();

private:
    std::mutex mutex_;
    std::unique_ptr<PendingOutput> out_;
};
