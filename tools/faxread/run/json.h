// JSON text for faxread's machine-readable output.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// A JSON string literal. Valid UTF-8 passes as it is; each byte that is not
// part of valid UTF-8 (a file name from a Latin-1 system, say) becomes the
// escape \udcXX, as Python's "surrogateescape" writes it, so the output is
// always valid JSON and the name's bytes can still be recovered.
std::string json_string(const std::string &s);

// JSON written as it goes, the writer placing the commas and the nesting.
// The text is taken out in pieces (take), so a report of a hundred
// thousand pages is spooled a page at a time, never held whole; a list's
// items may be written by a writer of their own (inside_list) and the list
// told how many there were (items_written_elsewhere).
// How a list's or an object's items are set: on one line, ", " between
// them, or each on a line of its own at an indent, the closing bracket on a
// line of its own two spaces less indented.
struct JsonLayout {
    int indent = -1;  // -1: on one line
};

class JsonWriter {
public:
    using Layout = JsonLayout;
    static Layout on_one_line() { return Layout{}; }
    static Layout one_a_line(int indent) { return Layout{indent}; }

    JsonWriter() = default;
    // A writer of the items of a list that another writer opened, with
    // itemsBefore items already in it.
    static JsonWriter inside_list(Layout layout, size_t itemsBefore = 0);

    JsonWriter &begin_object(Layout layout = Layout{});
    JsonWriter &end_object();
    JsonWriter &begin_list(Layout layout = Layout{});
    JsonWriter &end_list();
    // The name of the object's next value.
    JsonWriter &key(const std::string &name);
    JsonWriter &string(const std::string &s);
    JsonWriter &string_or_null(const std::string &s);  // null for an empty string
    JsonWriter &number(uint64_t n);
    JsonWriter &boolean(bool b);
    JsonWriter &null();
    // A value that is JSON text already.
    JsonWriter &raw(const std::string &json);
    // The separator of a value whose text the caller writes apart.
    JsonWriter &value_written_apart();
    // The current list got n items that another writer wrote.
    JsonWriter &items_written_elsewhere(size_t n);

    // The text written since the last take.
    std::string take();

private:
    struct Level {
        bool object;
        Layout layout;
        size_t items;
    };
    void separate();
    void open(bool object, Layout layout, char bracket);
    void close(char bracket);

    std::vector<Level> levels_;
    std::string out_;
    bool afterKey_ = false;
};
