// faxread info: what the module reports about each file and page.
#include <cstdio>
#include <memory>

#include "commands/commands.h"
#include "io/standard_output.h"
#include "io/text_spool.h"
#include "run/json.h"
#include "source/file_checks.h"
#include "source/page_resolution.h"
#include "source/page_source.h"

namespace {

// Filled by position in examine's braces, so the order of the members is part of its meaning; a
// new one belongs at the end or in both places.
struct PageReport {
    PageFacts facts;
    PageCoding coding;
    bool truncated = false;  // strips run past the end of the file
    PageMetadata metadata;
};

// Each page is rendered as it is read, never held for all pages at once: a
// file may have a hundred thousand.
struct FileReport {
    std::string file;
    // Stays true when a later page fails to read, so error has to be tested too before the pages
    // are printed.
    bool fax = false;  // its pages read: a fax file, or a TIFF file taken as one
    uint32_t pageCount = 0;
    TextSpool pages;  // the pages' lines, or their JSON items
    std::string notFax;  // why not, when it is not
    bool tiff = false;   // a bilevel TIFF file, read through libtiff
    // Set when an exception cut the examination short. pages may then hold fewer pages than
    // pageCount says, which is why both printers leave them out.
    std::string error;
};

std::string page_text(size_t index, const PageReport &p);
void json_page(JsonWriter &w, size_t index, const PageReport &p);

// A failure while examining ends up in error instead of leaving the function, so one bad file does
// not end the walk.
FileReport examine(const FaxApi &api, const std::string &path, const std::string &shown, SourceOptions options,
                   bool json) {
    FileReport r;
    r.file = shown;
    try {
        r.notFax = not_a_fax_file(path);
        // libtiff's side is asked just when not_a_fax_file gave a reason; without one, is_fax_file
        // decides alone. So a TIFF file has fax true with notFax still filled, and a refused file
        // may have notFax empty: test fax, not notFax.
        r.tiff = !r.notFax.empty() && is_tiff_input(path, options.faxOnly);
        r.fax = (r.notFax.empty() && is_fax_file(api, path)) || r.tiff;
        if (!r.fax) return r;
        PageSource source(api, path, shown, options);
        r.pageCount = source.page_count();
        // Starts as if already inside a list, with the same one_a_line(4) layout that
        // print_json_file gives "pages", so the spooled items fit there as they stand. Change the
        // two together.
        JsonWriter items = JsonWriter::inside_list(JsonWriter::one_a_line(4));
        for (uint32_t p = 0; p < r.pageCount; ++p) {
            PageReport page{source.facts(p), source.coding(p), source.truncated(p), source.metadata(p)};
            if (json) json_page(items, p, page);
            r.pages.add(json ? items.take() : page_text(p, page));
        }
    } catch (const FaxError &e) {
        r.error = e.what();
    } catch (const std::exception &e) {
        // A FaxError's text is shown as it is; other exceptions need not name the file, so the
        // path goes before theirs. FaxError is itself a std::exception, so its handler has to come
        // first.
        r.error = path + ": " + e.what();
    }
    return r;
}

// The numbers are the values of TIFF's ResolutionUnit tag.
const char *unit_name(uint32_t unit) {
    switch (unit) {
    case 1: return "none";
    case 2: return "inch";
    case 3: return "cm";
    default: return "unknown";
    }
}

// Six significant digits without trailing zeros: 204.0 gives "204", 203.25 gives "203.25".
// json_page_dpi puts this text into the JSON unquoted, so for finite values it must stay a plain
// number.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// A page without resolution tags shows what its size is reckoned from.
std::string resolution_text(const PageFacts &f) {
    std::string unit = f.resolutionUnit == 2 ? "dpi" : f.resolutionUnit == 3 ? "dots/cm" : "(no unit)";
    std::string text = number(f.xResolution.value()) + " x " + number(f.yResolution.value()) + " " + unit;
    PageResolution r = page_resolution(f);
    if (!r.assumed) return text;
    // Untagged figures are dropped here rather than shown as if the file had stated them; the text
    // becomes "no resolution tags (taken as ...)". A tagged page whose resolution is assumed keeps
    // its figures before the bracket.
    if (!f.resolutionTagged) text = "no resolution tags";
    return text + " (taken as " + resolution_dpi_text(r) + ")";
}

std::string coding_text(const PageCoding &c) {
    if (c.decoder == Decoder::None) return c.name + " (not decoded: " + c.refusal + ")";
    return c.name + std::string(c.decoder == Decoder::Module ? " by the module" : " by libtiff");
}

// Group 3 options as libtiff read them, else as the module did (the Windows
// build has no libtiff); a page of another coding has none.
bool group3_options(const PageReport &p, uint32_t *options) {
    const PageMetadata &m = p.metadata;
    // *options is written on either path, so only the return value tells whether the page has such
    // options.
    if (m.read) {
        *options = m.group3Options;
        return m.hasGroup3Options;
    }
    *options = p.facts.t4Options;
    // 3 is TIFF's compression value for Group 3 (T.4) coding.
    return p.facts.compression == 3;
}

// A tag's text on one line: control characters as escapes.
std::string one_line(const std::string &text) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, pass through; as negative chars they
    // would fall under the 0x20 test. The backslash is doubled to keep a literal "\n" in a tag
    // apart from an escaped line break. A tab comes out as \x09.
    for (unsigned char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\\') out += "\\\\";
        else if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        } else out += char(c);
    }
    return out;
}

