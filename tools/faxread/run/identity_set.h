// The identities of a run's input files, for the guard that keeps outputs
// off them: held while they are few, then in sorted runs on scratch files,
// merged into one when first asked, with every 256th identity kept in
// memory to find the block to read. A tree of millions of files costs disk
// and a few megabytes; a question costs one read.
#pragma once

#include <stdint.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

struct FileIdentity {
    uint64_t device = 0, inode = 0;
    bool operator<(const FileIdentity &o) const { return device != o.device ? device < o.device : inode < o.inode; }
    bool operator==(const FileIdentity &o) const { return device == o.device && inode == o.inode; }
};

class IdentitySet {
public:
    static constexpr size_t kHeld = size_t(1) << 16;

    // held: the identities kept in memory before they go to a run on disk.
    explicit IdentitySet(size_t held = kHeld) : most_(held) {}
    ~IdentitySet();
    IdentitySet(const IdentitySet &) = delete;
    IdentitySet &operator=(const IdentitySet &) = delete;

    // FaxError when the scratch files fail.
    void insert(const FileIdentity &id);
    // From any thread.
    bool contains(const FileIdentity &id) const;

private:
    void put_held_aside();
    void merge_runs() const;
    bool on_disk(const FileIdentity &id) const;

    size_t most_;
    std::set<FileIdentity> held_;
    mutable std::vector<std::FILE *> runs_;     // each sorted, no identity twice
    mutable std::vector<FileIdentity> firsts_;  // of each block of the one run, once merged
    mutable uint64_t merged_ = 0;               // identities in the one run
    mutable bool indexed_ = false;              // runs_ is that one run, firsts_ its blocks
    mutable std::mutex mutex_;
};
