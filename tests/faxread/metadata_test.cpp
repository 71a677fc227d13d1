// Text tags and Group 3 options: shown by info, carried by convert into
// TIFF with faxread as the Software, and read back with libtiff.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <map>

#include "tests/faxread/harness.h"
#include "tests/faxread/pdf_readers.h"
#include "tests/support/fax_builder.h"
#include "tests/support/libtiff_fax.h"
#include "tests/support/mh_writer.h"

namespace {

using namespace fr;

using Tags = std::map<uint16_t, std::string>;

// Every text tag, one with a line break, one in UTF-8 and one in Latin-1.
const Tags kAllTags = {
    {269, "Invoices 2026"},        {270, "page one\nof three"}, {271, "Maker \xC3\x9F"}, {272, "FX-1000"},
    {285, "Cover"},                {305, "Scanner 5.2"},        {306, "2026:12:24 09:15:00"},
    {315, "A. Sender \xE9"},       {316, "fax-gw-01"},
};

// Three pages: every tag; no tag and fill bits; Group 3 2-D with two tags.
std::vector<FixturePage> tagged_pages() {
    FixturePage all{pattern(200, 30, 1)};
    all.textTags.assign(kAllTags.begin(), kAllTags.end());
    FixturePage none{pattern(200, 30, 2), 204, 98};
    // In the Group 3 options, value 4 is the fill bits flag and value 1, used for the next page,
    // is two-dimensional coding. The first page keeps the default, which info reports as 0.
    none.group3Options = 4;
    FixturePage twoD{pattern(200, 30, 3)};
    twoD.group3Options = 1;
    twoD.textTags = {{285, "Page 3"}, {306, "2026:12:24 09:16:00"}};
    return {all, none, twoD};
}

// As a map the tags compare by number, whatever order the page lists them in.
Tags expected_tags(const FixturePage &p) { return Tags(p.textTags.begin(), p.textTags.end()); }

Tags libtiff_text_tags(TIFF *t) {
    Tags tags;
    for (uint16_t tag : {269, 270, 271, 272, 285, 305, 306, 315, 316}) {
        // libtiff keeps ownership of the string, and it may go when another directory is read, so
        // the text is copied into the map. A tag the page lacks gets no entry, which lets a map
        // comparison catch tags that were added as well as tags that were lost.
        const char *value = nullptr;
        if (TIFFGetField(t, tag, &value) == 1 && value) tags[tag] = value;
    }
    return tags;
}

class Metadata : public ::testing::Test {
protected:
    void SetUp() override {
        pages_ = tagged_pages();
        write_fax(fax_, pages_);
    }
    ScratchDir dir_;
    fs::path fax_ = dir_ / "tagged.fax";
    // Kept after writing, so that tests can work out the expected tags page by page.
    std::vector<FixturePage> pages_;
};

TEST_F(Metadata, InfoShowsTextTagsAndGroup3Options) {
    Outcome r = faxread({"info", fax_.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // In tag order, one line each, a line break escaped.
    EXPECT_NE(r.out.find("1 bit per pixel\n"
                         "    Group 3 options: 1-D\n"
                         "    DocumentName: Invoices 2026\n"
                         "    ImageDescription: page one\\nof three\n"
                         "    Make: Maker \xC3\x9F\n"
                         "    Model: FX-1000\n"
                         "    PageName: Cover\n"
                         "    Software: Scanner 5.2\n"
                         "    DateTime: 2026:12:24 09:15:00\n"
                         "    Artist: A. Sender \xE9\n"
                         "    HostComputer: fax-gw-01\n"
                         "  page 2:"),
              std::string::npos)
        << r.out;
    // The next page's heading must follow the options line directly, which shows that a page
    // without text tags prints no tag lines.
    EXPECT_NE(r.out.find("1 bit per pixel\n    Group 3 options: 1-D, fill bits\n  page 3:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    Group 3 options: 2-D\n    PageName: Page 3\n    DateTime: 2026:12:24 09:16:00\n"),
              std::string::npos)
        << r.out;
}

// Sorting makes the result independent of key order, and ascii() escapes line breaks, accents and
// lone surrogates, so the output does not depend on the console's encoding.
const char kTagsSummary[] =
    "import json, sys\n"
    "for f in json.load(open(sys.argv[1], encoding='utf-8'))['files']:\n"
    "    for p in f['pages']:\n"
    "        g = p['group3Options']\n"
    "        print(p['page'], g['value'], g['twoDimensional'], g['fillBits'],\n"
    "              ascii(sorted(p['tags'].items())))\n";

TEST_F(Metadata, InfoJsonHasTheTagsByName) {
    Outcome r = faxread({"info", "--json", fax_.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Outcome s = python_on(dir_.path(), kTagsSummary, r.out);
    ASSERT_EQ(s.exitCode, 0) << s.err << r.out;
    // Here the tags sort by name, so Artist comes first although its number is among the highest.
    // The Latin-1 byte E9 is not valid UTF-8 and comes back as the surrogate udce9, while the
    // UTF-8 pair C3 9F becomes the single character df.
    EXPECT_EQ(s.out,
              "1 0 False False [('Artist', 'A. Sender \\udce9'), ('DateTime', '2026:12:24 09:15:00'), "
              "('DocumentName', 'Invoices 2026'), ('HostComputer', 'fax-gw-01'), "
              "('ImageDescription', 'page one\\nof three'), ('Make', 'Maker \\xdf'), ('Model', 'FX-1000'), "
              "('PageName', 'Cover'), ('Software', 'Scanner 5.2')]\n"
              "2 4 False True []\n"
              "3 1 True False [('DateTime', '2026:12:24 09:16:00'), ('PageName', 'Page 3')]\n");
}

// Each page's tags come through, Software replaced by faxread's; libtiff
// reads them back from the written file.
TEST_F(Metadata, TiffOutputCarriesTheTagsWithFaxreadAsSoftware) {
    for (const char *extra : {"", "--square"}) {
        fs::path out = dir_ / (std::string("out") + extra + ".tiff");
        std::vector<std::string> args = {"convert", fax_.string(), "-o", out.string()};
        // An empty string is the plain run and must not be passed on, since it would count as an
        // argument of its own.
        if (*extra) args.push_back(extra);
        Outcome r = faxread(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        faxtest::TiffPtr t(TIFFOpen(out.c_str(), "r"));
        ASSERT_TRUE(t);
        for (uint16_t i = 0; i < pages_.size(); ++i) {
            ASSERT_TRUE(TIFFSetDirectory(t.get(), i)) << "page " << i + 1;
            Tags expected = expected_tags(pages_[i]);
            // Replaces "Scanner 5.2" on the first page and adds the entry on the other two, which
            // had no Software tag: every written page must carry it.
            expected[305] = std::string("faxread ") + FAXREAD_VERSION;
            EXPECT_EQ(libtiff_text_tags(t.get()), expected) << "page " << i + 1 << " " << extra;
        }
    }
}

// Twenty pages whose ImageDescription all point at one string of 1 MiB
// (UTF-8, a two-byte character across the 4 KiB mark) in a file of just
// over 1 MiB: each copy is cut to its first 4 KiB of whole characters.
TEST(SharedHugeTag, IsCutInTiffAndPdfWithAWarning) {
    // The length counts the closing zero byte, as TIFF does for text, so the text itself has
    // 1,048,575 bytes.
    constexpr uint32_t kPages = 20, kLength = 1u << 20;
    std::string text(kLength - 1, 'a');
    // The character takes bytes 4095 and 4096, counting from 0. A plain cut after 4096 bytes would
    // keep its first half, so the whole-character cut must stop at 4095.
    text.replace(4095, 2, "\xC3\x9F");
    faxtest::BitWriter strip;
    strip.zeros(4).row({16}).row({16}).eol().eol();
    auto build = [&](uint32_t textAt) {
        faxtest::FaxFileBuilder b;
        for (uint32_t p = 0; p < kPages; ++p)
            b.page().size(16, 2).add(faxtest::short_tag(259, 3)).add(faxtest::Entry{270, 2, kLength, textAt, {}}).strips = {
                strip.bytes()};
        return b.bytes();
    };
    // Built first with a placeholder offset just to learn the size, then again with the text
    // placed right at the end. The offset field has a fixed width, so the second build is as long
    // as the first and the offset stays true.
    std::vector<uint8_t> bytes = build(0);
    bytes = build(uint32_t(bytes.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    // The closing zero byte completes the kLength bytes the entries promise.
    bytes.push_back(0);
    ScratchDir dir;
    fs::path fax = dir / "shared.fax", tiff = dir / "shared.tiff", pdf = dir / "shared.pdf";
    write_bytes(fax, bytes);
    const std::string cut = text.substr(0, 4095);  // the character across the mark goes
    // One warning a page, collapsed into one line for the file.
    const std::string warning = "faxread: warning: " + fax.string() +
                                ": pages 1-20 (20 pages): its ImageDescription of 1,048,575 bytes is cut to its "
                                "first 4,095 in the output\n";

    Outcome t = faxread({"convert", fax.string(), "-o", tiff.string()});
    ASSERT_EQ(t.exitCode, 0) << t.err.substr(0, 2000);
    EXPECT_NE(t.err.find(warning), std::string::npos) << t.err.substr(0, 2000);
    // The limit is 20 times 5120, or 102,400 bytes, so even one uncut copy of the text would break
    // it.
    EXPECT_LT(fs::file_size(tiff), kPages * (4096 + 1024));
    faxtest::TiffPtr written(TIFFOpen(tiff.c_str(), "r"));
    ASSERT_TRUE(written);
    uint32_t pages = 0;
    // TIFFOpen has already read the first directory, so the page is checked before moving on.
    // TIFFReadDirectory returns 0 after the last one.
    do {
        ++pages;
        EXPECT_EQ(libtiff_text_tags(written.get())[270], cut) << "page " << pages;
    } while (TIFFReadDirectory(written.get()));
    EXPECT_EQ(pages, kPages);

    Outcome p = faxread({"convert", fax.string(), "-o", pdf.string()});
    ASSERT_EQ(p.exitCode, 0) << p.err.substr(0, 2000);
    EXPECT_NE(p.err.find(warning), std::string::npos) << p.err.substr(0, 2000);
    // In the PDF the description becomes the document's Subject, cut at the same character.
    EXPECT_EQ(pdf_info_field(pdf, "Subject"), cut);
    EXPECT_LT(fs::file_size(pdf), uint64_t(4 * 4096 + 64 * 1024));

    Outcome i = faxread({"info", fax.string()});
    // info shows the same cut and adds the full length, here without the thousands separators the
    // warning uses.
    EXPECT_NE(i.out.find("    ImageDescription: " + cut + " [cut: 1048575 bytes]\n"), std::string::npos)
        << i.out.substr(0, 300);
}

}  // namespace
