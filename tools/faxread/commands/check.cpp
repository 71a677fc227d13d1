// faxread check: an audit of fax files that writes no image. Two questions
// kept apart: problems, what keeps a page from converting as stored (a page
// that does not decode or not cleanly, strips past the end of the file, a
// chain that breaks or loops, with --verify rows the module gets wrong), and
// notes, pages faxread converts but the toolkit cannot show (codings only
// libtiff decodes, TIFF files), which --toolkit counts as problems.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include "commands/commands.h"
#include "io/standard_output.h"
#include "io/text_spool.h"
#include "io/thousands.h"
#include "run/in_order.h"
#include "run/jobs.h"
#include "run/json.h"
#include "source/file_checks.h"
#include "source/page_source.h"
#include "source/row_comparison.h"
#include "writers/writers.h"

namespace {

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
    bool damageJoined = false;  // the module joined ranges: some rows inside them are clean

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
    JsonWriter problemWriter = JsonWriter::inside_list(JsonWriter::on_one_line());
    JsonWriter pageWriter = JsonWriter::inside_list(JsonWriter::one_a_line(4));
    size_t pagesAudited = 0;
    bool pagesClean = true;
    std::vector<CodingCount> toolkitCannotShow;  // in the order first met

    bool clean() const { return error.empty() && chain.kind == ChainEnd::Kind::End && pagesClean; }
};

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
            // A page that convert refuses is a problem, whatever its rows say.
            std::string unwritable = unwritable_page(source.facts(page));
            if (!unwritable.empty())
                throw FaxError(source.shown() + ": page " + std::to_string(page + 1) + ": " + unwritable);
            // The strips past the end say what a truncation warning would,
            // better; rows that are not there cannot be compared.
            PageRows rows = source.decode(page, nullptr, &a.warnings, PageSource::Use::Audit);
            if (o_.verify && a.module_decodes() && a.stripsPastEnd.empty()) verify(source, rows, a);
            else rows.read_through();
            note_damage(source, rows, a);
        } catch (const FaxError &e) {
            a.error = e.what();
        }
        return a;
    }

    // The damaged rows are problems of their own, which an audit's decode
    // does not also warn of.
    static void note_damage(PageSource &source, const PageRows &rows, PageAudit &a) {
        PageDamage damage = source.damage(a.index, rows);
        a.damagedRows = damage.rows;
        a.damageJoined = damage.joined;
    }

    void verify(PageSource &source, PageRows &module, PageAudit &a) {
        RowComparison c = source.verify_against_libtiff(a.index, module);
        a.verified = true;
        a.verifyError = std::move(c.error);
        a.differingRows = std::move(c.differingRows);
        a.differingRowCount = c.differingRowCount;
        a.inverted = c.inverted;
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
    for (const std::string &line : damage_lines(a.index, PageDamage{a.damagedRows, a.damageJoined}))
        out.push_back(line);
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
    if (f.tiff) return {"a TIFF file: faxread converts it, the toolkit cannot show it"};
    if (!f.throughLibtiff.empty()) return {f.throughLibtiff + ": faxread converts it through libtiff, the toolkit cannot show it"};
    std::vector<std::string> out;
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

void json_strings(JsonWriter &w, const std::vector<std::string> &lines, const std::string &file) {
    w.begin_list();
    for (const std::string &line : lines) w.string(without_file(line, file));
    w.end_list();
}

void json_page(JsonWriter &w, const PageAudit &a, const FileAudit &f) {
    w.begin_object().key("page").number(a.index + 1).key("compression").number(a.compression);
    w.key("coding").string(a.coding.name).key("decoder").string(decoder_name(a.coding.decoder));
    w.key("decodes").boolean(a.error.empty()).key("error").string_or_null(without_file(a.error, f.file));
    w.key("truncated").boolean(!a.stripsPastEnd.empty()).key("stripsPastEnd").begin_list();
    for (uint32_t strip : a.stripsPastEnd) w.number(strip + 1);
    w.end_list().key("warnings");
    json_strings(w, a.warnings, f.file);
    w.key("verified").boolean(a.verified);
    if (a.verified) {
        w.key("verifyError").string_or_null(a.verifyError).key("differingRowCount").number(a.differingRowCount);
        w.key("inverted").boolean(a.inverted).key("differingRows").begin_list();
        for (const RowRange &r : a.differingRows) w.begin_list().number(r.first).number(r.last).end_list();
        w.end_list();
    }
    w.key("toolkitShows").boolean(!a.toolkit_cannot_show()).key("damagedRows").begin_list();
    for (const RowRange &r : a.damagedRows) w.begin_list().number(r.first).number(r.last).end_list();
    w.end_list().key("damageJoined").boolean(a.damageJoined).key("clean").boolean(a.clean()).end_object();
}

ReportParts json_file(FileAudit &f, bool toolkitAudit) {
    ReportParts parts;
    JsonWriter w;
    w.begin_object().key("file").string(f.file).key("fax").boolean(f.fax && !f.tiff).key("kind");
    if (f.fax) w.string(f.tiff ? "tiff" : "fax");
    else w.null();
    w.key("clean").boolean(f.clean()).key("problems");
    FileFindings own = file_findings(f, toolkitAudit);
    if (!f.error.empty()) {
        json_strings(w, own.problems, f.file);
        json_strings(w.key("notes"), own.notes, f.file);
        parts.push_back(spool_of(w.end_object().take()));
        return parts;
    }
    parts.push_back(spool_of(w.begin_list().take()));
    parts.push_back(std::move(f.pageProblems));
    w.items_written_elsewhere(f.pageProblemCount);
    for (const std::string &p : own.problems) w.string(without_file(p, f.file));
    w.end_list().key("notes");
    json_strings(w, own.notes, f.file);
    w.key("size").number(f.size).key("pageCount").number(f.pageCount);
    w.key("chain").string(chain_end_name(f.chain.kind)).key("pages").begin_list(JsonWriter::one_a_line(4));
    parts.push_back(spool_of(w.take()));
    parts.push_back(std::move(f.pageItems));
    parts.push_back(spool_of(w.items_written_elsewhere(f.pagesAudited).end_list().end_object().take()));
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
        if (o_.json) f.problemWriter.string(without_file(line, f.file));
        f.pageProblems.add(o_.json ? f.problemWriter.take() : text_problem(line, f.file));
        ++f.pageProblemCount;
    }
    if (o_.json) {
        json_page(f.pageWriter, a, f);
        f.pageItems.add(f.pageWriter.take());
    }
    ++f.pagesAudited;
}

