// A progress bar on stderr over all files of a run, fed by the module's
// progress reports and by finished pages; silent when stderr is not a
// terminal. It fits the terminal's width: the bar, the share done, files
// done, pages done, pages a second and an estimate of the time left.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Fax/Fax.h"
#include "io/spooled_list.h"

class ProgressBar;

// Where one page stands within its file, for the module's progress reports.
struct PageProgress {
    ProgressBar *bar = nullptr;
    size_t file = 0;
    uint32_t pagesDone = 0, pages = 1;
    ProgressInfo info{};  // handed to the module; points back here
};

class ProgressBar {
public:
    ProgressBar(size_t files, bool enabled);
    ~ProgressBar();
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    void report(size_t file, uint32_t percent);
    // The file is finished, whatever it reported.
    void file_done(size_t file);
    // One more page decoded.
    void page_done();
    // Ends the bar's line for good: what follows (the summary) is below it.
    void end();
    // Prints a line to stderr without tearing the bar.
    void message(const std::string &line);
    // Prints a line to stderr for each item, after prefix, likewise.
    void messages(const std::string &prefix, const SpooledList &items);
    // Ends the bar's line and prints the line; holds the bar for good, as
    // the process is ending.
    void last_message(const std::string &line);
    // Prints lines to stdout, which may share the terminal, likewise;
    // FaxError when stdout fails.
    void output(const SpooledList &lines);
    // Readies progress for page pagesDone of pages of a file; the page's work is totalBytes.
    void start_page(PageProgress &p, size_t file, uint32_t pagesDone, uint32_t pages, uint32_t totalBytes,
                    uint32_t rowBytes);

private:
    void draw_locked();
    void redraw_locked();
    void clear_locked();

    std::string counts_locked(int overall, size_t finished) const;

    std::mutex mutex_;
    // Only the files under way are held: a run may have millions.
    size_t files_;
    size_t finished_ = 0;
    std::map<size_t, uint32_t> underWay_;  // each one's share done
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), drawnAt_;
    uint64_t pages_ = 0;
    bool enabled_;
    bool drawn_ = false;
    int shown_ = -1;
    size_t drawnWidth_ = 0;
};

// Whether stderr is a terminal.
bool stderr_is_terminal();
// The terminal's width in columns, 80 when it cannot be told.
int terminal_columns();
