// faxread check: an audit of fax files that writes no image. Two questions
// kept apart: problems, what keeps a page from converting as stored (a page
// that does not decode or not cleanly, strips past the end of the file, a
// chain that breaks or loops, with --verify rows the module gets wrong), and
// notes, pages faxread converts but the toolkit cannot show (codings only
// libtiff decodes), which --toolkit counts as problems.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>

#include "commands/commands.h"
#include "io/text_spool.h"
#include "run/jobs.h"
#include "run/json.h"
#include "source/file_checks.h"
#include "source/page_source.h"

namespace {

// Rows from 1, top-down, as ranges of consecutive rows.
struct RowRange {
    uint32_t first, last;
};

struct PageAudit {
    uint32_t index = 0;
    bool toolkitAudit = false;  // --toolkit: what the toolkit cannot show is a problem
    uint32_t compression = 0, photometric = 0;
    PageCoding coding;
    std::string error;                    // the page cannot be read or decoded
    std::vector<std::string> warnings;    // what decoding it had to say
    std::vector<uint32_t> stripsPastEnd;  // from 0
    bool verified = false;
    std::vector<RowRange> differingRows;
    uint32_t differingRowCount = 0;
    bool inverted = false;  // every row differs, each the inverse of libtiff's
    std::string verifyError;  // why libtiff's rows could not be had
    // Rows (from 1) whose coded data did not decode cleanly, as the decoder
    // reports them; each range is a problem of its own.
    std::vector<RowRange> damagedRows;

    bool module_decodes() const { return coding.decoder == Decoder::Module; }
    // faxread converts the page, the toolkit does not show it.
    bool toolkit_cannot_show() const { return error.empty() && coding.decoder == Decoder::Libtiff; }
    bool clean() const {
        return error.empty() && warnings.empty() && stripsPastEnd.empty() && coding.decoder != Decoder::None &&
               damagedRows.empty() && differingRowCount == 0 && verifyError.empty() &&
               !(toolkitAudit && toolkit_cannot_show());
    }
};

// Pages of one coding the toolkit cannot show, told once per file.
struct CodingCount {
    std::string coding;
    uint32_t pages = 0;
};

// The pages' findings are rendered as each page is audited, never held for
// all pages at once: a file may have a hundred thousand.
struct FileAudit {
    std::string file;
    bool fax = false;   // its pages audited: a fax file, or a TIFF file taken as one
    bool tiff = false;
    std::string throughLibtiff;  // why only libtiff reads it
    std::string error;  // not a fax file, or one the module cannot open
    uint32_t pageCount = 0;
    uint64_t size = 0;
    ChainEnd chain;
    TextSpool pageProblems;  // text: a line each; JSON: the items of the list
    size_t pageProblemCount = 0;
    TextSpool pageItems;  // JSON only
    size_t pagesAudited = 0;
    bool pagesClean = true;
    std::vector<CodingCount> toolkitCannotShow;  // in the order first met

    bool clean() const { return error.empty() && chain.kind == ChainEnd::Kind::End && pagesClean; }
};

void add_row(std::vector<RowRange> &ranges, uint32_t row) {
    if (!ranges.empty() && ranges.back().last + 1 == row) ranges.back().last = row;
    else ranges.push_back({row, row});
}

// Pixels past the width are padding, whatever each decoder leaves there.
// inverted: every pixel of a the opposite of b's.
bool same_row(const uint8_t *a, const uint8_t *b, uint32_t width, bool inverted) {
    uint8_t flip = inverted ? 0xFF : 0x00;
    uint32_t whole = width / 8;
    for (uint32_t i = 0; i < whole; ++i)
        if ((a[i] ^ flip) != b[i]) return false;
    uint8_t mask = uint8_t(0xFF00 >> (width % 8));
    return width % 8 == 0 || (((a[whole] ^ flip) ^ b[whole]) & mask) == 0;
}

void compare_rows(const PageImage &module, const PageImage &libtiff, PageAudit &a) {
    uint32_t inverse = 0;
    for (uint32_t y = 0; y < module.facts.height; ++y) {
        const uint8_t *mine = module.top_down_row(y), *theirs = libtiff.top_down_row(y);
        if (same_row(mine, theirs, module.facts.width, false)) continue;
        add_row(a.differingRows, y + 1);
        ++a.differingRowCount;
        inverse += same_row(mine, theirs, module.facts.width, true);
    }
    // The module paints every page as white-is-zero; where libtiff reads
    // the page's photometric tag otherwise, the whole page is the negative.
    a.inverted = inverse && inverse == module.facts.height;
}

class Auditor {
public:
    Auditor(const FaxApi &api, const CheckOptions &o) : api_(api), o_(o) {}

