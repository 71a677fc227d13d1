// Records kept in the order added, each found again by its number: in
// memory while they are few, beyond that in two scratch files (the records'
// bytes, and where each ends), so that a list of millions of inputs costs
// disk, not memory. Records read in their order cost no seek.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class RecordSpool {
public:
    static constexpr size_t kKeptInMemory = size_t(4) << 20;

    // purpose: what the records are, for messages ("the inputs");
    // keptInMemory: the bytes held before the records move to disk.
    explicit RecordSpool(const std::string &purpose, size_t keptInMemory = kKeptInMemory);
    ~RecordSpool();
    RecordSpool(RecordSpool &&other) noexcept;
    RecordSpool &operator=(RecordSpool &&other) noexcept;
    RecordSpool(const RecordSpool &) = delete;
    RecordSpool &operator=(const RecordSpool &) = delete;

    // FaxError when the scratch files cannot be made or written.
    void add(const std::string &record);
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    bool on_disk() const { return data_ != nullptr; }
    // From any thread once the adding is done; FaxError when the disk fails.
    std::string at(size_t i) const;
    // Every record, in order.
    void for_each(const std::function<void(const std::string &)> &take) const;

private:
    void move_to_disk();
    void write_at_end(const std::string &record);
    [[noreturn]] void fail(const char *doing) const;
    void close_files();

    std::string purpose_;
    size_t keptInMemory_;
    size_t count_ = 0;
    std::string bytes_;          // in memory: the records one after the other
    std::vector<uint64_t> ends_;  // in memory: where each record ends in bytes_
    std::FILE *data_ = nullptr, *index_ = nullptr;  // on disk: the same two
    uint64_t dataEnd_ = 0;
    // Where the files stand for reading: the record their positions are at
    // (none after a write or a seek elsewhere), and where the one before it ends.
    mutable size_t cursor_ = SIZE_MAX;
    mutable uint64_t cursorStart_ = 0;
    mutable std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
};
