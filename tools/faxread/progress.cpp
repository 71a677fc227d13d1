/*
 * Draws one stderr bar for the whole run from percentages reported per file. record_for hands out
 * a record whose callback leads back to report, which stores the file's percentage and redraws.
 * One mutex guards the drawing state, and the methods ending in _locked expect it held. message
 * and output wipe the bar, print, then draw it again.
 */
#include "progress.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Called by the module between rows; nonzero lets it go on.
int32_t FAX_API on_progress(FaxValue owner, uint32_t percent, FaxValue userData) {
    reinterpret_cast<ProgressBar *>(owner)->report(static_cast<size_t>(userData), percent);
    return 1;
}

// The row of # signs in draw_locked must be at least this long, as the precision there can only
// shorten it.
constexpr int kBarWidth = 40;

}  // namespace

bool stderr_is_terminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

ProgressBar::ProgressBar(size_t files, bool enabled) : percents_(files, 0), enabled_(enabled) {}

ProgressBar::~ProgressBar() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (drawn_) std::fputc('\n', stderr);
}

ProgressInfo ProgressBar::record_for(size_t file, uint32_t totalBytes, uint32_t rowBytes) {
    ProgressInfo p{};
    if (!enabled_ || totalBytes == 0) return p;
    p.callback = on_progress;
    // About a hundred reports per file, never one per byte.
    p.step = totalBytes / 100 > rowBytes ? totalBytes / 100 : rowBytes;
    p.total = totalBytes;
    p.userData = static_cast<FaxValue>(file);
    // The record holds a bare pointer to this bar, which must outlive the decoding that reports
    // through it.
    p.owner = reinterpret_cast<FaxValue>(this);
    return p;
}

void ProgressBar::report(size_t file, uint32_t percent) {
    if (!enabled_ || file >= percents_.size()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    percents_[file] = percent > 100 ? 100 : percent;
    draw_locked();
}

void ProgressBar::message(const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex_);
    clear_locked();
    std::fprintf(stderr, "%s\n", line.c_str());
    redraw_locked();
}

void ProgressBar::output(const std::vector<std::string> &lines) {
    std::lock_guard<std::mutex> lock(mutex_);
    clear_locked();
    for (const std::string &line : lines) std::printf("%s\n", line.c_str());
    // stdout is flushed before the bar returns on stderr, else buffered lines could land on top of
    // it.
    std::fflush(stdout);
    redraw_locked();
}

void ProgressBar::redraw_locked() {
    if (!drawn_) return;
    drawn_ = false;
    shown_ = -1;
    draw_locked();
}

void ProgressBar::clear_locked() {
    if (drawn_) std::fprintf(stderr, "\r%*s\r", kBarWidth + 32, "");
}

void ProgressBar::draw_locked() {
    uint64_t sum = 0;
    size_t finished = 0;
    for (uint32_t p : percents_) {
        sum += p;
        finished += p >= 100;
    }
    // Each file weighs the same whatever its size, and division rounds down: 100, 100 and 50 give
    // 83, which fills 33 of 40 cells.
    int overall = percents_.empty() ? 100 : int(sum / percents_.size());
    if (overall == shown_ && drawn_) return;
    shown_ = overall;
    drawn_ = true;
    int filled = overall * kBarWidth / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%  %zu/%zu files", filled, "########################################",
                 kBarWidth - filled, "", overall, finished, percents_.size());
    std::fflush(stderr);
}
