// Where outputs go and what they are called.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/inputs.h"
#include "run/output_names.h"
#include "writers/writers.h"

namespace {

// All three names are the same, so a case depends only on the relative name it gives.
Input input_at(const std::string &relative) {
    Input in;
    in.path = in.shown = in.relative = relative;
    return in;
}

TEST(OutputBase, MirrorsTheInputUnderTheFolderWithTheFormatsExtension) {
    // A file name is used as it stands, "-" included, and the format does not change it. Otherwise
    // the relative name goes under the folder, and only its last extension is replaced: a.b.fax
    // becomes a.b.pdf. A name without an extension gains one. A folder that already ends in a
    // separator gets no second one.
    const struct {
        const char *file, *folder;
        Format format;
        const char *relative, *base;
    } cases[] = {
        {"out.png", "", Format::Png, "a.fax", "out.png"},
        {"-", "", Format::Pbm, "a.fax", "-"},
        {"", "out/", Format::Tiff, "a.fax", "out/a.tiff"},
        {"", "a/out", Format::Bmp, "noext", "a/out/noext.bmp"},  // the separator the folder was written with
        {"", "", Format::Pbm, "a.fax", "a.pbm"},
#if defined(_WIN32)
        {"", "out", Format::Png, "a.fax", "out\\a.png"},
        {"", "a\\out", Format::Png, "a.fax", "a\\out\\a.png"},
#else
        {"", "out", Format::Png, "a.fax", "out/a.png"},
        {"", "out", Format::Pdf, "2024/jan/a.b.fax", "out/2024/jan/a.b.pdf"},
#endif
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + c.relative);
        OutputTarget t;
        t.file = c.file;
        t.folder = c.folder;
        t.format = c.format;
        EXPECT_EQ(output_base(t, input_at(c.relative)), c.base);
    }
}

struct PlanCase {
    const char *base;
    Format format;
    uint32_t pageCount;
    std::vector<uint32_t> pages;
    std::vector<std::pair<std::string, std::vector<uint32_t>>> outputs;
    bool named = false;  // the base is -o's
};

TEST(PlanOutputs, GivesOneFileAPageInOnePageFormatsPaddedToTheCount) {
    // Pages count from 0 and the names from 1. The digits follow the file's page count, not the
    // pages asked for: index 8 of 100 pages is -p009. A single page of several still gets its
    // number unless the name came from -o. TIFF and PDF keep all the pages in one file, in the
    // order asked, and "-" is never numbered here.
    const PlanCase cases[] = {
        {"a.png", Format::Png, 1, {0}, {{"a.png", {0}}}},
        {"a.png", Format::Png, 3, {0, 2}, {{"a-p1.png", {0}}, {"a-p3.png", {2}}}},
        {"d/a.pbm", Format::Pbm, 12, {0, 11}, {{"d/a-p01.pbm", {0}}, {"d/a-p12.pbm", {11}}}},
        {"a.bmp", Format::Bmp, 100, {8}, {{"a-p009.bmp", {8}}}},
        {"a.tif", Format::Tiff, 3, {2, 0}, {{"a.tif", {2, 0}}}},
        {"a.pdf", Format::Pdf, 3, {0, 1, 2}, {{"a.pdf", {0, 1, 2}}}},
        {"-", Format::Png, 3, {1}, {{"-", {1}}}},
        {"noext", Format::Png, 2, {1}, {{"noext-p2", {1}}}},
        // -o names a run's one output exactly; several still get -pN.
        {"two.png", Format::Png, 3, {1}, {{"two.png", {1}}}, true},
        {"two.bmp", Format::Bmp, 3, {0, 2}, {{"two-p1.bmp", {0}}, {"two-p3.bmp", {2}}}, true},
    };
    for (const PlanCase &c : cases) {
        SCOPED_TRACE(c.base);
        std::vector<PlannedOutput> plan = plan_outputs(c.base, c.format, c.pageCount, c.pages, c.named);
        // The size is asserted first because the loop below indexes c.outputs by the plan's
        // length.
        ASSERT_EQ(plan.size(), c.outputs.size());
        for (size_t i = 0; i < plan.size(); ++i) {
            EXPECT_EQ(plan[i].path, c.outputs[i].first);
            EXPECT_EQ(plan[i].pages, c.outputs[i].second);
        }
    }
}

TEST(NameMatches, TakesShellPatterns) {
    // The pattern has to cover the whole name, so "*.fax" does not take "a.fax.bak", and "?"
    // stands for exactly one character.
    const struct {
        const char *pattern, *name;
        bool matches;
    } cases[] = {
        {"*.fax", "a.fax", true}, {"*.fax", "a.fax.bak", false}, {"?.fax", "ab.fax", false},
        {"?.fax", "a.fax", true}, {"*", "plain", true},           {"fax*", "a.fax", false},
#if !defined(_WIN32)
        // fnmatch's: brackets, case and a leading dot that only a dot matches.
        {"*.fax", "a.FAX", false}, {"[ab]*", "b1", true}, {"[!ab]*", "b1", false}, {"*.fax", ".hidden.fax", false},
#endif
    };
    for (const auto &c : cases) EXPECT_EQ(name_matches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

// Only names of this shape can be met by another input's page.
TEST(OutputNames, PageShapeIsADashPAndDigitsBeforeTheExtension) {
    // Only the last such ending counts, as in "a-p1-p12.bmp". The extension may be absent, and
    // nothing need stand before the dash.
    for (const char *yes : {"out/a-p1.png", "a-p01.pbm", "a-p1-p12.bmp", "dir-p3/b-p7", "-p9.png"})
        EXPECT_TRUE(shaped_like_a_page(yes)) << yes;
    // At least one digit must follow a small p, with nothing between the digits and the extension.
    // The same shape in a folder's name does not count.
    for (const char *no : {"out/a.png", "a-p.png", "a-px.png", "a-p1x.png", "ap1.png", "a-p1/b.png", "a-P1.png"})
        EXPECT_FALSE(shaped_like_a_page(no)) << no;
}

TEST(Formats, AreKnownByNameAndExtension) {
    // Case and a leading dot are ignored. For unknown names the format column is a filler.
    const struct {
        const char *name;
        bool known;
        Format format;
    } cases[] = {
        {"png", true, Format::Png}, {".png", true, Format::Png}, {"PNG", true, Format::Png}, {"tif", true, Format::Tiff},
        {"tiff", true, Format::Tiff}, {"pdf", true, Format::Pdf}, {"jpg", false, Format::Png}, {"", false, Format::Png},
    };
    for (const auto &c : cases) {
        // No known name in the table means Bmp, so a lookup that succeeds without setting the
        // format fails the check below.
        Format f = Format::Bmp;
        EXPECT_EQ(format_from_name(c.name, &f), c.known) << c.name;
        if (c.known) {
            EXPECT_EQ(f, c.format) << c.name;
        }
    }
}

}  // namespace
