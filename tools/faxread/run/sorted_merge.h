// Sorted sources as one sorted stream, the next item always the least of
// the sources' heads: how runs and chunks put aside on disk come back.
#pragma once

#include <stddef.h>

#include <queue>
#include <utility>
#include <vector>

// next(s, &item) gives source s's next item, false at its end; before(a, b)
// is the sources' order; take(item) gets every item, in that order.
template <typename Item, typename Next, typename Before, typename Take>
void merge_sorted(size_t sources, Next &&next, Before &&before, Take &&take) {
    struct Head {
        Item item;
        size_t source;
    };
    auto later = [&](const Head &a, const Head &b) { return before(b.item, a.item); };
    std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
    for (size_t s = 0; s < sources; ++s) {
        Head h{Item{}, s};
        if (next(s, &h.item)) heads.push(std::move(h));
    }
    while (!heads.empty()) {
        Head h = heads.top();
        heads.pop();
        take(h.item);
        if (next(h.source, &h.item)) heads.push(std::move(h));
    }
}
