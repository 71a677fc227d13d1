// Inputs whose outputs would have one name: they fail together ("a.fax and
// b.fax would both be written as out/a.pdf; neither is converted"), the
// others go on. A run may have millions of inputs, so the names are sorted
// outside memory: sorted a chunk at a time, each chunk to a scratch file,
// the chunks merged; a run whose names fit in one chunk touches no file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "io/record_spool.h"
#include "run/inputs.h"

class OutputConflicts {
public:
    static constexpr size_t kChunkBytes = size_t(8) << 20;
    // A group names this many of its inputs, then counts the rest.
    static constexpr size_t kNamesShown = 20;

    // base: an input's output name before page numbers; empty or "-" for
    // one that meets no other's. chunkBytes: the names sorted at a time.
    // takesPart: whether input i would be converted at all (a note beside a
    // fax file of its stem is skipped, not a rival), asked only of inputs
    // whose name meets another's; none means every input does.
    // FaxError when the scratch files fail.
    OutputConflicts(const InputList &inputs, const std::function<std::string(const Input &)> &base,
                    size_t chunkBytes = kChunkBytes, const std::function<bool(size_t)> &takesPart = {});
    ~OutputConflicts();
    OutputConflicts(const OutputConflicts &) = delete;
    OutputConflicts &operator=(const OutputConflicts &) = delete;

    // Why input i is not converted; empty when it meets no other. Any thread.
    std::string of(size_t i) const;
    // The inputs that meet another's name.
    size_t inputs_in_conflict() const { return marked_; }
    // Whether path is an input's output name shaped like a page's
    // (a-p1.png): the one kind of name that a page of another input, with
    // another name before its page number, can meet.
    bool page_shaped_base(const std::string &path) const;

private:
    void mark(uint64_t input, uint32_t group);
    uint32_t group_of(uint64_t input) const;

    RecordSpool messages_{"the output names"};  // a group's message, by group
    // Each input in a group, with its group's number plus one: in memory
    // while they are few, then in a file of one slot an input.
    std::unordered_map<uint64_t, uint32_t> marks_;
    std::FILE *slots_ = nullptr;
    std::set<std::string> pageShaped_;
    size_t marked_ = 0;
    mutable std::mutex mutex_;
};
