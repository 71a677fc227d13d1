// faxread info: what the module reports about each file and page.
#include <cstdio>
#include <memory>
#include <sstream>

#include "commands/commands.h"
#include "io/text_spool.h"
#include "run/json.h"
#include "source/file_checks.h"
#include "source/page_resolution.h"
#include "source/page_source.h"

namespace {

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
    bool fax = false;  // its pages read: a fax file, or a TIFF file taken as one
    uint32_t pageCount = 0;
    TextSpool pages;  // the pages' lines, or their JSON items
    std::string notFax;  // why not, when it is not
    bool tiff = false;   // a bilevel TIFF file, read through libtiff
    std::string error;
};

std::string page_text(size_t index, const PageReport &p);
std::string json_page(size_t index, const PageReport &p);

FileReport examine(const FaxApi &api, const std::string &path, const std::string &shown, SourceOptions options,
                   bool json) {
    FileReport r;
    r.file = shown;
    try {
        r.notFax = not_a_fax_file(path);
        r.tiff = !r.notFax.empty() && is_tiff_input(path, options.faxOnly);
        r.fax = (r.notFax.empty() && is_fax_file(api, path)) || r.tiff;
        if (!r.fax) return r;
        PageSource source(api, path, shown, options);
        r.pageCount = source.page_count();
        for (uint32_t p = 0; p < r.pageCount; ++p) {
            PageReport page{source.facts(p), source.coding(p), source.truncated(p), source.metadata(p)};
            r.pages.add(json ? (p ? ",\n    " : "\n    ") + json_page(p, page) : page_text(p, page));
        }
    } catch (const FaxError &e) {
        r.error = e.what();
    } catch (const std::exception &e) {
        r.error = path + ": " + e.what();
    }
    return r;
}