    // path: the file to open; shown: its name in the report.
    FileAudit audit(const std::string &path, const std::string &shown) {
        FileAudit f;
        f.file = shown;
        f.error = not_a_fax_file(path);
        if (!f.error.empty() && !is_tiff_input(path, o_.faxOnly)) return f;
        f.error.clear();
        f.fax = true;
        try {
            SourceOptions options;
            options.faxOnly = o_.faxOnly;
            PageSource source(api_, path, shown, options);
            f.pageCount = source.page_count();
            f.size = source.file_size();
            f.tiff = source.is_tiff();
            f.throughLibtiff = source.through_libtiff();
            f.chain = source.chain_end();
            for (uint32_t p = 0; p < f.pageCount; ++p) record(f, audit_page(source, p));
        } catch (const FaxError &e) {
            f.error = e.what();
        } catch (const std::exception &e) {
            f.error = shown + ": " + e.what();
        }
        return f;
    }

private:
    void record(FileAudit &f, const PageAudit &a);

    PageAudit audit_page(PageSource &source, uint32_t page) {
        PageAudit a;
        a.index = page;
        a.toolkitAudit = o_.toolkit;
        try {
            a.compression = source.facts(page).compression;
            a.photometric = source.facts(page).photometric;
            a.coding = source.coding(page);
            a.stripsPastEnd = source.strips_past_end(page);
            PageImage image = source.decode(page, nullptr, &a.warnings);
            // The strips past the end say it better; rows that are not
            // there cannot be compared.
            a.warnings.erase(std::remove(a.warnings.begin(), a.warnings.end(), source.truncation_warning(page)),
                             a.warnings.end());
            if (o_.verify && a.module_decodes() && a.stripsPastEnd.empty()) verify(source.libtiff(), image, a);
        } catch (const FaxError &e) {
            a.error = e.what();
        }
        return a;
    }

    void verify(LibtiffPages &libtiff, const PageImage &module, PageAudit &a) {
        PageImage theirs;
        theirs.index = a.index;
        theirs.facts = module.facts;
        a.verified = true;
        if (!libtiff.decode(a.index, theirs, &a.verifyError)) return;
        compare_rows(module, theirs, a);
    }

