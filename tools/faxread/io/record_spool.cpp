/*
 * Stores records end to end and, beside them, the offset where each ends, so record i lies between
 * end i-1 and end i. add() fills two memory buffers until they pass the limit, then move_to_disk()
 * copies both to scratch files and later records are appended there. at() reads from whichever
 * place is in use. The two files share one read position, kept in cursor_ and cursorStart_, which
 * the mutex guards.
 */
#include "io/record_spool.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "io/errors.h"
#include "io/file_position.h"
#include "io/temp_files.h"

namespace {

bool write_end(std::FILE *f, uint64_t end) { return std::fwrite(&end, sizeof end, 1, f) == 1; }

bool read_end(std::FILE *f, uint64_t *end) { return std::fread(end, sizeof *end, 1, f) == 1; }

}  // namespace

RecordSpool::RecordSpool(const std::string &purpose, size_t keptInMemory)
    : purpose_(purpose), keptInMemory_(keptInMemory) {}

RecordSpool::~RecordSpool() { close_files(); }

// The count and file pointers are taken out of other, so its destructor closes nothing twice. Each
// object keeps a mutex of its own and neither is locked here, so no other thread may be using
// them.
RecordSpool::RecordSpool(RecordSpool &&other) noexcept
    : purpose_(std::move(other.purpose_)), keptInMemory_(other.keptInMemory_), count_(std::exchange(other.count_, 0)),
      bytes_(std::move(other.bytes_)), ends_(std::move(other.ends_)), data_(std::exchange(other.data_, nullptr)),
      index_(std::exchange(other.index_, nullptr)), dataEnd_(other.dataEnd_), cursor_(other.cursor_),
      cursorStart_(other.cursorStart_), mutex_(std::make_unique<std::mutex>()) {}

RecordSpool &RecordSpool::operator=(RecordSpool &&other) noexcept {
    if (this == &other) return *this;
    close_files();
    purpose_ = std::move(other.purpose_);
    keptInMemory_ = other.keptInMemory_;
    count_ = std::exchange(other.count_, 0);
    bytes_ = std::move(other.bytes_);
    ends_ = std::move(other.ends_);
    data_ = std::exchange(other.data_, nullptr);
    index_ = std::exchange(other.index_, nullptr);
    dataEnd_ = other.dataEnd_;
    cursor_ = other.cursor_;
    cursorStart_ = other.cursorStart_;
    return *this;
}

void RecordSpool::close_files() {
    if (data_) std::fclose(data_);
    if (index_) std::fclose(index_);
    data_ = index_ = nullptr;
}

void RecordSpool::fail(const char *doing) const {
    throw FaxError("a temporary file of " + purpose_ + ": cannot " + doing + ": " + std::strerror(errno));
}

void RecordSpool::add(const std::string &record) {
    std::lock_guard<std::mutex> lock(*mutex_);
    ++count_;
    if (on_disk()) return write_at_end(record);
    bytes_ += record;
    ends_.push_back(bytes_.size());
    // Each end counts as 8 bytes. With a limit of 20, a first 5-byte record makes 13 and stays; a
    // second makes 10 + 16 = 26 and moves everything to disk.
    if (bytes_.size() + ends_.size() * sizeof(uint64_t) > keptInMemory_) move_to_disk();
}

void RecordSpool::move_to_disk() {
    data_ = open_scratch_file("spool");
    if (data_) index_ = open_scratch_file("spool-index");
    if (!data_ || !index_) fail("create it");
    if (std::fwrite(bytes_.data(), 1, bytes_.size(), data_) != bytes_.size()) fail("write");
    for (uint64_t end : ends_)
        if (!write_end(index_, end)) fail("write");
    dataEnd_ = bytes_.size();
    // Swapping with an empty temporary gives the memory back, which clear() need not do.
    std::string().swap(bytes_);
    std::vector<uint64_t>().swap(ends_);
}

void RecordSpool::write_at_end(const std::string &record) {
    // After a read the files may stand anywhere, and C requires a move between reading and writing
    // one stream. SIZE_MAX, left by the previous write, means they are already at their ends.
    if (cursor_ != SIZE_MAX && (!seek_stream(data_, 0, SEEK_END) || !seek_stream(index_, 0, SEEK_END))) fail("seek");
    cursor_ = SIZE_MAX;
    dataEnd_ += record.size();
    if (std::fwrite(record.data(), 1, record.size(), data_) != record.size() || !write_end(index_, dataEnd_))
        fail("write");
}

std::string RecordSpool::at(size_t i) const {
    // Even a read moves the shared file positions, so it needs the lock. i must be below size();
    // it is not checked.
    std::lock_guard<std::mutex> lock(*mutex_);
    if (!on_disk()) {
        size_t start = i ? size_t(ends_[i - 1]) : 0;
        return bytes_.substr(start, size_t(ends_[i]) - start);
    }
    // Anywhere but the next record: both files go to record i, and the index
    // to where the one before it ends.
    if (i != cursor_) {
        uint64_t start = 0;
        // For records of 3, 5 and 2 bytes the index holds 3, 8, 10: at(2) goes to index byte 8,
        // reads start 8, then end 10.
        if (!seek_stream(index_, int64_t(i ? i - 1 : 0) * int64_t(sizeof(uint64_t)), SEEK_SET)) fail("seek");
        if (i && !read_end(index_, &start)) fail("read");
        if (!seek_stream(data_, int64_t(start), SEEK_SET)) fail("seek");
        cursorStart_ = start;
    }
    uint64_t end = 0;
    // An end before the start would wrap the subtraction below into a huge length.
    if (!read_end(index_, &end) || end < cursorStart_) fail("read");
    std::string record(size_t(end - cursorStart_), '\0');
    if (!record.empty() && std::fread(&record[0], 1, record.size(), data_) != record.size()) fail("read");
    // Both files now stand at record i + 1, so asking for it next skips the seeks.
    cursor_ = i + 1;
    cursorStart_ = end;
    return record;
}

void RecordSpool::for_each(const std::function<void(const std::string &)> &take) const {
    for (size_t i = 0; i < count_; ++i) take(at(i));
}
