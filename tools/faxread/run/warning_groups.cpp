#include "run/warning_groups.h"

#include <cctype>

#include "io/thousands.h"

namespace {

// Distinct warnings a file keeps as groups; past them each is a line of its
// own, spooled: a file may give a different warning on each of its pages.
constexpr size_t kMostGroups = 1000;
// Ranges a line names before it says how many more there are.
constexpr size_t kRangesShown = 20;

// Where "page N: " stands in the warning: at its start or after ": ".
bool find_page(const std::string &w, size_t *at, size_t *end, uint32_t *page) {
    for (size_t p = w.find("page "); p != std::string::npos; p = w.find("page ", p + 1)) {
        if (p != 0 && (p < 2 || w.compare(p - 2, 2, ": ") != 0)) continue;
        size_t d = p + 5, e = d;
        uint64_t n = 0;
        while (e < w.size() && std::isdigit(static_cast<unsigned char>(w[e])) && e - d < 10) n = n * 10 + uint64_t(w[e++] - '0');
        if (e == d || n == 0 || n > UINT32_MAX || w.compare(e, 2, ": ") != 0) continue;
        *at = p;
        *end = e;
        *page = uint32_t(n);
        return true;
    }
    return false;
}

}  // namespace

void WarningGroups::add(const std::string &warning) {
    size_t at = 0, end = 0;
    uint32_t page = 0;
    bool paged = find_page(warning, &at, &end, &page);
    std::string before = paged ? warning.substr(0, at) : std::string();
    std::string after = paged ? warning.substr(end) : warning;
    std::string key = before + '\0' + after;
    auto found = byKey_.find(key);
    if (found == byKey_.end()) {
        if (groups_.size() == kMostGroups) return unmatched_.add(warning);
        found = byKey_.emplace(key, groups_.size()).first;
        groups_.push_back(Group{before, after, paged, 0, {}});
    }
    Group &g = groups_[found->second];
    ++g.count;
    if (!paged) return;
    if (!g.ranges.empty() && g.ranges.back().second + 1 == page) g.ranges.back().second = page;
    else if (g.ranges.empty() || g.ranges.back().second != page) g.ranges.emplace_back(page, page);
}

std::string WarningGroups::line_of(const Group &g) const {
    if (!g.paged) return g.count == 1 ? g.after : g.after + " (" + with_thousands(g.count) + " times)";
    if (g.count == 1) return g.before + "page " + std::to_string(g.ranges[0].first) + g.after;
    std::string pages;
    for (size_t i = 0; i < g.ranges.size() && i < kRangesShown; ++i) {
        const auto &[first, last] = g.ranges[i];
        pages += (i ? ", " : "") + std::to_string(first) + (last != first ? "-" + std::to_string(last) : "");
    }
    if (g.ranges.size() > kRangesShown)
        pages += " and " + with_thousands(g.ranges.size() - kRangesShown) + " more ranges";
    return g.before + "pages " + pages + " (" + with_thousands(g.count) + " pages)" + g.after;
}

void WarningGroups::put_into(SpooledList &list) const {
    for (const Group &g : groups_) list.add(line_of(g));
    unmatched_.for_each([&](const std::string &w) { list.add(w); });
}
