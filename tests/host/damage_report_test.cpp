// The damage report beside the entry points (fax_page_damage): the rows
// that did not decode cleanly, kept per page through calls, seeks and
// strips, and the report's refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fax_builder.h"
#include "tests/support/mh_writer.h"
#include "tests/support/module_api.h"
#include "tests/support/test_image.h"

namespace {

using Bytes = std::vector<uint8_t>;
using faxtest::BitWriter;

const FaxModule &M = fax_module();

constexpr int kWidth = 64;
const std::vector<int> kFourRuns = {10, 5, 20, 29};

// Two pages of 20 rows in strips of 8: on the first, row 3 ends at an EOL
// before its width and row 12 (in the second strip) runs past it; the second
// page is clean.
Bytes two_pages() {
    faxtest::FaxFileBuilder builder;
    for (int pageIndex = 0; pageIndex < 2; ++pageIndex) {
        faxtest::Page &page = builder.page();
        page.size(kWidth, 20);
        page.add(faxtest::short_tag(259, 3)).add(faxtest::short_tag(278, 8));
        for (int first = 0; first < 20; first += 8) {
            BitWriter strip;
            for (int r = first; r < first + 8 && r < 20; ++r) {
                if (pageIndex == 0 && r == 3) strip.row({10, 5});
                else if (pageIndex == 0 && r == 12) strip.row({10, 5, 20, 40});
                else strip.row(kFourRuns);
            }
            page.strips.push_back(strip.bytes());
        }
    }
    return builder.bytes();
}

std::string ranges_of(const FaxPageDamage &d) {
    std::string out;
    for (uint32_t i = 0; i < d.rangeCount; ++i)
        out += (out.empty() ? "" : " ") + std::to_string(d.ranges[i].first) + "-" + std::to_string(d.ranges[i].last);
    return out;
}

FaxPageDamage report(FaxHandle image) {
    FaxPageDamage d{};
    EXPECT_EQ(fax_page_damage(image, &d), RC_OK);
    return d;
}

struct Seen {
    FaxHandle image;
    int32_t status = 0;
};

int32_t FAX_API report_from_inside(FaxValue, uint32_t, FaxValue userData) {
    Seen &s = *reinterpret_cast<Seen *>(userData);
    FaxPageDamage inside{};
    s.status = fax_page_damage(s.image, &inside);
    return 1;
}

int32_t read(FaxHandle image, uint32_t rows) {
    Bytes buffer(rows * 8u);
    return M.read_rows(image, buffer.data(), rows, 8, 0, nullptr);
}

TEST(DamageReport, RowsAreKnownAsTheyAreDecodedAndKeptPerPage) {
    faxtest::TestImage image(two_pages());
    ASSERT_EQ(image.status, RC_OK);
    EXPECT_EQ(report(image.handle).rows, 0u) << "nothing decoded yet";
    ASSERT_EQ(read(image.handle, 5), RC_OK);
    FaxPageDamage d = report(image.handle);
    EXPECT_EQ(ranges_of(d), "3-3");
    EXPECT_EQ(d.kinds, FAX_DAMAGE_SHORT);
    EXPECT_EQ(d.resynchronised, 1u);
    ASSERT_EQ(read(image.handle, 15), RC_OK);
    d = report(image.handle);
    EXPECT_EQ(ranges_of(d), "3-3 12-12");
    EXPECT_EQ(d.rows, 2u);
    EXPECT_EQ(d.kinds, FAX_DAMAGE_SHORT | FAX_DAMAGE_LONG);
    EXPECT_EQ(d.resynchronised, 0u);
    // Rows past the page's height, and rows a seek decodes again, add nothing.
    ASSERT_EQ(read(image.handle, 10), RC_OK);
    ASSERT_EQ(M.set_row(image.handle, 14), RC_OK);
    ASSERT_EQ(read(image.handle, 6), RC_OK);
    EXPECT_EQ(ranges_of(report(image.handle)), "3-3 12-12");
    EXPECT_EQ(report(image.handle).rows, 2u);
    ASSERT_EQ(M.set_page(image.handle, 1), RC_OK);
    EXPECT_EQ(report(image.handle).rows, 0u);
    ASSERT_EQ(M.set_row(image.handle, 0), RC_OK);
    ASSERT_EQ(read(image.handle, 20), RC_OK);
    EXPECT_EQ(report(image.handle).rows, 0u) << ranges_of(report(image.handle));
}

TEST(DamageReport, RefusedWithoutAnImageOrARecordAndInsideACall) {
    faxtest::TestImage image(two_pages());
    ASSERT_EQ(image.status, RC_OK);
    FaxPageDamage d{};
    EXPECT_EQ(fax_page_damage(0, &d), RC_BAD_HANDLE);
    EXPECT_EQ(fax_page_damage(faxtest::kUntouchedHandle, &d), RC_BAD_HANDLE);
    EXPECT_EQ(fax_page_damage(image.handle, nullptr), RC_BAD_HANDLE);

    // From the host's progress routine, while VXDLread_rows holds the image.
    Seen seen{image.handle};
    ProgressInfo progress{};
    progress.callback = report_from_inside;
    progress.step = 1;
    progress.total = 100;
    progress.userData = reinterpret_cast<FaxValue>(&seen);
    Bytes buffer(8 * 4);
    ASSERT_EQ(M.read_rows(image.handle, buffer.data(), 4, 8, 0, &progress), RC_OK);
    EXPECT_EQ(seen.status, RC_BAD_HANDLE);
    EXPECT_EQ(report(image.handle).rows, 1u) << "the report after the call";
}

}  // namespace
