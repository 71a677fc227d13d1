/*
 * Reads a page list into ranges counted from 1, then turns them into page numbers from 0 for a
 * given file. parse knows no page count, so one list can serve many files, and resolve does the
 * check against each. An empty list of ranges means every page, and a failed parse leaves just
 * that, so its false result must not be ignored.
 */
#include "run/page_list.h"

#include <cstdlib>
#include <set>

#include "source/page_source.h"

bool parse_count(const std::string &text, long largest, long *value) {
    char *end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // *end catches text after the number, such as "5x". The value is written only on success.
    if (text.empty() || *end || text[0] == '-' || text[0] == '+' || v < 1 || v > largest) return false;
    *value = v;
    return true;
}

namespace {

// Fits a 32-bit long, and leaves room for the loop in resolve to step past the last page without
// wrapping.
constexpr long kLargestPage = 1L << 30;

// "7" gives 7 and 7, "3-5" gives 3 and 5. "5-3", "-3" and "3-" are refused, the last two for their
// empty half.
bool parse_range(const std::string &part, uint32_t *first, uint32_t *last) {
    size_t dash = part.find('-');
    long a = 0, b = 0;
    if (dash == std::string::npos) {
        if (!parse_count(part, kLargestPage, &a)) return false;
        b = a;
    } else if (!parse_count(part.substr(0, dash), kLargestPage, &a) ||
               !parse_count(part.substr(dash + 1), kLargestPage, &b) || b < a) {
        return false;
    }
    *first = uint32_t(a);
    *last = uint32_t(b);
    return true;
}

}  // namespace

bool PageList::parse(const std::string &text, std::string *error) {
    ranges_.clear();
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        // An empty text, a doubled comma or one at the end yields an empty part, which parse_range
        // refuses.
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        Range r{};
        if (!parse_range(part, &r.first, &r.last)) {
            *error = "page list '" + text + "': '" + part + "' is not a page number from 1 or a range like 3-5";
            ranges_.clear();
            return false;
        }
        ranges_.push_back(r);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

std::vector<uint32_t> PageList::resolve(uint32_t pageCount, std::string *missing) const {
    std::vector<uint32_t> pages;
    if (all()) {
        for (uint32_t p = 0; p < pageCount; ++p) pages.push_back(p);
        return pages;
    }
    // Drops repeats but keeps the order asked: "3-5,4,1" gives 2, 3, 4, 0.
    std::set<uint32_t> taken;
    for (const Range &r : ranges_) {
        // Checked before the range is expanded, so a huge one costs nothing. The message gets the
        // first absent page, from 0: for 3-9 in a file of 5 pages, max(3, 6) - 1 = 5.
        if (r.last > pageCount) {
            *missing = missing_page_message(std::max(r.first, pageCount + 1) - 1, pageCount);
            return {};
        }
        for (uint32_t p = r.first; p <= r.last; ++p)
            if (taken.insert(p).second) pages.push_back(p - 1);
    }
    return pages;
}