// Whole indented lines, each with its line break, or an empty string; page_text can append the
// result without a check.
std::string metadata_text(const PageReport &p) {
    std::string text;
    uint32_t options = 0;
    if (group3_options(p, &options)) text += "    Group 3 options: " + group3_options_text(options) + "\n";
    for (const auto &[tag, value] : p.metadata.text)
        text += std::string("    ") + text_tag_name(tag) + ": " + one_line(value) +
                (p.metadata.cutFrom.count(tag) ? " [cut: " + std::to_string(p.metadata.cutFrom.at(tag)) + " bytes]" : "") +
                "\n";
    return text;
}

std::string page_text(size_t index, const PageReport &p) {
    const PageFacts &f = p.facts;
    char head[64];
    // index counts from 0, the printed page from 1. The fixed buffers take numbers only; texts of
    // open length, such as the coding's name and the tags, are joined as strings below.
    std::snprintf(head, sizeof head, "  page %zu: %u x %u, ", index + 1, f.width, f.height);
    char tail[192];
    std::snprintf(tail, sizeof tail,
                  ", compression %u, fill order %u, %u strip%s of %u rows, photometric %u, %u bit%s per pixel\n",
                  f.compression, f.fillOrder, f.strips, f.strips == 1 ? "" : "s", f.rowsPerStrip, f.photometric,
                  f.dibBitCount, f.dibBitCount == 1 ? "" : "s");
    return head + resolution_text(f) + ", " + coding_text(p.coding) + tail + metadata_text(p);
}

void print_text(FileReport &r) {
    // Nothing goes to standard output for a failed file, here or at the second error test:
    // report_files has already put the message on stderr. Without this test a file that failed
    // before it was recognised would be called "not a fax file".
    if (!r.error.empty() && !r.fax) return;
    if (!r.fax) {
        std::printf("%s: %s\n", r.file.c_str(), r.notFax.empty() ? "not a fax file" : r.notFax.c_str());
        return;
    }
    if (!r.error.empty()) return;
    std::printf("%s: %s file, %u page%s\n", r.file.c_str(), r.tiff ? "TIFF" : "fax", r.pageCount, r.pageCount == 1 ? "" : "s");
    r.pages.write_to(stdout);
    r.pages = TextSpool{};
}

// Kept as the pair, so 204/1 becomes [204, 1] and no precision is lost; the reckoned value stands
// under "dpi".
void json_rational(JsonWriter &w, const Rational &r) { w.begin_list().number(r.numerator).number(r.denominator).end_list(); }

void json_metadata(JsonWriter &w, const PageReport &p) {
    uint32_t options = 0;
    w.key("group3Options");
    // Bit 0 marks two-dimensional coding and bit 2 fill bits, so a value of 5 sets both. A page
    // without options gets null, and the key is there either way.
    if (group3_options(p, &options))
        w.begin_object().key("value").number(options).key("twoDimensional").boolean(options & 1).key("fillBits")
            .boolean(options & 4).end_object();
    else
        w.null();
    const PageMetadata &m = p.metadata;
    w.key("tags");
    // null means the tags were not read; an empty object means they were read and held no text.
    if (!m.read) {
        w.null();
        return;
    }
    w.begin_object();
    for (const auto &[tag, value] : m.text) w.key(text_tag_name(tag)).string(value);
    w.end_object();
}

// What the page's size is reckoned from; assumed when the page has no usable resolution.
void json_page_dpi(JsonWriter &w, const PageResolution &r) {
    w.key("dpi").begin_list().raw(number(r.x)).raw(number(r.y)).end_list().key("dpiAssumed").boolean(r.assumed);
}

