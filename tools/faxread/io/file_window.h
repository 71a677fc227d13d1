// A file read through windows of its bytes held in memory: reads and moves
// inside them make no call into the C library, which matters where each
// call is dear (a file of a hundred thousand small pages, read a few bytes
// at a time, under Wine). Two windows, as a reader of fax pages goes back
// and forth between the header and a directory or strip. Positions are
// 64-bit on both targets.
#pragma once

#include <stdint.h>

#include <cstdio>
#include <vector>

class FileWindow {
public:
    // The file stays the caller's; nothing is read until the first read.
    explicit FileWindow(std::FILE *file) : file_(file) {}

    // Up to n bytes from the position, which moves past those delivered;
    // fewer at the end of the file, -1 when the file cannot be read.
    int64_t read(void *dest, size_t n);
    // Any position, past the end too: a read there delivers nothing.
    void seek(uint64_t position) { position_ = position; }
    uint64_t position() const { return position_; }
    // The file's size, read once; -1 when it cannot be had.
    int64_t size();

private:
    struct Window {
        std::vector<uint8_t> bytes;
        uint64_t start = 0;
        size_t held = 0;
        bool endSeen = false;  // it ends where the file does
        uint64_t lastUse = 0;
        bool holds(uint64_t at) const { return at >= start && at - start < held; }
    };

    Window *window_at(uint64_t at);
    bool past_known_end(uint64_t at) const;
    Window *fill();
    int64_t read_direct(uint8_t *dest, size_t n);

    std::FILE *file_;
    Window windows_[2];
    uint64_t uses_ = 0;
    uint64_t position_ = 0;
    int64_t size_ = -2;  // not yet asked
};

// A file written through a window of its last bytes held in memory: a
// writer that goes back to mend what it wrote a moment ago (a TIFF writer
// places a directory before its values and links it from the one before) does
// it in memory, without the C library's flush, seek and re-read at each move.
class WriteWindow {
public:
    // Writes go to the file from its start; what it holds already counts.
    explicit WriteWindow(std::FILE *file);

    // False when the file cannot be written (errno says why).
    bool write(const void *data, size_t n);
    // Bytes written before, from the window or from the file; -1 when the
    // file cannot be read.
    int64_t read(void *dest, size_t n);
    void seek(uint64_t position) { position_ = position; }
    uint64_t position() const { return position_; }
    // The file's size with what the window holds.
    uint64_t size() const { return end_; }
    // What the window holds that the file does not into the file; false
    // when it cannot be written.
    bool flush();

private:
    bool in_window(uint64_t at, size_t n) const { return at >= start_ && at - start_ + n <= held_.size(); }
    bool fits(uint64_t at, size_t n) const;
    bool move_to(uint64_t at);

    std::FILE *file_;
    std::vector<uint8_t> held_;  // the file's bytes from start_
    uint64_t start_ = 0;
    size_t dirtyFrom_ = 0, dirtyTo_ = 0;  // of held_: what the file does not have yet
    uint64_t position_ = 0;
    uint64_t end_ = 0;
};
