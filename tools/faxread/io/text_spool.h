// Text kept for later, in memory while it is small and in a temporary file
// beyond: a report whose first line counts what follows it holds a line or
// two per page, which for a file of a hundred thousand pages is more than a
// process should keep.
#pragma once

#include <stdint.h>

#include <cstdio>
#include <functional>
#include <string>

class TextSpool {
public:
    TextSpool() = default;
    ~TextSpool();
    TextSpool(TextSpool &&other) noexcept;
    TextSpool &operator=(TextSpool &&other) noexcept;
    TextSpool(const TextSpool &) = delete;
    TextSpool &operator=(const TextSpool &) = delete;

    void add(const std::string &text);
    // All of it, in order, to out.
    void write_to(std::FILE *out) const;
    // All of it, in order, a piece at a time.
    void for_each_chunk(const std::function<void(const char *, size_t)> &take) const;

private:
    std::string buffer_;
    std::FILE *file_ = nullptr;  // what outgrew the buffer; null while it fits
    uint64_t spilled_ = 0;       // bytes of the file that hold text
    bool unwritable_ = false;    // the file failed: the rest stays in memory
};
