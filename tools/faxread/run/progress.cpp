/*
 * Keeps one status line on stderr up to date while several threads work, and lets other text be
 * printed without mixing with it. start_page ties a PageProgress to the module's callback, which
 * leads to report(); file_done and page_done add what is finished. Each of these changes the
 * counts under mutex_ and redraws. Printing methods clear the line, write and draw it again. The
 * methods ending in _locked expect the caller to hold mutex_, which is not recursive.
 */
#include "run/progress.h"

#include <cstdio>

#include "io/standard_output.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// Called by the module between rows; nonzero lets it go on.
int32_t FAX_API on_progress(FaxValue owner, uint32_t percent, FaxValue) {
    // owner is the address start_page stored, so the PageProgress must stay alive and in place
    // while the module may still report.
    auto *p = reinterpret_cast<PageProgress *>(owner);
    uint32_t page = percent > 100 ? 100 : percent;
    // The page's share becomes the file's: 2 of 4 pages done and this one at 50 gives (200 + 50) /
    // 4 = 62.
    p->bar->report(p->file, (p->pagesDone * 100 + page) / (p->pages ? p->pages : 1));
    return 1;
}

constexpr int kWidestBar = 40;

}  // namespace

bool stderr_is_terminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

int terminal_columns() {
#if defined(_WIN32)
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
#else
    // A width of 0 is what some terminals report when they do not know it, so it falls through to
    // 80.
    struct winsize size {};
    if (ioctl(fileno(stderr), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    return 80;
}

ProgressBar::ProgressBar(size_t files, bool enabled) : files_(files), enabled_(enabled) {}

ProgressBar::~ProgressBar() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (drawn_) std::fputc('\n', stderr);
}

void ProgressBar::start_page(PageProgress &p, size_t file, uint32_t pagesDone, uint32_t pages, uint32_t totalBytes,
                             uint32_t rowBytes) {
    p.bar = this;
    p.file = file;
    p.pagesDone = pagesDone;
    p.pages = pages;
    // Clears what an earlier page left. When the bar is off or the page has no bytes, info stays
    // like this, with no callback set.
    p.info = ProgressInfo{};
    if (pagesDone) report(file, pagesDone * 100 / (pages ? pages : 1));
    if (!enabled_ || totalBytes == 0) return;
    // The step is never less than a row: 200000 bytes with rows of 216 report every 2000, but
    // 10000 bytes every 216 instead of 100.
    p.info.callback = on_progress;
    // About a hundred reports per page, never one per byte.
    p.info.step = totalBytes / 100 > rowBytes ? totalBytes / 100 : rowBytes;
    p.info.total = totalBytes;
    p.info.owner = reinterpret_cast<FaxValue>(&p);
}

void ProgressBar::report(size_t file, uint32_t percent) {
    if (!enabled_ || file >= files_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    underWay_[file] = percent > 100 ? 100 : percent;
    draw_locked();
}

void ProgressBar::file_done(size_t file) {
    if (!enabled_ || file >= files_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The file leaves underWay_ as finished_ grows, so draw_locked does not count it twice. A
    // second call for the same file would count it again.
    underWay_.erase(file);
    ++finished_;
    draw_locked();
}

void ProgressBar::page_done() {
    if (!enabled_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ++pages_;
    draw_locked();
}

void ProgressBar::end() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (drawn_) std::fputc('\n', stderr);
    // With drawn_ cleared the destructor adds no second newline, and with enabled_ cleared later
    // reports draw nothing.
    drawn_ = false;
    enabled_ = false;
}

void ProgressBar::message(const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex_);
    clear_locked();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    redraw_locked();
}

void ProgressBar::last_message(const std::string &line) {
    // Locked without a guard and never unlocked: other threads stop at their next use of the bar
    // and cannot write below this line. The bar must not be used afterwards, and its destructor
    // must not run, since it takes the same mutex.
    mutex_.lock();
    std::fprintf(stderr, "%s%s\n", drawn_ ? "\n" : "", line.c_str());
    drawn_ = false;
}

void ProgressBar::messages(const std::string &prefix, const SpooledList &items) {
    if (items.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    clear_locked();
    // stderr writes at once what it is given: a piece at a time, not a line.
    std::string piece;
    items.for_each([&](const std::string &item) {
        piece += prefix + item + "\n";
        if (piece.size() < 64 * 1024) return;
        std::fwrite(piece.data(), 1, piece.size(), stderr);
        piece.clear();
    });
    std::fwrite(piece.data(), 1, piece.size(), stderr);
    // Windows buffers stderr in a file: its lines come when said, between
    // the outputs listed on stdout, as on Linux.
    std::fflush(stderr);
    redraw_locked();
}

void ProgressBar::output(const SpooledList &lines) {
    std::lock_guard<std::mutex> lock(mutex_);
    clear_locked();
    lines.for_each([](const std::string &line) { write_stdout(line + "\n"); });
    // Flushed before the bar returns; lines still buffered would otherwise land on top of it.
    flush_stdout();
    redraw_locked();
}

void ProgressBar::redraw_locked() {
    if (!drawn_) return;
    // Clearing drawn_ gets past the 250 ms limit in draw_locked, which would otherwise leave the
    // line blank until a later change.
    drawn_ = false;
    shown_ = -1;
    draw_locked();
}

void ProgressBar::clear_locked() {
    // Overwrites the line with as many spaces as were last drawn. drawn_ stays set, which is how
    // redraw_locked knows there is a bar to restore.
    if (drawn_) std::fprintf(stderr, "\r%*s\r", int(drawnWidth_), "");
}

// " 42%  3/84 files  120 pages  35.2 pages/s  1:05 left".
std::string ProgressBar::counts_locked(int overall, size_t finished) const {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char text[160];
    int n = std::snprintf(text, sizeof text, " %3d%%  %zu/%zu files  %llu page%s", overall, finished, files_,
                          static_cast<unsigned long long>(pages_), pages_ == 1 ? "" : "s");
    // In the first half second the rate and the time left would rest on too little to mean much.
    if (seconds >= 0.5 && pages_)
        n += std::snprintf(text + n, sizeof text - size_t(n), "  %.1f pages/s", double(pages_) / seconds);
    if (seconds >= 0.5 && overall > 0 && overall < 100) {
        // Assumes the rest goes at the pace so far: 30 seconds at 25% leave 30 * 75 / 25 = 90,
        // shown as 1:30. The test above keeps 0 out of the division.
        long left = long(seconds * (100 - overall) / overall + 0.5);
        std::snprintf(text + n, sizeof text - size_t(n), "  %ld:%02ld left", left / 60, left % 60);
    }
    return text;
}

void ProgressBar::draw_locked() {
    // Each file weighs the same, whatever its pages: 3 of 10 finished and one at 50 give 350 / 10
    // = 35%.
    uint64_t sum = uint64_t(finished_) * 100;
    size_t finished = finished_;
    for (const auto &[file, p] : underWay_) {
        sum += p;
        // A file that has reached 100 shows as finished even before file_done is called for it.
        finished += p >= 100;
    }
    int overall = files_ == 0 ? 100 : int(sum / files_);
    // A new share at once; else the rate and the time left a few times a second.
    auto now = std::chrono::steady_clock::now();
    if (drawn_ && overall == shown_ && now - drawnAt_ < std::chrono::milliseconds(250)) return;
    shown_ = overall;
    drawn_ = true;
    drawnAt_ = now;
    std::string counts = counts_locked(overall, finished);
    int countsWidth = int(counts.size());
    // One column stays free: a line that fills the last one wraps on some terminals.
    int room = terminal_columns() - 1 - countsWidth - 2;
    // 80 columns and counts of 30 leave 47, cut to 40; counts of 60 leave 17. Below 4, or negative
    // on a narrow terminal, the bar is dropped and only the counts remain.
    int width = room < kWidestBar ? room : kWidestBar;
    std::string line;
    if (width >= 4) {
        int filled = overall * width / 100;
        line = "[" + std::string(size_t(filled), '#') + std::string(size_t(width - filled), ' ') + "]";
    }
    line += counts;
    // Counts alone can still be too wide, so the line is cut to keep it from wrapping, which a
    // carriage return could not undo.
    if (int(line.size()) > terminal_columns() - 1) line.resize(size_t(terminal_columns() > 1 ? terminal_columns() - 1 : 0));
    drawnWidth_ = line.size();
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
}
