// Items finished by workers in any order, handed on in the order of the
// inputs: each as soon as every one before it is, so that two runs' lists
// and manifests are the same whatever -j.
#pragma once

#include <stddef.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

#include "io/temp_files.h"

template <typename Item>
class InOrder {
public:
    // Items finished this far ahead of the first unfinished one wait before
    // they are added: a run of millions of inputs holds a window of them,
    // never all, whatever one slow file holds up.
    static constexpr size_t kMostWaiting = 1024;

    explicit InOrder(std::function<void(Item &)> emit) : emit_(std::move(emit)) {}

    void add(size_t index, Item item) {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return failed_ || index < next_ + kMostWaiting; });
        waiting_.emplace(index, std::move(item));
        size_t before = next_;
        try {
            for (auto first = waiting_.begin(); first != waiting_.end() && first->first == next_; first = waiting_.begin()) {
                emit_one_locked(first);
                ++next_;
            }
        } catch (...) {
            // The run is ending: no worker may wait for room that will not come.
            failed_ = true;
            room_.notify_all();
            throw;
        }
        if (next_ != before) room_.notify_all();
    }

    // On an interrupt: hands on what waits behind unfinished items, in
    // order, and holds the lock for good, so that nothing follows. Gives
    // how many items were handed on in all. A worker blocked in emit (on a
    // full pipe) is waited for a while only.
    size_t emit_waiting_and_hold() {
        if (!lock_within_seconds(mutex_)) return emitted_;
        while (!waiting_.empty()) emit_one_locked(waiting_.begin());
        return emitted_;
    }

private:
    using Waiting = std::map<size_t, Item>;

    void emit_one_locked(typename Waiting::iterator at) {
        emit_(at->second);
        waiting_.erase(at);
        ++emitted_;
    }

    std::mutex mutex_;
    std::condition_variable room_;
    Waiting waiting_;
    std::function<void(Item &)> emit_;
    size_t next_ = 0;
    bool failed_ = false;
    std::atomic<size_t> emitted_{0};
};
