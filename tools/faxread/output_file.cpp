/*
 * Builds a temporary path beside the final one and tracks with done_ whether this object still has
 * to delete it. The caller writes to temp_path() and then calls commit; a failed commit throws
 * with done_ still false, so the destructor removes the file.
 */
#include "output_file.h"

#include <atomic>
#include <filesystem>
#include <system_error>

#include "file_names.h"
#include "page_reader.h"

#if defined(_WIN32)
#include <process.h>
#define current_pid _getpid
#else
#include <unistd.h>
#define current_pid getpid
#endif

namespace fs = std::filesystem;

namespace {

// For "scans/a.pdf" in process 4711 the first name is "scans/.a.pdf.part-4711-0". The same folder
// keeps the rename within one file system.
std::string temp_name_for(const std::string &finalPath) {
    static std::atomic<unsigned> counter{0};
    fs::path p = path_of(finalPath);
    std::string name = "." + name_of(p.filename()) + ".part-" + std::to_string(current_pid()) + "-" +
                       std::to_string(counter++);
    return name_of(p.parent_path() / path_of(name));
}

}  // namespace

PendingOutput::PendingOutput(std::string finalPath)
    : finalPath_(std::move(finalPath)), tempPath_(temp_name_for(finalPath_)) {}

PendingOutput::PendingOutput(PendingOutput &&other) noexcept
    : finalPath_(std::move(other.finalPath_)), tempPath_(std::move(other.tempPath_)), done_(other.done_) {
    // The moved-from object must not delete the file that now belongs to the new one.
    other.done_ = true;
}

PendingOutput::~PendingOutput() {
    if (done_) return;
    std::error_code ignored;
    fs::remove(path_of(tempPath_), ignored);
}

void PendingOutput::commit() {
    std::error_code error;
    fs::rename(path_of(tempPath_), path_of(finalPath_), error);
    if (error) throw FaxError(finalPath_ + ": cannot write: " + error.message());
    done_ = true;
}