const char *unit_name(uint32_t unit) {
    switch (unit) {
    case 1: return "none";
    case 2: return "inch";
    case 3: return "cm";
    default: return "unknown";
    }
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// A page without resolution tags shows what its size is reckoned from.
std::string resolution_text(const PageFacts &f, const PageMetadata &m) {
    std::string unit = f.resolutionUnit == 2 ? "dpi" : f.resolutionUnit == 3 ? "dots/cm" : "(no unit)";
    std::string text = number(f.xResolution.value()) + " x " + number(f.yResolution.value()) + " " + unit;
    PageResolution r = page_resolution(f, m);
    if (!r.assumed) return text;
    if (m.read && !m.hasResolution) text = "no resolution tags";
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
    if (m.read) {
        *options = m.group3Options;
        return m.hasGroup3Options;
    }
    *options = p.facts.t4Options;
    return p.facts.compression == 3;
}

// A tag's text on one line: control characters as escapes.
std::string one_line(const std::string &text) {
    std::string out;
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

std::string metadata_text(const PageReport &p) {
    std::string text;
    uint32_t options = 0;
    if (group3_options(p, &options)) text += "    Group 3 options: " + group3_options_text(options) + "\n";
    for (const auto &[tag, value] : p.metadata.text)
        text += std::string("    ") + text_tag_name(tag) + ": " + one_line(value) + "\n";
    return text;
}

std::string page_text(size_t index, const PageReport &p) {
    const PageFacts &f = p.facts;
    char head[64];
    std::snprintf(head, sizeof head, "  page %zu: %u x %u, ", index + 1, f.width, f.height);
    char tail[192];
    std::snprintf(tail, sizeof tail,
                  ", compression %u, fill order %u, %u strip%s of %u rows, photometric %u, %u bit%s per pixel\n",
                  f.compression, f.fillOrder, f.strips, f.strips == 1 ? "" : "s", f.rowsPerStrip, f.photometric,
                  f.dibBitCount, f.dibBitCount == 1 ? "" : "s");
    return head + resolution_text(f, p.metadata) + ", " + coding_text(p.coding) + tail + metadata_text(p);
}

void print_text(FileReport &r) {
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

std::string json_rational(const Rational &r) {
    return "[" + std::to_string(r.numerator) + ", " + std::to_string(r.denominator) + "]";
}

std::string json_metadata(const PageReport &p) {
    uint32_t options = 0;
    std::string s = ", \"group3Options\": ";
    if (group3_options(p, &options))
        s += "{\"value\": " + std::to_string(options) + ", \"twoDimensional\": " + (options & 1 ? "true" : "false") +
             ", \"fillBits\": " + (options & 4 ? "true" : "false") + "}";
    else
        s += "null";
    const PageMetadata &m = p.metadata;
    if (!m.read) return s + ", \"tags\": null";
    s += ", \"tags\": {";
    bool first = true;
    for (const auto &[tag, value] : m.text) {
        s += (first ? "" : ", ") + json_string(text_tag_name(tag)) + ": " + json_string(value);
        first = false;
    }
    return s + "}";
}

// What the page's size is reckoned from; assumed when the page has no usable resolution.
std::string json_page_dpi(const PageResolution &r) {
    return ", \"dpi\": [" + number(r.x) + ", " + number(r.y) + "], \"dpiAssumed\": " + (r.assumed ? "true" : "false");
}

std::string json_page(size_t index, const PageReport &p) {
    const PageFacts &f = p.facts;
    const PageCoding &c = p.coding;
    std::ostringstream o;
    o << "{\"page\": " << index + 1 << ", \"width\": " << f.width << ", \"height\": " << f.height
      << ", \"xResolution\": " << json_rational(f.xResolution) << ", \"yResolution\": " << json_rational(f.yResolution)
      << ", \"resolutionUnit\": " << f.resolutionUnit << ", \"unit\": " << json_string(unit_name(f.resolutionUnit))
      << json_page_dpi(page_resolution(f, p.metadata))
      << ", \"compression\": " << f.compression << ", \"coding\": " << json_string(c.name)
      << ", \"decoder\": " << json_string(decoder_name(c.decoder)) << ", \"fillOrder\": " << f.fillOrder << ", \"strips\": " << f.strips
      << ", \"rowsPerStrip\": " << f.rowsPerStrip << ", \"photometric\": " << f.photometric
      << ", \"bitsPerPixel\": " << f.dibBitCount << ", \"pixelsPerMeter\": [" << f.xPelsPerMeter << ", "
      << f.yPelsPerMeter << "], \"truncated\": " << (p.truncated ? "true" : "false")
      << json_metadata(p) << "}";
    return o.str();
}

void print_json_file(FileReport &r) {
    std::string s = "  {\"file\": " + json_string(r.file) + ", \"fax\": " + (r.fax && !r.tiff ? "true" : "false") +
                    ", \"kind\": " + (r.fax ? (r.tiff ? "\"tiff\"" : "\"fax\"") : "null");
    if (!r.error.empty()) s += ", \"error\": " + json_string(r.error) + "}";
    else if (!r.fax) s += "}";
    else s += ", \"pageCount\": " + std::to_string(r.pageCount) + ", \"pages\": [";
    std::fputs(s.c_str(), stdout);
    if (!r.fax || !r.error.empty()) return;
    r.pages.write_to(stdout);
    std::fputs("\n  ]}", stdout);
}

}  // namespace

int run_info(const FaxApi &api, const InfoOptions &o) {
    std::vector<FileReport> reports;
    int code = kExitOk;
    std::unique_ptr<StdinCopy> stdinCopy;
    for (const std::string &file : o.files) {
        if (file == "-" && !stdinCopy) {
            try {
                stdinCopy = std::make_unique<StdinCopy>();
            } catch (const FaxError &e) {
                std::fprintf(stderr, "faxread: %s\n", e.what());
                return kExitFailed;
            }
        }
        bool fromStdin = file == "-";
        reports.push_back(
            examine(api, fromStdin ? stdinCopy->path() : file, fromStdin ? "standard input" : file, o.source, o.json));
        FileReport &r = reports.back();
        if (!r.error.empty()) std::fprintf(stderr, "faxread: %s\n", r.error.c_str());
        if (!r.error.empty() || !r.fax) code = kExitFailed;
        if (!o.json) print_text(r);
    }
    if (o.json) {
        std::printf("{\"schema\": 1, \"files\": [\n");
        for (size_t i = 0; i < reports.size(); ++i) {
            print_json_file(reports[i]);
            std::printf("%s\n", i + 1 < reports.size() ? "," : "");
        }
        std::printf("]}\n");
    }
    return code;
}