    const FaxApi &api_;
    const CheckOptions &o_;
};

std::string rows_text(const std::vector<RowRange> &ranges) {
    std::string s;
    for (const RowRange &r : ranges) {
        if (!s.empty()) s += ", ";
        s += std::to_string(r.first);
        if (r.last != r.first) s += "-" + std::to_string(r.last);
    }
    return s;
}

std::string numbers_text(const std::vector<uint32_t> &from0) {
    std::string s;
    for (uint32_t n : from0) s += (s.empty() ? "" : ", ") + std::to_string(n + 1);
    return s;
}

// What is wrong with a page, a line each.
std::vector<std::string> page_problems(const PageAudit &a, const FileAudit &f) {
    std::vector<std::string> out;
    std::string page = "page " + std::to_string(a.index + 1) + ": ";
    if (!a.error.empty()) out.push_back(a.error);
    if (!a.stripsPastEnd.empty())
        out.push_back(page + (a.stripsPastEnd.size() == 1 ? "strip " : "strips ") + numbers_text(a.stripsPastEnd) +
                      (a.stripsPastEnd.size() == 1 ? " runs" : " run") + " past the end of the file (" +
                      with_thousands(f.size) + " bytes)");
    if (a.error.empty() && a.coding.decoder == Decoder::None)
        out.push_back(page + a.coding.name + " coding, which the module does not decode (" + a.coding.refusal + ")");
    for (const RowRange &r : a.damagedRows)
        out.push_back(page + (r.first == r.last ? "row " : "rows ") + rows_text({r}) + " did not decode cleanly");
    for (const std::string &w : a.warnings) out.push_back(w);
    if (!a.verifyError.empty()) out.push_back(page + "libtiff gives no rows to compare with: " + a.verifyError);
    if (a.inverted)
        out.push_back(page + "the module's rows are the inverse of libtiff's in every row (photometric " +
                      std::to_string(a.photometric) + ", which the module decodes as white-is-zero)");
    else if (a.differingRowCount)
        out.push_back(page + "the module's rows differ from libtiff's in " + std::to_string(a.differingRowCount) +
                      (a.differingRowCount == 1 ? " row: " : " rows: ") + rows_text(a.differingRows));
    return out;
}

// Messages of the source name the file; the report names it once.
std::string without_file(const std::string &line, const std::string &file) {
    std::string prefix = file + ": ";
    return line.compare(0, prefix.size(), prefix) == 0 ? line.substr(prefix.size()) : line;
}

std::string text_problem(const std::string &line, const std::string &file) { return "  " + without_file(line, file) + "\n"; }

TextSpool spool_of(const std::string &text) {
    TextSpool spool;
    spool.add(text);
    return spool;
}

// What a report is made of: pieces printed one after the other.
using ReportParts = std::vector<TextSpool>;

// The problems after the pages': the file's own, or the chain's end.
std::vector<std::string> file_problems(const FileAudit &f) {
    if (!f.error.empty()) return {f.error};
    if (f.chain.kind != ChainEnd::Kind::End) return {f.chain.message};
    return {};
}

// "8 pages in Group 4: faxread converts them, the toolkit cannot show them".
std::vector<std::string> toolkit_lines(const FileAudit &f) {
    std::vector<std::string> out;
    if (f.tiff) return {"a TIFF file: faxread converts it, the toolkit cannot show it"};
    if (!f.throughLibtiff.empty()) return {f.throughLibtiff + ": faxread converts it through libtiff, the toolkit cannot show it"};
    for (const CodingCount &c : f.toolkitCannotShow) {
        bool one = c.pages == 1;
        out.push_back(std::to_string(c.pages) + (one ? " page in " : " pages in ") + c.coding + ": faxread converts " +
                      (one ? "it, the toolkit cannot show it" : "them, the toolkit cannot show them"));
    }
    return out;
}

struct FileFindings {
    std::vector<std::string> problems, notes;  // the file's own, after the pages' problems
};

FileFindings file_findings(const FileAudit &f, bool toolkitAudit) {
    FileFindings out;
    out.problems = file_problems(f);
    if (!f.error.empty()) return out;
    std::vector<std::string> toolkit = toolkit_lines(f);
    std::vector<std::string> &into = toolkitAudit ? out.problems : out.notes;
    into.insert(into.end(), toolkit.begin(), toolkit.end());
    return out;
}

std::string counted(size_t n, const char *one, const char *many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

ReportParts text_report(FileAudit &f, bool toolkitAudit) {
    std::string pages = counted(f.pageCount, "page", "pages");
    ReportParts parts;
    if (!f.fax) {
        parts.push_back(spool_of(f.file + ": " + f.error + "\n"));
        return parts;
    }
    FileFindings own = file_findings(f, toolkitAudit);
    size_t fromPages = f.error.empty() ? f.pageProblemCount : 0;
    size_t count = fromPages + own.problems.size();
    std::string notes = own.notes.empty() ? "" : ", " + counted(own.notes.size(), "note", "notes");
    parts.push_back(spool_of(f.file + ": " + (count ? pages + ", " + counted(count, "problem", "problems")
                                                    : "clean, " + pages) + notes + "\n"));
    if (fromPages) parts.push_back(std::move(f.pageProblems));
    std::string tail;
    for (const std::string &p : own.problems) tail += text_problem(p, f.file);
    for (const std::string &n : own.notes) tail += "  note: " + n + "\n";
    parts.push_back(spool_of(tail));
    return parts;
}

const char *chain_end_name(ChainEnd::Kind k) {
    switch (k) {
    case ChainEnd::Kind::End: return "ends";
    case ChainEnd::Kind::Broken: return "broken";
    case ChainEnd::Kind::Loops: return "loops";
    }
    return "ends";
}

std::string json_strings(const std::vector<std::string> &lines, const std::string &file) {
    std::string s = "[";
    for (size_t i = 0; i < lines.size(); ++i) s += (i ? ", " : "") + json_string(without_file(lines[i], file));
    return s + "]";
}

// One item of a JSON list of problems; first: the list's first item.
std::string json_problem(const std::string &line, const std::string &file, bool first) {
    return (first ? "" : ", ") + json_string(without_file(line, file));
}

std::string json_or_null(const std::string &s) { return s.empty() ? "null" : json_string(s); }

std::string json_page(const PageAudit &a, const FileAudit &f) {
    std::ostringstream o;
    o << "{\"page\": " << a.index + 1 << ", \"compression\": " << a.compression
      << ", \"coding\": " << json_string(a.coding.name) << ", \"decoder\": " << json_string(decoder_name(a.coding.decoder))
      << ", \"decodes\": " << (a.error.empty() ? "true" : "false") << ", \"error\": " << json_or_null(without_file(a.error, f.file))
      << ", \"truncated\": " << (a.stripsPastEnd.empty() ? "false" : "true") << ", \"stripsPastEnd\": [";
    for (size_t i = 0; i < a.stripsPastEnd.size(); ++i) o << (i ? ", " : "") << a.stripsPastEnd[i] + 1;
    o << "], \"warnings\": " << json_strings(a.warnings, f.file) << ", \"verified\": " << (a.verified ? "true" : "false");
    if (a.verified) {
        o << ", \"verifyError\": " << json_or_null(a.verifyError) << ", \"differingRowCount\": " << a.differingRowCount
          << ", \"inverted\": " << (a.inverted ? "true" : "false") << ", \"differingRows\": [";
        for (size_t i = 0; i < a.differingRows.size(); ++i)
            o << (i ? ", " : "") << "[" << a.differingRows[i].first << ", " << a.differingRows[i].last << "]";
        o << "]";
    }
    o << ", \"toolkitShows\": " << (a.toolkit_cannot_show() ? "false" : "true") << ", \"damagedRows\": [";
    for (size_t i = 0; i < a.damagedRows.size(); ++i)
        o << (i ? ", " : "") << "[" << a.damagedRows[i].first << ", " << a.damagedRows[i].last << "]";
    o << "], \"clean\": " << (a.clean() ? "true" : "false") << "}";
    return o.str();
}

ReportParts json_file(FileAudit &f, bool toolkitAudit) {
    ReportParts parts;
    std::string s = "  {\"file\": " + json_string(f.file) + ", \"fax\": " + (f.fax && !f.tiff ? "true" : "false") +
                    ", \"kind\": " + (f.fax ? (f.tiff ? "\"tiff\"" : "\"fax\"") : "null") +
                    ", \"clean\": " + (f.clean() ? "true" : "false");
    FileFindings own = file_findings(f, toolkitAudit);
    if (!f.error.empty()) {
        parts.push_back(spool_of(s + ", \"problems\": " + json_strings(own.problems, f.file) + ", \"notes\": []}"));
        return parts;
    }
    parts.push_back(spool_of(s + ", \"problems\": ["));
    parts.push_back(std::move(f.pageProblems));
    std::string tail;
    bool first = f.pageProblemCount == 0;
    for (const std::string &p : own.problems) tail += json_problem(p, f.file, first), first = false;
    tail += "], \"notes\": " + json_strings(own.notes, f.file) + ", \"size\": " + std::to_string(f.size) +
            ", \"pageCount\": " + std::to_string(f.pageCount) + ", \"chain\": " + json_string(chain_end_name(f.chain.kind)) +
            ", \"pages\": [";
    parts.push_back(spool_of(tail));
    parts.push_back(std::move(f.pageItems));
    parts.push_back(spool_of("\n  ]}"));
    return parts;
}

void Auditor::record(FileAudit &f, const PageAudit &a) {
    f.pagesClean = f.pagesClean && a.clean();
    if (a.toolkit_cannot_show()) {
        auto same = [&](const CodingCount &c) { return c.coding == a.coding.name; };
        auto it = std::find_if(f.toolkitCannotShow.begin(), f.toolkitCannotShow.end(), same);
        if (it == f.toolkitCannotShow.end()) it = f.toolkitCannotShow.insert(it, CodingCount{a.coding.name, 0});
        ++it->pages;
    }
    for (const std::string &line : page_problems(a, f)) {
        f.pageProblems.add(o_.json ? json_problem(line, f.file, f.pageProblemCount == 0) : text_problem(line, f.file));
        ++f.pageProblemCount;
    }
    if (o_.json) f.pageItems.add((f.pagesAudited ? ",\n    " : "\n    ") + json_page(a, f));
    ++f.pagesAudited;
}

// The files' reports in the order of the inputs, each printed as soon as
// those before it are, whichever worker finishes first.
class OrderedReport {
public:
    OrderedReport(size_t count, bool json) : entries_(count), json_(json) {
        if (json_) std::printf("{\"schema\": 1, \"files\": [\n");
    }

    void add(size_t i, ReportParts text, bool clean, bool noted) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_[i] = Entry{true, false, clean, noted, std::move(text)};
        print_ready_locked();
    }
    void skip(size_t i) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_[i] = Entry{true, true, false, false, {}};
        print_ready_locked();
    }
    // Ends the report; true when no file checked has a problem.
    bool finish() {
        size_t checked = entries_.size() - skipped_;
        if (json_)
            std::printf("%s], \"skipped\": %zu}\n", printed_ ? "\n" : "", skipped_);
        else
            std::printf("%zu file%s checked: %zu clean, %zu with problems%s%s\n", checked, checked == 1 ? "" : "s",
                        clean_, checked - clean_, noted_ ? (", " + std::to_string(noted_) + " with notes").c_str() : "",
                        skipped_ ? (", " + std::to_string(skipped_) + " of other kinds skipped").c_str() : "");
        return clean_ == checked;
    }

private:
    struct Entry {
        bool done = false, skipped = false, clean = false, noted = false;
        ReportParts text;
    };

