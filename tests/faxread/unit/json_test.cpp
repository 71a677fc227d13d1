// faxread's JSON: string literals, names that are not UTF-8 included, and
// the writer's commas, nesting and layouts.
#include <gtest/gtest.h>

#include <string>

#include "run/json.h"

namespace {

TEST(JsonString, EscapesWhatJsonNeedsAndKeepsBytesThatAreNotUtf8) {
    const struct {
        // std::string, not a C string, so that the case with a NUL inside keeps its length of 3.
        std::string in, out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"tab\tnl\n\x7f", "\"tab\\u0009nl\\u000a\\u007f\""},
        {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},                    // UTF-8 passes
        {"\xe2\x82\xac \xf0\x9f\x93\xa0", "\"\xe2\x82\xac \xf0\x9f\x93\xa0\""},  // three and four bytes
        {"caf\xe9", "\"caf\\udce9\""},                                     // Latin-1
        {"\xc0\xaf", "\"\\udcc0\\udcaf\""},                                // overlong
        {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},                     // a surrogate
        {"\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},          // past U+10FFFF
        {"\xe2\x82", "\"\\udce2\\udc82\""},                                // cut short
        {std::string("a\0b", 3), "\"a\\u0000b\""},
    };
    for (const auto &c : cases) EXPECT_EQ(json_string(c.in), c.out) << c.in;
}

TEST(JsonWriter, PlacesCommasAndNesting) {
    JsonWriter w;
    w.begin_object().key("a").number(1).key("b").begin_list().boolean(true).null().string("x").end_list();
    // string_or_null turns an empty string into null, where json_string gives two quotes.
    w.key("c").begin_object().end_object().key("d").begin_list().end_list().key("e").string_or_null("");
    w.key("f").raw("[1, 2]").end_object();
    EXPECT_EQ(w.take(), R"({"a": 1, "b": [true, null, "x"], "c": {}, "d": [], "e": null, "f": [1, 2]})");
    // take() hands over the text and leaves the writer's buffer empty.
    EXPECT_EQ(w.take(), "");
}

TEST(JsonWriter, SetsItemsOneALineAtTheirIndent) {
    JsonWriter w;
    // The number is the items' indent, and the closing bracket stands two columns to its left.
    // With 4 the items start at column 4 and the bracket at 2. An empty list still breaks the line
    // before its bracket.
    w.begin_object().key("files").begin_list(JsonWriter::one_a_line(2));
    w.begin_object().key("pages").begin_list(JsonWriter::one_a_line(4)).number(1).number(2).end_list().end_object();
    w.begin_object().key("pages").begin_list(JsonWriter::one_a_line(4)).end_list().end_object();
    w.end_list().end_object();
    EXPECT_EQ(w.take(), "{\"files\": [\n  {\"pages\": [\n    1,\n    2\n  ]},\n  {\"pages\": [\n  ]}\n]}");
    JsonWriter empty;
    EXPECT_EQ(empty.begin_list(JsonWriter::one_a_line(2)).end_list().take(), "[\n]");
}

TEST(JsonWriter, JoinsPiecesTakenApartAndItemsWrittenElsewhere) {
    JsonWriter doc;
    // The list is still open when the text is taken. The writer keeps its nesting and comma state,
    // so later pieces carry on from here.
    std::string text = doc.begin_object().key("problems").begin_list().take();
    JsonWriter items = JsonWriter::inside_list(JsonWriter::on_one_line());
    text += items.string("one").take();
    text += items.string("two").take();
    // doc has not seen "one" and "two". Telling it of two items makes it put a comma before
    // "three".
    text += doc.items_written_elsewhere(2).string("three").end_list().take();
    // value_written_apart() writes only the comma that may be due and counts the value as written;
    // the caller appends the value itself.
    text += doc.key("files").begin_list().value_written_apart().take() + "{}";
    text += doc.value_written_apart().take() + "{}";
    text += doc.end_list().end_object().take();
    EXPECT_EQ(text, R"({"problems": ["one", "two", "three"], "files": [{}, {}]})");
}

}  // namespace
