// The command line's pieces: words into options and values, counts, page
// lists, and the option table's lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/options.h"
#include "run/page_list.h"

namespace {

// The words as Args reads them: "opt" for an option, "opt=value" when its
// value is asked for, "+operand" for anything else; "!error" ends it.
std::string read_all(std::vector<std::string> words, const std::vector<std::string> &takeValue) {
    Args args(std::move(words));
    std::string out, option, operand, value, error;
    // next() fills either option or operand. An empty option is the sign of an operand, so option
    // is tested first.
    while (args.next(&option, &operand)) {
        if (!out.empty()) out += " ";
        if (option.empty()) {
            out += "+" + operand;
            continue;
        }
        // Args is not told which options take values. It learns it only by value() being called,
        // so this list decides how the following word is read.
        bool wants = std::find(takeValue.begin(), takeValue.end(), option) != takeValue.end();
        if (!wants) {
            out += option + (args.has_attached() ? "(attached)" : "");
            continue;
        }
        // The blank is already in place when the value turns out missing, so "a", "--format" reads
        // as "+a !--format needs a value".
        if (!args.value(&value, &error)) return out + "!" + error;
        out += option + "=" + value;
    }
    return out;
}

struct ArgsCase {
    std::vector<std::string> words;
    std::string read;
};

TEST(Args, WordsBecomeOptionsValuesAndOperands) {
    const std::vector<std::string> valued = {"-o", "--format", "-j"};
    // "-j4" splits into the option -j and its value 4. A lone "-" is an operand. "--" is not
    // reported itself but turns every later word into an operand, so the "-o" after it reads
    // "+-o". "--format=" has a value that is empty, which is no error, unlike "--format" as the
    // last word.
    const ArgsCase cases[] = {
        {{"a.fax", "-o", "out.png"}, "+a.fax -o=out.png"},
        {{"--format=png", "a"}, "--format=png +a"},
        {{"--format", "--json"}, "--format=--json"},  // a value is the next word, whatever it is
        {{"-j4", "-o-"}, "-j=4 -o=-"},
        {{"-", "--", "--json", "-o"}, "+- +--json +-o"},
        {{"--json=yes"}, "--json(attached)"},
        {{"--format="}, "--format="},
        {{"a", "--format"}, "+a !--format needs a value"},
        {{}, ""},
    };
    for (const ArgsCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        EXPECT_EQ(read_all(c.words, valued), c.read);
    }
}

TEST(ParseCount, TakesWholeNumbersFromOneToTheLargest) {
    // Leading zeros pass, so "007" is 7, but a sign, a blank or a letter refuses the whole text.
    // The twenty nines are more than a 64-bit long holds and must be refused, not wrapped. Zero
    // can mark refusal because it is no valid count itself.
    const struct {
        const char *text;
        long largest;
        long value;  // 0: refused
    } cases[] = {
        {"1", 10, 1},    {"10", 10, 10}, {"11", 10, 0}, {"0", 10, 0},  {"-1", 10, 0},     {"+1", 10, 0},
        {"", 10, 0},     {"1x", 10, 0},  {"1 ", 10, 0}, {"007", 10, 7}, {"99999999999999999999", 1L << 30, 0},
    };
    for (const auto &c : cases) {
        long v = 0;
        EXPECT_EQ(parse_count(c.text, c.largest, &v), c.value != 0) << c.text;
        if (c.value) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// The text counts pages from 1 and the result from 0, so "3,1" becomes {2, 0}.
struct PageListCase {
    const char *text;
    uint32_t pageCount;
    std::vector<uint32_t> pages;  // from 0
    const char *missing;          // the message when a page is not there
};

TEST(PageList, ResolvesToPagesInTheOrderAskedEachOnce) {
    // A page keeps the place where it was first asked for: "2-3,1-4" gives 2 and 3, then only 1
    // and 4 from the second range. One absent page empties the whole result, and the message names
    // the first absent one: "2-9" of 3 pages tells of page 4.
    const PageListCase cases[] = {
        {"1", 3, {0}, ""},
        {"3,1", 3, {2, 0}, ""},
        {"1-3", 5, {0, 1, 2}, ""},
        {"2-3,1-4", 4, {1, 2, 0, 3}, ""},
        {"2,2,2", 3, {1}, ""},
        {"4", 3, {}, "page 4 asked for; the file has 3 pages"},
        {"2-9", 3, {}, "page 4 asked for; the file has 3 pages"},
        {"5-9", 3, {}, "page 5 asked for; the file has 3 pages"},
        {"2", 1, {}, "page 2 asked for; the file has 1 page"},
    };
    for (const PageListCase &c : cases) {
        SCOPED_TRACE(c.text);
        PageList list;
        std::string error, missing;
        // Parsing does not know the page count, so "2-9" is a good list here and fails only in
        // resolve().
        ASSERT_TRUE(list.parse(c.text, &error)) << error;
        EXPECT_FALSE(list.all());
        EXPECT_EQ(list.resolve(c.pageCount, &missing), c.pages);
        EXPECT_EQ(missing, c.missing);
    }
}

TEST(PageList, RefusesWhatIsNoList) {
    // Page 0 and a range that runs backwards are refused like broken syntax, and blanks do not
    // separate pages.
    for (const char *text : {"", "0", "3-1", "1,", ",1", "1--2", "a", "1-", "-2", "1,,2", "1 2"}) {
        PageList list;
        std::string error;
        EXPECT_FALSE(list.parse(text, &error)) << "'" << text << "'";
        EXPECT_FALSE(error.empty()) << "'" << text << "'";
    }
}

TEST(PageList, UnparsedTakesEveryPage) {
    PageList list;
    std::string missing;
    EXPECT_TRUE(list.all());
    EXPECT_EQ(list.resolve(3, &missing), (std::vector<uint32_t>{0, 1, 2}));
    // A file without pages gives an empty result even though every page was asked for.
    EXPECT_TRUE(list.resolve(0, &missing).empty());
}

TEST(OptionTable, FindsEachNameOfACommandsOptions) {
    // The same name can differ by command: --pages belongs to convert, while raw has --page as an
    // option of its own. Rows with found false carry Option::Help as a filler that is not
    // compared.
    const struct {
        const char *command, *name;
        bool found;
        Option option;
        bool takesValue;
    } cases[] = {
        {"convert", "-o", true, Option::Output, true},     {"convert", "--output", true, Option::Output, true},
        {"convert", "-0", true, Option::Null, false},      {"convert", "--pages", true, Option::Pages, true},
        {"check", "--verify", true, Option::Verify, false}, {"info", "--verify", false, Option::Help, false},
        {"raw", "--page", true, Option::Page, true},       {"raw", "--pages", false, Option::Help, false},
        {"", "--version", true, Option::Version, false},   {"", "-h", true, Option::Help, false},
        {"info", "--out", false, Option::Help, false},     {"info", "-", false, Option::Help, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.name);
        const OptionRow *row = find_option(c.command, c.name);
        ASSERT_EQ(row != nullptr, c.found);
        if (!row) continue;
        EXPECT_EQ(row->option, c.option);
        // A row's value is null for an option that stands alone.
        EXPECT_EQ(row->value != nullptr, c.takesValue);
    }
}

TEST(OptionTable, ListsEachCommandsOptionsInItsHelp) {
    std::string convert = option_help("convert");
    EXPECT_NE(convert.find("\n  --page N, --pages LIST pages to convert"), std::string::npos) << convert;
    // rfind from position 0 matches only at the start, so this row must be the first one listed.
    EXPECT_EQ(convert.rfind("  -o, --output OUT       the output for one input", 0), 0u) << convert;
    EXPECT_EQ(convert.find("--verbose "), std::string::npos) << "told of within --quiet's line only";
    EXPECT_EQ(option_help("raw"), "");
    for (const OptionRow &row : option_table())
        for (const std::string &name : option_names(row)) {
            // The addresses are compared, not the contents. If two rows of one command shared a
            // name, the lookup could return only one of them and the other would fail here.
            EXPECT_EQ(find_option(row.command, name), &row) << row.command << " " << name << ": named twice";
            EXPECT_EQ(name[0], '-') << name;
        }
}

}  // namespace
