// faxread check: an audit of fax files that writes no image. Per file:
// whether every page decodes, the strips that run past the end of the file,
// a page chain that breaks or loops, pages in codings the module does not
// decode, and with --verify the module's rows against libtiff's for every
// Modified Huffman page.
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

    bool module_decodes() const { return coding.decoder == Decoder::Module; }
    bool clean() const {
        return error.empty() && warnings.empty() && stripsPastEnd.empty() && module_decodes() &&
               differingRowCount == 0 && verifyError.empty();
    }
};

// The pages' findings are rendered as each page is audited, never held for
// all pages at once: a file may have a hundred thousand.
struct FileAudit {
    std::string file;
    bool fax = false;
    std::string error;  // not a fax file, or one the module cannot open
    uint32_t pageCount = 0;
    uint64_t size = 0;
    ChainEnd chain;
    TextSpool pageProblems;  // text: a line each; JSON: the items of the list
    size_t pageProblemCount = 0;
    TextSpool pageItems;  // JSON only
    size_t pagesAudited = 0;
    bool pagesClean = true;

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

// Band by band, as each decoder gives its rows.
void compare_rows(PageRows &module, PageRows &libtiff, PageAudit &a) {
    uint32_t inverse = 0, width = module.facts().width, height = module.facts().height;
    while (module.next()) {
        const RowBand &mine = module.band();
        for (uint32_t i = 0; i < mine.count;) {
            const RowBand &theirs = libtiff.band();
            uint32_t y = mine.first + i;
            if (y >= theirs.first + theirs.count) {
                if (!libtiff.next()) throw FaxError("page " + std::to_string(a.index + 1) + ": libtiff's rows ended early");
                continue;
            }
            const uint8_t *m = mine.top_down_row(i), *t = theirs.top_down_row(y - theirs.first);
            ++i;
            if (same_row(m, t, width, false)) continue;
            add_row(a.differingRows, y + 1);
            ++a.differingRowCount;
            inverse += same_row(m, t, width, true);
        }
    }
    // The module paints every page as white-is-zero; where libtiff reads
    // the page's photometric tag otherwise, the whole page is the negative.
    a.inverted = inverse && inverse == height;
}

class Auditor {
public:
    Auditor(const FaxApi &api, const CheckOptions &o) : api_(api), o_(o) {}

