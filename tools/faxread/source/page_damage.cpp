#include "source/page_damage.h"

#include <algorithm>

PageDamage damage_of(const FaxPageDamage &report) {
    PageDamage d;
    if (report.rows == 0) return d;
    uint32_t count = std::min<uint32_t>(report.rangeCount, FAX_DAMAGE_RANGES);
    for (uint32_t i = 0; i < count; ++i) d.rows.push_back({report.ranges[i].first + 1, report.ranges[i].last + 1});
    d.joined = report.joined != 0;
    return d;
}

std::vector<std::string> damage_lines(uint32_t page, const PageDamage &damage) {
    std::vector<std::string> lines;
    std::string prefix = "page " + std::to_string(page + 1) + ": ";
    for (const RowRange &r : damage.rows) {
        bool one = r.first == r.last;
        std::string rows = one ? "row " + std::to_string(r.first)
                               : "rows " + std::to_string(r.first) + "-" + std::to_string(r.last);
        // A joined range may hold clean rows between its ends, which are
        // damaged rows: a range of one or two rows has none between.
        bool between = r.last - r.first >= 2;
        std::string joined = damage.joined && between ? " (ranges joined: some of these rows are clean)" : "";
        lines.push_back(prefix + rows + " did not decode cleanly" + joined);
    }
    return lines;
}
