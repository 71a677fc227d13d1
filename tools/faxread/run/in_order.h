// Items finished by workers in any order, handed on in the order of the
// inputs: each as soon as every one before it is, so that two runs' lists
// and manifests are the same whatever -j.
#pragma once

#include <stddef.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "io/temp_files.h"

template <typename Item>
class InOrder {
public:
    InOrder(size_t count, std::function<void(Item &)> emit) : waiting_(count), emit_(std::move(emit)) {}

    void add(size_t index, Item item) {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_[index] = std::make_unique<Item>(std::move(item));
        for (; next_ < waiting_.size() && waiting_[next_]; ++next_) emit_one_locked(next_);
    }

    // On an interrupt: hands on what waits behind unfinished items, in
    // order, and holds the lock for good, so that nothing follows. Gives
    // how many items were handed on in all. A worker blocked in emit (on a
    // full pipe) is waited for a while only.
    size_t emit_waiting_and_hold() {
        if (!lock_within_seconds(mutex_)) return emitted_;
        for (size_t i = next_; i < waiting_.size(); ++i)
            if (waiting_[i]) emit_one_locked(i);
        return emitted_;
    }

private:
    void emit_one_locked(size_t i) {
        emit_(*waiting_[i]);
        waiting_[i].reset();
        ++emitted_;
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<Item>> waiting_;
    std::function<void(Item &)> emit_;
    size_t next_ = 0;
    std::atomic<size_t> emitted_{0};
};
