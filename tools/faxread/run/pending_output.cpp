#include "run/pending_output.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "io/errors.h"
#include "io/file_names.h"
#include "io/removable_files.h"
#include "io/standard_output.h"
#include "io/temp_files.h"
#include "io/utf8.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#define current_pid _getpid
#else
#include <unistd.h>
#define current_pid getpid
#endif

namespace fs = std::filesystem;

namespace {

// The longest name a folder entry takes: 255 bytes on Linux, 255 UTF-16
// units on Windows, which a UTF-8 name never has fewer bytes than.
constexpr size_t kLongestEntryName = 255;

// Hidden beside the output, unique by process and count; an output whose
// name fills its folder entry is written under a cut name, not refused.
std::string temp_name_beside(const std::string &finalPath) {
    static std::atomic<unsigned> counter{0};
    fs::path p = path_of(finalPath);
    std::string tail = ".part-" + std::to_string(current_pid()) + "-" + std::to_string(counter++);
    std::string name = "." + utf8_prefix(name_of(p.filename()), kLongestEntryName - 1 - tail.size()) + tail;
    return name_of(p.parent_path() / path_of(name));
}

void copy_to_stdout(const std::string &path, const std::string &shown) {
#if defined(_WIN32)
    flush_stdout();  // what came before keeps its text mode
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::FILE *in = open_removable_to_read(path);
    if (!in) throw FaxError(shown + ": cannot write: " + std::strerror(errno));
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> closer(in, std::fclose);
    std::vector<char> buffer(1 << 16);
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) write_stdout(buffer.data(), n);
    flush_stdout();
}

}  // namespace

PendingOutput::PendingOutput(std::string finalPath)
    : finalPath_(std::move(finalPath)), shown_(is_stdout() ? "standard output" : finalPath_),
      tempPath_(is_stdout() ? system_temp_name("stdout") : temp_name_beside(finalPath_)) {
    file_ = create_temp_file(tempPath_);
    if (!file_) throw FaxError(shown_ + ": cannot create: " + std::strerror(errno));
}

PendingOutput::~PendingOutput() {
    if (file_) std::fclose(file_);
    if (!done_) remove_temp_file(tempPath_);
}

void PendingOutput::close() {
    std::FILE *f = file_;
    file_ = nullptr;
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    int saved = errno;
    if (std::fclose(f) != 0 || !ok) throw FaxError(shown_ + ": cannot write: " + std::strerror(ok ? errno : saved));
}

void PendingOutput::commit(bool noReplace) {
    if (is_stdout()) {
        copy_to_stdout(tempPath_, shown_);
        return;  // the destructor removes the copy
    }
    if (!rename_temp_file(tempPath_, finalPath_, noReplace))
        throw FaxError(shown_ + ": cannot write: " + (noReplace && errno == EEXIST ? "it exists (--no-clobber)"
                                                                                     : std::strerror(errno)));
    done_ = true;
}
