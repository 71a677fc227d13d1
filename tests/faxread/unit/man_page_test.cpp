// faxread.1 tells of every option in faxread's option table and of no
// option faxread does not have.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/options.h"

namespace {

// Words of the page that look like options and are not faxread's: the
// page numbers of output names (-pN, -p01) and find's own options.
const std::set<std::string> kNotOptions = {"-p", "-p01", "-p12", "-name", "-print0"};

// Font changes go, "\-" is a dash: what the reader sees.
std::string as_seen(const std::string &groff) {
    std::string seen = std::regex_replace(groff, std::regex(R"(\\f[BIRP])"), "");
    return std::regex_replace(seen, std::regex(R"(\\-)"), "-");
}

std::string man_page_text() {
    std::ifstream in(FAXREAD_MAN_PAGE);
    std::stringstream text;
    text << in.rdbuf();
    return as_seen(text.str());
}

std::set<std::string> options_in(const std::string &text) {
    std::set<std::string> found;
    std::regex option(R"((^|[^A-Za-z0-9-])(--?[A-Za-z0-9][A-Za-z0-9-]*))");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
        if (!kNotOptions.count((*it)[2])) found.insert((*it)[2]);
    return found;
}

TEST(ManPage, NamesEveryOptionOfTheTableAndNoOther) {
    std::string text = man_page_text();
    ASSERT_GT(text.size(), 1000u) << FAXREAD_MAN_PAGE;
    std::set<std::string> table;
    for (const OptionRow &row : option_table())
        for (const std::string &name : option_names(row)) table.insert(name);
    std::set<std::string> page = options_in(text);
    for (const std::string &name : table) EXPECT_TRUE(page.count(name)) << "faxread.1 does not tell of " << name;
    for (const std::string &name : page) EXPECT_TRUE(table.count(name)) << "faxread.1 tells of " << name << ", which faxread has not";
}

TEST(ManPage, OptionsAreFoundAsTheReaderSeesThem) {
    EXPECT_EQ(options_in(as_seen(R"(.BI \-o " OUT" "\fR, \fP\-\-output " OUT)")), (std::set<std::string>{"-o", "--output"}));
    EXPECT_EQ(options_in("find archive -name '*.fax' -print0 | x --files-from - -0"),
              (std::set<std::string>{"--files-from", "-0"}));
    EXPECT_EQ(options_in(as_seen(R"(.BI tesseract\-ocr\- LANG, one-page)")), std::set<std::string>{});
}

}  // namespace