    void print_ready_locked() {
        for (; next_ < entries_.size() && entries_[next_].done; ++next_) {
            Entry &e = entries_[next_];
            if (e.skipped) {
                ++skipped_;
                continue;
            }
            clean_ += e.clean;
            noted_ += e.noted;
            if (json_ && printed_) std::fputs(",\n", stdout);
            for (TextSpool &part : e.text) part.write_to(stdout);
            printed_ = true;
            e.text.clear();
        }
        std::fflush(stdout);
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;
    bool json_;
    size_t next_ = 0, skipped_ = 0, clean_ = 0, noted_ = 0;
    bool printed_ = false;
};

}  // namespace

int run_check(const FaxApi &api, const CheckOptions &o) {
    std::vector<Input> inputs;
    std::unique_ptr<StdinCopy> stdinCopy;
    try {
        inputs = gather_inputs(o.inputs);
        for (const Input &in : inputs)
            if (in.path == "-" && !stdinCopy) stdinCopy = std::make_unique<StdinCopy>();
    } catch (const FaxError &e) {
        std::fprintf(stderr, "faxread: %s\n", e.what());
        return kExitFailed;
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "faxread: no input files found\n");
        return kExitFailed;
    }
    Auditor auditor(api, o);
    OrderedReport report(inputs.size(), o.json);
    unsigned workers = o.jobs ? o.jobs : available_cores();
    run_jobs(inputs.size(), workers, [&](size_t i, unsigned) {
        const Input &in = inputs[i];
        const std::string &path = in.path == "-" ? stdinCopy->path() : in.path;
        // Files of other kinds found in a tree are no part of the archive.
        if (in.fromTree && !not_a_fax_file(path).empty() && !taken_as_input(path, o.faxOnly)) return report.skip(i);
        FileAudit f = auditor.audit(path, in.shown);
        bool noted = !o.toolkit && !file_findings(f, false).notes.empty();
        report.add(i, o.json ? json_file(f, o.toolkit) : text_report(f, o.toolkit), f.clean(), noted);
    });
    return report.finish() ? kExitOk : kExitFailed;
}
