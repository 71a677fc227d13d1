/*
 * Gathers text in a buffer and moves the whole buffer to a scratch file each time it reaches the
 * limit. The file therefore holds the older text and the buffer the newer, and reading takes them
 * in that order. Once a spill fails, later text stays in the buffer.
 */
#include "io/text_spool.h"

#include "io/temp_files.h"

#include <algorithm>
#include <utility>

namespace {

constexpr size_t kKeptInMemory = size_t(1) << 20;

}  // namespace

TextSpool::~TextSpool() {
    if (file_) std::fclose(file_);
}

TextSpool::TextSpool(TextSpool &&other) noexcept
    : buffer_(std::move(other.buffer_)), file_(std::exchange(other.file_, nullptr)), spilled_(other.spilled_),
      unwritable_(other.unwritable_) {}

TextSpool &TextSpool::operator=(TextSpool &&other) noexcept {
    if (this != &other) {
        if (file_) std::fclose(file_);
        buffer_ = std::move(other.buffer_);
        file_ = std::exchange(other.file_, nullptr);
        spilled_ = other.spilled_;
        unwritable_ = other.unwritable_;
    }
    return *this;
}

// Where no temporary file can be made or written, the text stays in memory.
void TextSpool::add(const std::string &text) {
    buffer_ += text;
    // At 1,048,575 bytes the text still waits; one byte more sends it all to the file.
    if (buffer_.size() < kKeptInMemory || unwritable_) return;
    // Not tmpfile: on Windows it writes to the drive's root, which users may not.
    if (!file_) file_ = open_scratch_file("text");
    bool written = file_ && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) == buffer_.size() &&
                   std::fflush(file_) == 0;
    // Part of the buffer may have reached the file. Neither the buffer nor spilled_ has changed,
    // so readers stop before those bytes and take the text from memory.
    if (!written) {
        unwritable_ = true;
        return;
    }
    spilled_ += buffer_.size();
    buffer_.clear();
}

void TextSpool::for_each_chunk(const std::function<void(const char *, size_t)> &take) const {
    if (file_) {
        std::rewind(file_);
        char chunk[64 * 1024];
        for (uint64_t left = spilled_; left > 0;) {
            size_t got = std::fread(chunk, 1, size_t(std::min<uint64_t>(left, sizeof chunk)), file_);
            if (got == 0) break;
            take(chunk, got);
            left -= got;
        }
        // Back to the end, where the next spill must append; stdio also needs a seek between
        // reading and writing.
        std::fseek(file_, 0, SEEK_END);
    }
    if (!buffer_.empty()) take(buffer_.data(), buffer_.size());
}

void TextSpool::write_to(std::FILE *out) const {
    for_each_chunk([out](const char *bytes, size_t n) { std::fwrite(bytes, 1, n, out); });
}