    // path: the file to open; shown: its name in the report.
    FileAudit audit(const std::string &path, const std::string &shown) {
        FileAudit f;
        f.file = shown;
        f.error = not_a_fax_file(path);
        if (!f.error.empty()) return f;
        f.fax = true;
        try {
            PageSource source(api_, path, shown, SourceOptions{});
            f.pageCount = source.page_count();
            f.size = source.module().file_size();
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
        try {
            a.compression = source.facts(page).compression;
            a.photometric = source.facts(page).photometric;
            a.coding = source.coding(page);
            a.stripsPastEnd = source.module().strips_past_end();
            PageRows rows = source.decode(page, nullptr, &a.warnings);
            // The strips past the end say it better; rows that are not
            // there cannot be compared.
            a.warnings.erase(std::remove(a.warnings.begin(), a.warnings.end(), source.truncation_warning(page)),
                             a.warnings.end());
            if (o_.verify && a.module_decodes() && a.stripsPastEnd.empty()) verify(source.libtiff(), rows, a);
            else read_through(rows);
        } catch (const FaxError &e) {
            a.error = e.what();
        }
        return a;
    }

    // libtiff whole where it takes the page so, else row by row, its rows
    // beside the module's a band at a time.
    void verify(LibtiffPages &libtiff, PageRows &module, PageAudit &a) {
        const PageFacts &f = module.facts();
        a.verified = true;
        if (uint64_t(module.stride()) * f.height <= kWholePageBytes) {
            PageImage theirs;
            theirs.index = a.index;
            theirs.facts = f;
            if (!libtiff.decode(a.index, theirs, &a.verifyError)) return read_through(module);
            PageRows rows(std::move(theirs));
            return compare_rows(module, rows, a);
        }
        if (!libtiff.decodes_to_end(a.index, f, &a.verifyError)) return read_through(module);
        PageRows rows = libtiff.rows(a.index, f, {}, "");
        compare_rows(module, rows, a);
    }

    // A page is audited by decoding every row, whether or not they are compared.
    static void read_through(PageRows &rows) {
        while (rows.next()) {
        }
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
    if (a.error.empty() && !a.module_decodes())
        out.push_back(page + a.coding.name + " coding, which the module does not decode" +
                      (a.coding.decoder == Decoder::Libtiff ? " (libtiff does)" : " (" + a.coding.refusal + ")"));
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

ReportParts text_report(FileAudit &f) {
    std::string pages = std::to_string(f.pageCount) + (f.pageCount == 1 ? " page" : " pages");
    ReportParts parts;
    if (!f.fax) {
        parts.push_back(spool_of(f.file + ": " + f.error + "\n"));
        return parts;
    }
    std::vector<std::string> own = file_problems(f);
    size_t fromPages = f.error.empty() ? f.pageProblemCount : 0;
    size_t count = fromPages + own.size();
    if (count == 0) {
        parts.push_back(spool_of(f.file + ": clean, " + pages + "\n"));
        return parts;
    }
    parts.push_back(spool_of(f.file + ": " + pages + ", " + std::to_string(count) +
                             (count == 1 ? " problem\n" : " problems\n")));
    if (fromPages) parts.push_back(std::move(f.pageProblems));
    std::string tail;
    for (const std::string &p : own) tail += text_problem(p, f.file);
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
    o << ", \"clean\": " << (a.clean() ? "true" : "false") << "}";
    return o.str();
}

ReportParts json_file(FileAudit &f) {
    ReportParts parts;
    std::string s = "  {\"file\": " + json_string(f.file) + ", \"fax\": " + (f.fax ? "true" : "false") +
                    ", \"clean\": " + (f.clean() ? "true" : "false");
    std::vector<std::string> own = file_problems(f);
    if (!f.error.empty()) {
        parts.push_back(spool_of(s + ", \"problems\": " + json_strings(own, f.file) + "}"));
        return parts;
    }
    parts.push_back(spool_of(s + ", \"problems\": ["));
    parts.push_back(std::move(f.pageProblems));
    std::string tail;
    for (const std::string &p : own) tail += json_problem(p, f.file, f.pageProblemCount == 0);
    tail += "], \"size\": " + std::to_string(f.size) + ", \"pageCount\": " + std::to_string(f.pageCount) +
            ", \"chain\": " + json_string(chain_end_name(f.chain.kind)) + ", \"pages\": [";
    parts.push_back(spool_of(tail));
    parts.push_back(std::move(f.pageItems));
    parts.push_back(spool_of("\n  ]}"));
    return parts;
}

void Auditor::record(FileAudit &f, const PageAudit &a) {
    f.pagesClean = f.pagesClean && a.clean();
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

    void add(size_t i, ReportParts text, bool clean) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_[i] = Entry{true, false, clean, std::move(text)};
        print_ready_locked();
    }
    void skip(size_t i) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_[i] = Entry{true, true, false, {}};
        print_ready_locked();
    }
    // Ends the report; true when every file checked is clean.
    bool finish() {
        size_t checked = entries_.size() - skipped_;
        if (json_)
            std::printf("%s], \"skipped\": %zu}\n", printed_ ? "\n" : "", skipped_);
        else
            std::printf("%zu file%s checked: %zu clean, %zu with problems%s\n", checked, checked == 1 ? "" : "s",
                        clean_, checked - clean_,
                        skipped_ ? (", " + std::to_string(skipped_) + " of other kinds skipped").c_str() : "");
        return clean_ == checked;
    }

private:
    struct Entry {
        bool done = false, skipped = false, clean = false;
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
    size_t next_ = 0, skipped_ = 0, clean_ = 0;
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
        if (in.fromTree && !not_a_fax_file(path).empty() && !meant_as_fax_file(path)) return report.skip(i);
        FileAudit f = auditor.audit(path, in.shown);
        report.add(i, o.json ? json_file(f) : text_report(f), f.clean());
    });
    return report.finish() ? kExitOk : kExitFailed;
}
