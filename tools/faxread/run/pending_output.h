// A file that appears under its name only once it is complete: written to a
// temporary name in the same folder and renamed at commit; removed if never
// committed (or on an interrupt), so a failure leaves nothing behind.
// "-" is standard output: written to the system's temporary folder and
// copied out at commit.
#pragma once

#include <cstdio>
#include <string>

class PendingOutput {
public:
    // Creates the temporary file; FaxError naming the output when it cannot.
    explicit PendingOutput(std::string finalPath);
    ~PendingOutput();
    PendingOutput(const PendingOutput &) = delete;
    PendingOutput &operator=(const PendingOutput &) = delete;

    std::FILE *file() const { return file_; }
    // The output as messages name it: never the temporary file.
    const std::string &shown() const { return shown_; }
    const std::string &temp_path() const { return tempPath_; }
    bool is_stdout() const { return finalPath_ == "-"; }
    // Flushes and closes the file; FaxError on a write error.
    void close();
    // Puts the closed file in place; noReplace refuses an existing one.
    void commit(bool noReplace);

private:
    std::string finalPath_, shown_, tempPath_;
    std::FILE *file_ = nullptr;
    bool done_ = false;
};
