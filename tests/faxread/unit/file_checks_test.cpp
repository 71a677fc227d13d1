// What faxread reads of a file before and beside the module: the marker of
// a file that is no fax file, and which tags each page directory holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/module_loader.h"
#include "source/file_checks.h"
#include "source/module_image.h"
#include "source/page_resolution.h"
#include "tests/faxread/unit/scratch_file.h"
#include "tests/support/fax_builder.h"

namespace {

using namespace faxtest;

TEST(NotAFaxFile, ShowsTheMarkerOneSpaceBetweenBytesThatArePrintedApart) {
    const struct {
        std::vector<uint8_t> first;
        const char *shown;
    } cases[] = {
        {{'P', '4'}, "not a fax file (marker P4)"},
        {{0, 0}, "not a fax file (marker 0x00 0x00)"},
        {{'A', 0}, "not a fax file (marker A 0x00)"},
        {{0x0A, 'A'}, "not a fax file (marker 0x0A A)"},
        {{' ', 0xFF}, "not a fax file (marker 0x20 0xFF)"},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> bytes = c.first;
        bytes.resize(16, 1);
        ScratchFile file("marker.bin", bytes);
        EXPECT_EQ(not_a_fax_file(file.path()), c.shown);
    }
}

// Page 1 has both resolutions, page 2 none, page 3 only the horizontal one.
FaxFileBuilder pages_with_and_without_resolution() {
    FaxFileBuilder b;
    const std::vector<uint8_t> strip(64, 0);
    b.page().size(640, 8).add(rational(282, 200, 1)).add(rational(283, 100, 1)).add(short_tag(296, 2)).strips = {strip};
    b.page().size(640, 8).strips = {strip};
    b.page().size(1728, 8).add(rational(282, 204, 1)).strips = {strip};
    return b;
}

TEST(PageDirectories, TellWhichPagesHoldTheTagsInAnyOrderOfAsking) {
    ScratchFile file("resolutions.fax", pages_with_and_without_resolution().bytes());
    PageDirectories d(file.path());
    EXPECT_TRUE(d.has_tags(0, {282, 283}));
    EXPECT_FALSE(d.has_tags(1, {282, 283}));
    EXPECT_FALSE(d.has_tags(2, {282, 283}));
    EXPECT_TRUE(d.has_tags(2, {282}));
    EXPECT_TRUE(d.has_tags(0, {256, 257})) << "back to the first page";
    EXPECT_TRUE(d.has_tags(7, {282})) << "no such page: the module's word stands";
}

// Whatever the build reads pages with, a page without the tags is taken as
// 72 dpi at a width no fax has, not as the module's record of 300.
TEST(PageDirectories, GiveTheModulesFactsWhetherThePageHasResolutionTags) {
    ScratchFile file("resolutions.fax", pages_with_and_without_resolution().bytes());
    std::string why;
    const FaxApi *api = fax_api(&why);
    ASSERT_NE(api, nullptr) << why;
    ModuleImage image(*api, file.path(), "resolutions.fax");
    ASSERT_EQ(image.page_count(), 3u);
    const PageFacts &first = image.facts(0);
    EXPECT_TRUE(first.resolutionTagged);
    EXPECT_DOUBLE_EQ(page_resolution(first).x, 200);
    EXPECT_DOUBLE_EQ(page_resolution(first).y, 100);
    const PageFacts &second = image.facts(1);
    EXPECT_FALSE(second.resolutionTagged);
    EXPECT_EQ(second.xResolution.numerator, 300u) << "the module's default, which is not the page's";
    PageResolution r = page_resolution(second);
    EXPECT_TRUE(r.assumed);
    EXPECT_DOUBLE_EQ(r.x, 72);
    EXPECT_DOUBLE_EQ(r.y, 72);
    PageResolution third = page_resolution(image.facts(2));
    EXPECT_TRUE(third.assumed);
    EXPECT_DOUBLE_EQ(third.x, 204);
    EXPECT_DOUBLE_EQ(third.y, 196);
}

}  // namespace
