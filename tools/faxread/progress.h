// A progress bar on stderr over all files of a run, fed by the module's
// progress reports; silent when stderr is not a terminal.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

#include "Fax/Fax.h"

class ProgressBar {
public:
    ProgressBar(size_t files, bool enabled);
    ~ProgressBar();
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    void report(size_t file, uint32_t percent);
    // Prints a line to stderr without tearing the bar.
    void message(const std::string &line);
    // Prints lines to stdout, which may share the terminal, likewise.
    void output(const std::vector<std::string> &lines);
    // A record for one file that reports to this bar; the file's work is total bytes.
    ProgressInfo record_for(size_t file, uint32_t totalBytes, uint32_t rowBytes);

private:
    void draw_locked();
    void redraw_locked();
    void clear_locked();

    std::mutex mutex_;
    std::vector<uint32_t> percents_;
    bool enabled_;
    bool drawn_ = false;
    int shown_ = -1;
};

// Whether stderr is a terminal.
bool stderr_is_terminal();