// The files' reports in the order of the inputs, each printed as soon as
// those before it are, whichever worker finishes first.
class OrderedReport {
public:
    OrderedReport(size_t count, bool json) : count_(count), json_(json), inOrder_([this](Entry &e) { print(e); }) {
        if (!json_) return;
        doc_.begin_object().key("schema").number(1).key("files").begin_list(JsonWriter::one_a_line(2));
        std::fputs(doc_.take().c_str(), stdout);
    }

    void add(size_t i, ReportParts text, bool clean, bool noted) {
        inOrder_.add(i, Entry{false, clean, noted, std::move(text)});
    }
    void skip(size_t i) { inOrder_.add(i, Entry{true, false, false, {}}); }
    // Ends the report; true when no file checked has a problem.
    bool finish() {
        size_t checked = count_ - skipped_;
        if (json_)
            std::printf("%s\n", doc_.end_list().key("skipped").number(skipped_).end_object().take().c_str());
        else
            std::printf("%zu file%s checked: %zu clean, %zu with problems%s%s\n", checked, checked == 1 ? "" : "s",
                        clean_, checked - clean_, noted_ ? (", " + std::to_string(noted_) + " with notes").c_str() : "",
                        skipped_ ? (", " + std::to_string(skipped_) + " of other kinds skipped").c_str() : "");
        flush_stdout();
        return clean_ == checked;
    }

private:
    struct Entry {
        bool skipped = false, clean = false, noted = false;
        ReportParts text;
    };

    void print(Entry &e) {
        if (e.skipped) {
            ++skipped_;
            return;
        }
        clean_ += e.clean;
        noted_ += e.noted;
        if (json_) std::fputs(doc_.value_written_apart().take().c_str(), stdout);
        for (TextSpool &part : e.text) part.write_to(stdout);
        e.text.clear();
        flush_stdout();
    }

    size_t count_;
    bool json_;
    JsonWriter doc_;
    size_t skipped_ = 0, clean_ = 0, noted_ = 0;  // counted as printed, under the order's lock
    InOrder<Entry> inOrder_;
};

}  // namespace

int run_check(const FaxApi &api, const CheckOptions &o) {
    InputList inputs;
    std::unique_ptr<StdinCopy> stdinCopy;
    try {
        inputs = gather_inputs(o.inputs);
        if (inputs.reads_stdin()) stdinCopy = std::make_unique<StdinCopy>();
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
    try {
        run_jobs(inputs.size(), workers, [&](size_t i, unsigned) {
            const Input in = inputs[i];
            const std::string &path = in.path == "-" ? stdinCopy->path() : in.path;
            if (!in.unreadable.empty()) {
                FileAudit f;
                f.file = in.shown;
                f.error = in.unreadable;
                return report.add(i, o.json ? json_file(f, o.toolkit) : text_report(f, o.toolkit), false, false);
            }
            // Files of other kinds found in a tree are no part of the archive.
            if (!in.skipped.empty()) return report.skip(i);
            if (in.fromTree && !another_kind(path, o.faxOnly).empty()) return report.skip(i);
            FileAudit f = auditor.audit(path, in.shown);
            bool noted = !o.toolkit && !file_findings(f, false).notes.empty();
            report.add(i, o.json ? json_file(f, o.toolkit) : text_report(f, o.toolkit), f.clean(), noted);
        });
        return report.finish() ? kExitOk : kExitFailed;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "faxread: %s\n", e.what());
        return kExitFailed;
    }
}