void json_page(JsonWriter &w, size_t index, const PageReport &p) {
    const PageFacts &f = p.facts;
    const PageCoding &c = p.coding;
    w.begin_object().key("page").number(index + 1).key("width").number(f.width).key("height").number(f.height);
    w.key("xResolution");
    json_rational(w, f.xResolution);
    w.key("yResolution");
    json_rational(w, f.yResolution);
    w.key("resolutionUnit").number(f.resolutionUnit).key("unit").string(unit_name(f.resolutionUnit));
    json_page_dpi(w, page_resolution(f));
    w.key("compression").number(f.compression).key("coding").string(c.name).key("decoder").string(decoder_name(c.decoder));
    w.key("fillOrder").number(f.fillOrder).key("strips").number(f.strips).key("rowsPerStrip").number(f.rowsPerStrip);
    w.key("photometric").number(f.photometric).key("bitsPerPixel").number(f.dibBitCount);
    w.key("pixelsPerMeter").begin_list().number(f.xPelsPerMeter).number(f.yPelsPerMeter).end_list();
    // Reported in JSON alone; page_text does not mention it.
    w.key("truncated").boolean(p.truncated);
    json_metadata(w, p);
    w.end_object();
}

// Expects doc to stand inside the "files" list that report_files opened, and leaves it there.
void print_json_file(JsonWriter &doc, FileReport &r) {
    // "fax" is narrower than r.fax: a TIFF file gives false here with kind "tiff", and no "notFax"
    // reason.
    doc.begin_object().key("file").string(r.file).key("fax").boolean(r.fax && !r.tiff);
    if (r.fax) doc.key("kind").string(r.tiff ? "tiff" : "fax");
    else doc.key("kind").null();
    if (!r.fax) doc.key("notFax").string(r.notFax.empty() ? "not a fax file" : r.notFax);
    if (!r.error.empty()) doc.key("error").string(r.error);
    if (!r.fax || !r.error.empty()) {
        std::fputs(doc.end_object().take().c_str(), stdout);
        return;
    }
    doc.key("pageCount").number(r.pageCount).key("pages").begin_list(JsonWriter::one_a_line(4));
    // The writer's text so far must go out before the spool writes to the same stream, or the
    // pages would come ahead of their own key.
    std::fputs(doc.take().c_str(), stdout);
    r.pages.write_to(stdout);
    // The writer never saw the spooled pages, so it is told their number before it closes the
    // list.
    std::fputs(doc.items_written_elsewhere(r.pageCount).end_list().end_object().take().c_str(), stdout);
}

}  // namespace

namespace {

// Each file's report is printed once it is examined, JSON too: a tree of
// millions of files holds none of them.
int report_files(const FaxApi &api, const InfoOptions &o) {
    int code = kExitOk;
    InputOptions walked;
    walked.operands = o.files;
    InputList inputs = gather_inputs(walked);
    std::unique_ptr<StdinCopy> stdinCopy;
    // Made once and kept for the whole walk, since examine reads "-" through the copy's path.
    if (inputs.reads_stdin()) stdinCopy = std::make_unique<StdinCopy>();
    JsonWriter doc;
    if (o.json) {
        doc.begin_object().key("schema").number(1).key("files").begin_list(JsonWriter::one_a_line(2));
        std::fputs(doc.take().c_str(), stdout);
    }
    inputs.for_each([&](size_t, const Input &in) {
        const std::string &file = in.path;
        if (!in.unreadable.empty()) {
            // An unreadable input gets no entry in the JSON list, only this message and the
            // failing exit code.
            std::fprintf(stderr, "faxread: %s: %s\n", in.shown.c_str(), in.unreadable.c_str());
            code = kExitFailed;
            return;
        }
        // A tree is walked as check walks it: files of other kinds are no part of it.
        if (!in.skipped.empty() || (in.fromTree && !another_kind(file, o.source.faxOnly).empty()))
            return;
        bool fromStdin = file == "-";
        FileReport r =
            examine(api, fromStdin ? stdinCopy->path() : file, fromStdin ? "standard input" : file, o.source, o.json);
        if (!r.error.empty()) std::fprintf(stderr, "faxread: %s\n", r.error.c_str());
        // A file that is no fax fails the run as an error does, but the walk goes on; inputs
        // passed over above leave the code alone.
        if (!r.error.empty() || !r.fax) code = kExitFailed;
        if (o.json) print_json_file(doc, r);
        else print_text(r);
        flush_stdout();
    });
    if (o.json) {
        std::printf("%s\n", doc.end_list().end_object().take().c_str());
        flush_stdout();
    }
    return code;
}

}  // namespace

// What is caught here arose outside examine's own handlers, so it ends the whole run instead of
// one file's report.
int run_info(const FaxApi &api, const InfoOptions &o) {
    try {
        return report_files(api, o);
    } catch (const FaxError &e) {
        std::fprintf(stderr, "faxread: %s\n", e.what());
        return kExitFailed;
    }
}
