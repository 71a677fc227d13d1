/*
 * Turns finished file records into one-line JSON manifest entries and adds them up for a closing
 * summary. add_output() renders an output to JSON as it is recorded, write_report_line() later
 * passes those stored items on unchanged, and ReportFile sends the pieces to a pending output file
 * under one mutex. finish() or finish_interrupted() closes and commits that file after the last
 * record.
 */
#include "run/report.h"

#include <cerrno>
#include <cstring>

#include "io/temp_files.h"
#include "run/json.h"
#include "writers/writers.h"

namespace {

const char *status_name(FileStatus s) {
    switch (s) {
    case FileStatus::Converted: return "converted";
    case FileStatus::Failed: return "failed";
    case FileStatus::Skipped: return "skipped";
    }
    // Reached for a value outside the three enumerators.
    return "failed";
}

void json_numbers(JsonWriter &w, const std::vector<uint32_t> &numbers) {
    w.begin_list();
    for (uint32_t n : numbers) w.number(n);
    w.end_list();
}

// A list of JSON items under its key, when it has any.
void put_list(JsonWriter &w, const char *key, const SpooledList &items,
              const std::function<void(const std::string &)> &put) {
    if (items.empty()) return;
    put(w.key(key).begin_list().take());
    items.for_each([&](const std::string &item) { put(w.raw(item).take()); });
    // The bracket stays in the writer until the caller's next take() sends it on.
    w.end_list();
}

// Messages name the input first; its manifest line names it already.
std::string cause_of(const FileRecord &r) {
    std::string prefix = r.input + ": ";
    // With input "a.fax", "a.fax: empty file" becomes "empty file"; an error without that prefix
    // is kept whole.
    return r.error.compare(0, prefix.size(), prefix) == 0 ? r.error.substr(prefix.size()) : r.error;
}

std::string counted(size_t n, const char *one, const char *many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

}  // namespace

void FileRecord::add_output(const OutputRecord &o) {
    outputs.add(o.path);
    JsonWriter w;
    w.begin_object().key("path").string(o.path).key("pages");
    json_numbers(w, o.pages);
    // Stored as finished JSON, which write_report_line() must insert with raw(), as string() would
    // quote it again.
    outputItems.add(w.key("sha256").string(o.sha256).end_object().take());
}

void write_report_line(const FileRecord &r, const std::function<void(const std::string &)> &put) {
    // The pieces form one JSON object only when joined in the order put receives them; the newline
    // comes with the last.
    JsonWriter w;
    w.begin_object().key("input").string(r.input);
    if (!r.kind.empty()) w.key("kind").string(r.kind);
    w.key("status").string(status_name(r.status));
    put(w.key("pages").number(r.pages).key("outputs").begin_list().take());
    r.outputItems.for_each([&](const std::string &item) { put(w.raw(item).take()); });
    w.end_list().key("warnings").begin_list();
    r.warnings.for_each([&](const std::string &warning) { put(w.string(warning).take()); });
    w.end_list();
    if (!r.error.empty()) w.key("error").string(cause_of(r));
    if (!r.textLengths.empty()) json_numbers(w.key("textLengths"), r.textLengths);
    put_list(w, "orientation", r.orientation, put);
    put_list(w, "skew", r.skew, put);
    put(w.end_object().take() + "\n");
}

void RunCounts::add(const FileRecord &r) {
    ++files;
    pages += r.pages;
    withWarnings += !r.warnings.empty();
    failed += r.status == FileStatus::Failed;
    // A skipped file counts under one of these two, never both; a failed one with warnings counts
    // under withWarnings too.
    alreadyDone += r.status == FileStatus::Skipped && r.alreadyDone;
    skipped += r.status == FileStatus::Skipped && !r.alreadyDone;
}

std::string summary_line(const RunCounts &c) {
    std::string s = counted(c.files, "file", "files") + ", " + counted(c.pages, "page", "pages") + " converted, " +
                    std::to_string(c.withWarnings) + " with warnings, " + std::to_string(c.failed) + " failed";
    if (c.alreadyDone) s += ", " + std::to_string(c.alreadyDone) + " already done";
    if (c.skipped) s += ", " + std::to_string(c.skipped) + " of other kinds skipped";
    return s;
}

ReportFile::ReportFile(const std::string &path) : out_(std::make_unique<PendingOutput>(path)) {}

void ReportFile::add(const FileRecord &r) {
    // Held for the whole record: its line goes out in many pieces, and two workers would mix
    // theirs.
    std::lock_guard<std::mutex> lock(mutex_);
    write_report_line(r, [this](const std::string &piece) { write_or_fail(out_->file(), out_->shown(), piece.data(), piece.size()); });
    // A run cut short by a crash or a kill keeps the lines of the files done.
    if (std::fflush(out_->file()) != 0) throw FaxError(out_->shown() + ": cannot write: " + std::strerror(errno));
}

void ReportFile::finish_interrupted(size_t done, size_t of) {
    // A worker blocked writing the file (a full pipe) is waited for a while only.
    if (!lock_within_seconds(mutex_) || !out_->file()) return;
    std::string last = "{\"status\": \"interrupted\", \"done\": " + std::to_string(done) + ", \"of\": " + std::to_string(of) + "}\n";
    try {
        // When the write fails, the file is neither closed nor committed here.
        write_or_fail(out_->file(), out_->shown(), last.data(), last.size());
        out_->close();
        out_->commit(false);
    } catch (const FaxError &) {
    }
}

void ReportFile::finish() {
    // Waits for a worker still adding; unlike in finish_interrupted(), errors reach the caller.
    std::lock_guard<std::mutex> lock(mutex_);
    out_->close();
    out_->commit(false);
}
