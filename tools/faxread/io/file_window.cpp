#include "io/file_window.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "io/file_position.h"

namespace {

// Hundreds of directories or a strip of a fax page; reads as large go
// straight to the file.
constexpr size_t kWindowBytes = 32 * 1024;

}  // namespace

FileWindow::Window *FileWindow::window_at(uint64_t at) {
    for (Window &w : windows_)
        if (w.holds(at)) return &w;
    return nullptr;
}

bool FileWindow::past_known_end(uint64_t at) const {
    for (const Window &w : windows_)
        if (w.endSeen && at >= w.start + w.held) return true;
    return false;
}

// Refills the window used longest ago from the position; null when the file
// cannot be read.
FileWindow::Window *FileWindow::fill() {
    Window &w = windows_[0].lastUse <= windows_[1].lastUse ? windows_[0] : windows_[1];
    w.bytes.resize(kWindowBytes);
    w.held = 0;
    w.endSeen = false;
    w.start = position_;
    if (!seek_stream(file_, int64_t(position_), SEEK_SET)) return nullptr;
    std::clearerr(file_);
    size_t got = std::fread(w.bytes.data(), 1, kWindowBytes, file_);
    if (std::ferror(file_)) return nullptr;
    w.held = got;
    w.endSeen = got < kWindowBytes;
    return &w;
}

int64_t FileWindow::read_direct(uint8_t *dest, size_t n) {
    if (!seek_stream(file_, int64_t(position_), SEEK_SET)) return -1;
    std::clearerr(file_);
    size_t got = std::fread(dest, 1, n, file_);
    if (std::ferror(file_)) return -1;
    position_ += got;
    return int64_t(got);
}

int64_t FileWindow::read(void *dest, size_t n) {
    uint8_t *out = static_cast<uint8_t *>(dest);
    size_t done = 0;
    while (done < n) {
        Window *w = window_at(position_);
        if (!w) {
            if (past_known_end(position_)) break;
            if (n - done >= kWindowBytes) {
                int64_t got = read_direct(out + done, n - done);
                if (got < 0) return -1;
                done += size_t(got);
                break;
            }
            w = fill();
            if (!w) return -1;
            if (!w->holds(position_)) break;
        }
        w->lastUse = ++uses_;
        size_t at = size_t(position_ - w->start);
        size_t take = std::min(n - done, w->held - at);
        std::memcpy(out + done, w->bytes.data() + at, take);
        done += take;
        position_ += take;
    }
    return int64_t(done);
}

int64_t FileWindow::size() {
    if (size_ == -2) {
        bool ok = seek_stream(file_, 0, SEEK_END);
        size_ = ok ? stream_position(file_) : -1;
    }
    return size_;
}

WriteWindow::WriteWindow(std::FILE *file) : file_(file) {
    if (seek_stream(file_, 0, SEEK_END)) end_ = uint64_t(std::max<int64_t>(stream_position(file_), 0));
    start_ = end_;
}

// Whether n bytes at `at` fit in the window: inside what it holds, right
// after it, or past it where it holds the file's end (a TIFF writer leaves
// room for a directory and writes the directory's values first): what lies
// between is zeros, as in a file written so.
bool WriteWindow::fits(uint64_t at, size_t n) const {
    if (at < start_ || at - start_ + n > kWindowBytes) return false;
    return at - start_ <= held_.size() || start_ + held_.size() >= end_;
}

bool WriteWindow::flush() {
    if (dirtyFrom_ >= dirtyTo_) return true;
    size_t n = dirtyTo_ - dirtyFrom_;
    bool ok = seek_stream(file_, int64_t(start_ + dirtyFrom_), SEEK_SET) &&
              std::fwrite(held_.data() + dirtyFrom_, 1, n, file_) == n;
    dirtyFrom_ = dirtyTo_ = 0;
    return ok;
}

// The window starts anew at `at`, with the bytes it held just before it (and
// zeros past the file's end): the writer's next move back most likely lands
// there.
bool WriteWindow::move_to(uint64_t at) {
    constexpr size_t kKept = 8 * 1024;
    if (!flush()) return false;
    uint64_t heldEnd = start_ + held_.size();
    if (at < start_ || (at > heldEnd && heldEnd < end_)) {
        held_.clear();
        start_ = at;
        return true;
    }
    uint64_t from = at - std::min<uint64_t>(kKept, at - start_);
    std::vector<uint8_t> kept(size_t(at - from), 0);
    if (from < heldEnd)
        std::copy(held_.begin() + std::ptrdiff_t(from - start_), held_.begin() + std::ptrdiff_t(std::min(at, heldEnd) - start_),
                  kept.begin());
    held_.swap(kept);
    start_ = from;
    return true;
}

bool WriteWindow::write(const void *data, size_t n) {
    if (!fits(position_, n) && !move_to(position_)) return false;
    if (!fits(position_, n)) {
        // Larger than the window: straight to the file, after what it held.
        held_.clear();
        start_ = position_ + n;
        if (!seek_stream(file_, int64_t(position_), SEEK_SET) || std::fwrite(data, 1, n, file_) != n) return false;
    } else {
        size_t at = size_t(position_ - start_);
        if (at + n > held_.size()) held_.resize(at + n);
        std::memcpy(held_.data() + at, data, n);
        if (dirtyFrom_ >= dirtyTo_) dirtyFrom_ = at, dirtyTo_ = at + n;
        dirtyFrom_ = std::min(dirtyFrom_, at);
        dirtyTo_ = std::max(dirtyTo_, at + n);
    }
    position_ += n;
    end_ = std::max(end_, position_);
    return true;
}

int64_t WriteWindow::read(void *dest, size_t n) {
    if (in_window(position_, n)) {
        std::memcpy(dest, held_.data() + (position_ - start_), n);
        position_ += n;
        return int64_t(n);
    }
    if (!flush() || !seek_stream(file_, int64_t(position_), SEEK_SET)) return -1;
    std::clearerr(file_);
    size_t got = std::fread(dest, 1, n, file_);
    if (std::ferror(file_)) return -1;
    position_ += got;
    return int64_t(got);
}
