/*
 * Keeps a set of file identities that spills to sorted scratch files once memory holds its limit.
 * insert fills the in-memory set and writes it out as a run when full; contains looks in memory
 * first, then merges the runs if a new one has appeared, and reads at most a single block of the
 * result. Both take the mutex, which also covers the shared file positions and the index that the
 * const methods change.
 */
#include "run/identity_set.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "io/errors.h"
#include "io/file_position.h"
#include "io/temp_files.h"
#include "run/sorted_merge.h"

namespace {

// Identities a block of the merged run holds: a question reads one block.
constexpr size_t kBlock = 256;

static_assert(sizeof(FileIdentity) == 16, "identities are written as they are held");

[[noreturn]] void scratch_failed(const char *doing) {
    throw FaxError(std::string("a temporary file of the inputs' identities: cannot ") + doing + ": " +
                   std::strerror(errno));
}

std::FILE *new_run() {
    std::FILE *run = open_scratch_file("identities");
    if (!run) scratch_failed("create it");
    return run;
}

void write_identity(std::FILE *run, const FileIdentity &id) {
    if (std::fwrite(&id, sizeof id, 1, run) != 1) scratch_failed("write");
}

bool read_identity(std::FILE *run, FileIdentity *id) {
    if (std::fread(id, sizeof *id, 1, run) == 1) return true;
    if (std::ferror(run)) scratch_failed("read");
    return false;
}

}  // namespace

IdentitySet::~IdentitySet() {
    for (std::FILE *run : runs_) std::fclose(run);
}

void IdentitySet::insert(const FileIdentity &id) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.insert(id);
    if (held_.size() >= most_) put_held_aside();
}

void IdentitySet::put_held_aside() {
    // The run joins runs_ before it is written, so the destructor closes it even when a write
    // throws. The set yields its identities sorted, as the merge needs.
    runs_.push_back(new_run());
    for (const FileIdentity &id : held_) write_identity(runs_.back(), id);
    held_.clear();
    indexed_ = false;
}

bool IdentitySet::contains(const FileIdentity &id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (held_.count(id)) return true;
    if (runs_.empty()) return false;
    if (!indexed_) merge_runs();
    return on_disk(id);
}

// The runs into one, without repeats, noting the first identity of each block.
void IdentitySet::merge_runs() const {
    for (std::FILE *run : runs_)
        if (!seek_stream(run, 0, SEEK_SET)) scratch_failed("seek");
    std::FILE *merged = new_run();
    firsts_.clear();
    merged_ = 0;
    FileIdentity last;
    try {
        merge_sorted<FileIdentity>(
            runs_.size(), [&](size_t r, FileIdentity *id) { return read_identity(runs_[r], id); },
            std::less<FileIdentity>(), [&](const FileIdentity &id) {
                // last starts as device 0, inode 0, so the count keeps a first identity of that
                // value from being dropped as a repeat.
                if (merged_ != 0 && id == last) return;
                if (merged_ % kBlock == 0) firsts_.push_back(id);
                write_identity(merged, id);
                last = id;
                ++merged_;
            });
    } catch (...) {
        // The old runs stay open and indexed_ stays false, so a later question merges again.
        std::fclose(merged);
        throw;
    }
    for (std::FILE *run : runs_) std::fclose(run);
    runs_ = {merged};
    indexed_ = true;
}

bool IdentitySet::on_disk(const FileIdentity &id) const {
    // The block wanted is the last whose first identity is not above id: with firsts 10, 50 and
    // 90, id 60 falls in block 1.
    auto after = std::upper_bound(firsts_.begin(), firsts_.end(), id);
    if (after == firsts_.begin()) return false;
    uint64_t block = uint64_t(after - firsts_.begin() - 1);
    // The last block may be short: of 600 identities, block 2 holds 88.
    std::vector<FileIdentity> ids(size_t(std::min<uint64_t>(kBlock, merged_ - block * kBlock)));
    if (!seek_stream(runs_[0], int64_t(block * kBlock * sizeof(FileIdentity)), SEEK_SET)) scratch_failed("seek");
    if (std::fread(ids.data(), sizeof(FileIdentity), ids.size(), runs_[0]) != ids.size()) scratch_failed("read");
    return std::binary_search(ids.begin(), ids.end(), id);
}
