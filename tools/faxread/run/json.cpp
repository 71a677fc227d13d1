/*
 * Builds JSON text in a buffer, with a stack of the open objects and lists to tell which separator
 * comes next. Keys and values pass through separate() before their text is added, and a key leaves
 * a flag so that its value follows it directly. Each end call must match an open begin, as close()
 * takes the top level unchecked.
 */
#include "run/json.h"

#include <cstdio>

#include "io/utf8.h"

namespace {

std::string unicode_escape(unsigned code) {
    char esc[8];
    std::snprintf(esc, sizeof esc, "\\u%04x", code);
    return esc;
}

}  // namespace

std::string json_string(const std::string &s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = utf8_sequence(s, i);
        if (n == 0) {
            out += unicode_escape(0xDC00 + c);
            ++i;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            out += unicode_escape(c);
            ++i;
        } else {
            out.append(s, i, n);
            i += n;
        }
    }
    return out + "\"";
}

JsonWriter JsonWriter::inside_list(Layout layout, size_t itemsBefore) {
    JsonWriter w;
    // With itemsBefore above 0 the first item written here starts with a comma.
    w.levels_.push_back(Level{false, layout, itemsBefore});
    return w;
}

void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level &l = levels_.back();
    // The count rises for the first item too, which gets no comma but still its new line and
    // indent.
    if (l.items++ > 0) out_ += l.layout.indent < 0 ? ", " : ",";
    if (l.layout.indent >= 0) out_ += "\n" + std::string(size_t(l.layout.indent), ' ');
}

void JsonWriter::open(bool object, Layout layout, char bracket) {
    separate();
    out_ += bracket;
    levels_.push_back(Level{object, layout, 0});
}

void JsonWriter::close(char bracket) {
    const Layout layout = levels_.back().layout;
    levels_.pop_back();
    // Items at indent 4 put the bracket at 2; indents below 2 put it at 0.
    if (layout.indent >= 0) out_ += "\n" + std::string(size_t(layout.indent >= 2 ? layout.indent - 2 : 0), ' ');
    out_ += bracket;
}

JsonWriter &JsonWriter::begin_object(Layout layout) {
    open(true, layout, '{');
    return *this;
}

JsonWriter &JsonWriter::end_object() {
    close('}');
    return *this;
}

JsonWriter &JsonWriter::begin_list(Layout layout) {
    open(false, layout, '[');
    return *this;
}

JsonWriter &JsonWriter::end_list() {
    close(']');
    return *this;
}

JsonWriter &JsonWriter::key(const std::string &name) {
    separate();
    out_ += json_string(name) + ": ";
    afterKey_ = true;
    return *this;
}

JsonWriter &JsonWriter::string(const std::string &s) { return raw(json_string(s)); }

JsonWriter &JsonWriter::string_or_null(const std::string &s) { return s.empty() ? null() : string(s); }

JsonWriter &JsonWriter::number(uint64_t n) { return raw(std::to_string(n)); }

JsonWriter &JsonWriter::boolean(bool b) { return raw(b ? "true" : "false"); }

JsonWriter &JsonWriter::null() { return raw("null"); }

JsonWriter &JsonWriter::raw(const std::string &json) {
    separate();
    out_ += json;
    return *this;
}

JsonWriter &JsonWriter::value_written_apart() {
    separate();
    return *this;
}

JsonWriter &JsonWriter::items_written_elsewhere(size_t n) {
    // Only the count changes, so that the next item here gets its comma.
    levels_.back().items += n;
    return *this;
}

std::string JsonWriter::take() {
    std::string text;
    // The levels and the key flag stay, so the next piece carries on where this one stopped.
    text.swap(out_);
    return text;
}
