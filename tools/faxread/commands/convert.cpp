// faxread convert: decoded pages into standard image files. Inputs are
// gathered first; workers then take one input each, its pages one at a time
// from the page source into the writers; every file ends as one line of the
// manifest and a count in the summary.
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "commands/commands.h"
#include "io/file_names.h"
#include "io/temp_files.h"
#include "ocr/ocr_engine.h"
#include "run/in_order.h"
#include "run/jobs.h"
#include "run/pending_output.h"
#include "run/progress.h"
#include "run/report.h"
#include "run/sha256.h"
#include "run/warning_groups.h"
#include "source/file_checks.h"
#include "source/page_resolution.h"
#include "writers/square.h"

namespace fs = std::filesystem;

namespace {

uint32_t decoded_bytes(const PageFacts &f) { return dib_stride(f.width) * f.height; }

std::vector<uint32_t> from_one(const std::vector<uint32_t> &pages) {
    std::vector<uint32_t> out;
    for (uint32_t p : pages) out.push_back(p + 1);
    return out;
}

// The recognised text of a file beside an image format: its output's stem plus ".txt".
std::string text_output(const std::string &base) {
    std::string ext = name_of(path_of(base).extension());
    return base.substr(0, base.size() - ext.size()) + ".txt";
}

// An output written but not yet in place.
struct WrittenOutput {
    std::unique_ptr<PendingOutput> pending;
    OutputRecord record;
};

// The run's inputs with what is known of each before any is opened.
struct RunPlan {
    std::vector<Input> inputs;
    std::vector<std::string> bases;      // each input's output name before page numbers
    std::vector<std::string> conflicts;  // non-empty: why the input is not converted
};

// Inputs that map to the same output fail together, the others go on.
void find_conflicts(RunPlan &plan) {
    std::map<std::string, std::vector<size_t>> byBase;
    for (size_t i = 0; i < plan.inputs.size(); ++i) byBase[plan.bases[i]].push_back(i);
    for (const auto &[base, users] : byBase) {
        if (users.size() < 2 || base == "-" || base.empty()) continue;
        std::string names;
        for (size_t k = 0; k < users.size(); ++k)
            names += (k ? (k + 1 == users.size() ? " and " : ", ") : "") + plan.inputs[users[k]].shown;
        for (size_t i : users) plan.conflicts[i] = names + " would all be written as " + base + "; none is converted";
        if (users.size() == 2)
            for (size_t i : users) plan.conflicts[i] = names + " would both be written as " + base + "; neither is converted";
    }
}

// UTF-8 characters: every byte that does not continue a sequence.
uint32_t characters_in(const std::string &utf8) {
    uint32_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

class Converter {
public:
    Converter(const FaxApi &api, const ConvertOptions &o, const RunPlan &plan, const OutputGuard &guard,
              ProgressBar &bar, ReportFile *report, std::string stdinCopy, unsigned workers)
        : api_(api), o_(o), plan_(plan), guard_(guard), bar_(bar), report_(report), stdinCopy_(std::move(stdinCopy)),
          engines_(workers), inOrder_(plan.inputs.size(), [this](FileRecord &r) { emit(r); }) {}

    // The first worker's recognition engine, made before the run so that
    // missing language data stops it before any work.
    void give_first_engine(std::unique_ptr<OcrEngine> engine) { engines_.at(0) = std::move(engine); }

    void convert(size_t index, unsigned worker) {
        FileRecord record;
        record.input = plan_.inputs[index].shown;
        WarningGroups warnings;
        try {
            convert_file(index, engine_of(worker), record, warnings);
        } catch (const std::exception &e) {
            record.status = FileStatus::Failed;
            record.error = e.what();
        }
        warnings.put_into(record.warnings);
        finish(index, record);
    }

    const RunCounts &counts() const { return counts_; }
    // On an interrupt: the files done so far listed and in the manifest,
    // nothing after; gives how many.
    size_t emit_done_and_hold() { return inOrder_.emit_waiting_and_hold(); }

private:
    // Each worker has its own engine: one serves one thread at a time.
    OcrEngine *engine_of(unsigned worker) {
        if (!o_.ocr) return nullptr;
        std::unique_ptr<OcrEngine> &engine = engines_.at(worker);
        if (!engine) engine = std::make_unique<OcrEngine>(o_.ocrLanguages);
        return engine.get();
    }

    // Messages go out at once; the list of outputs and the manifest follow
    // the order of the inputs.
    void finish(size_t index, FileRecord &record) {
        bar_.report(index, 100);
        if (o_.verbosity != Verbosity::Quiet || o_.strict) bar_.messages("faxread: warning: ", record.warnings);
        if (record.status == FileStatus::Failed) bar_.message("faxread: " + record.error);
        if (record.status == FileStatus::Skipped && o_.verbosity == Verbosity::Verbose)
            bar_.message("faxread: skipped " + record.input + ": " + record.error);
        {
            std::lock_guard<std::mutex> lock(countsMutex_);
            counts_.add(record);
        }
        inOrder_.add(index, std::move(record));
    }

    void emit(FileRecord &record) {
        if (record.status == FileStatus::Converted && o_.verbosity != Verbosity::Quiet && o_.target.file != "-")
            bar_.output(record.outputs);
        if (report_) report_->add(record);
    }

    void convert_file(size_t index, OcrEngine *ocr, FileRecord &record, WarningGroups &warnings) {
        const Input &in = plan_.inputs[index];
        if (!in.unreadable.empty()) throw FaxError(in.shown + ": " + in.unreadable);
        if (!plan_.conflicts[index].empty()) throw FaxError(plan_.conflicts[index]);
        const std::string &path = in.path == "-" ? stdinCopy_ : in.path;
        if (!in.skipped.empty()) {
            record.status = FileStatus::Skipped;
            record.error = in.skipped;
            return;
        }
        if (in.fromTree) {
            std::string cause = not_a_fax_file(path);
            if (!cause.empty() && !taken_as_input(path, o_.source.faxOnly)) {
                record.status = FileStatus::Skipped;
                record.error = cause;
                return;
            }
        }
        SourceOptions options = o_.source;
        // Recognition needs to know whether the resolution is the page's own.
        options.metadata = format_carries_metadata(o_.target.format) || o_.ocr;
        PageSource source(api_, path, in.shown, options);
        record.kind = source.is_tiff() ? "tiff" : "fax";
        std::string missing;
        std::vector<uint32_t> pages = o_.pages.resolve(source.page_count(), &missing);
        if (!missing.empty()) throw FaxError(in.shown + ": " + missing);
        if (pages.empty()) throw FaxError(in.shown + ": the file has no pages");
        const std::string &base = plan_.bases[index];
        std::vector<PlannedOutput> planned = plan_outputs(base, o_.target.format, source.page_count(), pages, !o_.target.file.empty());
        std::string stream = base == "-" ? "standard output" : base;
        if (names_a_stream(base) && pages.size() > 1 && !format_holds_many_pages(o_.target.format))
            throw FaxError(in.shown + ": " + stream + " takes one page in " + format_name(o_.target.format) +
                           "; ask for one with --page N, or use tiff or pdf");
        if (ocr && o_.target.format != Format::Pdf) {
            if (names_a_stream(base))
                throw FaxError(in.shown + ": the recognised text goes beside an output file, not " + stream + "; use pdf");
            planned.push_back(PlannedOutput{text_output(base), pages});
        }
        check_outputs(in, planned);
        if (o_.skipExisting && all_exist(planned)) {
            record.status = FileStatus::Skipped;
            record.error = "its outputs exist (--skip-existing)";
            record.alreadyDone = true;
            return;
        }
        for (const std::string &w : source.file_warnings()) warnings.add(w);
        std::vector<std::string> texts;
        uint32_t done = 0;
        size_t images = planned.size() - (ocr && o_.target.format != Format::Pdf ? 1 : 0);
        // Each output is put in place once complete: a file of a hundred
        // thousand pages has as many, more than a run should hold pending.
        // Pages count as they are put in place: those of a file that fails
        // later are in the summary as in the manifest.
        for (size_t k = 0; k < images; ++k) {
            commit(write_output(source, index, planned[k], pages, done, ocr, texts, warnings), record);
            record.pages += uint32_t(planned[k].pages.size());
        }
        // A PDF holds its text; beside other formats it is a file of its own.
        if (images < planned.size()) commit(write_text_output(planned.back(), texts), record);
        for (const std::string &t : texts) record.textLengths.push_back(characters_in(t));
        record.status = FileStatus::Converted;
    }

    void commit(WrittenOutput w, FileRecord &record) const {
        w.pending->commit(o_.existing == Existing::Refuse);
        record.add_output(w.record);
    }

    void check_outputs(const Input &in, const std::vector<PlannedOutput> &planned) {
        for (const PlannedOutput &p : planned) {
            if (p.path == "-") continue;
            std::string why = guard_.refusal(p.path, o_.existing);
            if (!why.empty()) throw FaxError(in.shown + ": its output " + p.path + " " + why);
            claim(in, p.path);
        }
    }

    // Page names of one input can still meet another input's name; a run of
    // one input claims nothing (its names may be a hundred thousand).
    void claim(const Input &in, const std::string &path) {
        if (plan_.inputs.size() == 1) return;
        std::lock_guard<std::mutex> lock(claimsMutex_);
        auto [it, fresh] = claims_.emplace(path, in.shown);
        if (!fresh && it->second != in.shown)
            throw FaxError(it->second + " and " + in.shown + " would both be written as " + path +
                           "; the second is not converted");
    }

    static bool all_exist(const std::vector<PlannedOutput> &planned) {
        for (const PlannedOutput &p : planned)
            if (p.path == "-" || !something_at(p.path)) return false;
        return true;
    }

    WrittenOutput write_output(PageSource &source, size_t index, const PlannedOutput &planned,
                               const std::vector<uint32_t> &pages, uint32_t &done, OcrEngine *ocr,
                               std::vector<std::string> &texts, WarningGroups &warnings) {
        WrittenOutput w = start_output(planned.path);
        PendingOutput &out = *w.pending;
        std::unique_ptr<PageWriter> writer =
            open_writer(o_.target.format, out.file(), out.shown(), uint32_t(planned.pages.size()), o_.writer);
        for (uint32_t page : planned.pages) {
            const PageFacts &f = source.facts(page);
            std::string empty = unwritable_page(f);
            if (!empty.empty()) throw FaxError(source.shown() + ": page " + std::to_string(page + 1) + ": " + empty);
            PageProgress progress;
            bar_.start_page(progress, index, done++, uint32_t(pages.size()), decoded_bytes(f), dib_stride(f.width));
            PageRows rows = decode(source, page, progress, warnings);
            add(*writer, rows, source, ocr, texts);
        }
        writer->finish();
        return finish_output(std::move(w), planned);
    }

    WrittenOutput write_text_output(const PlannedOutput &planned, const std::vector<std::string> &texts) {
        WrittenOutput w = start_output(planned.path);
        write_text(w.pending->file(), w.pending->shown(), texts);
        return finish_output(std::move(w), planned);
    }

    static WrittenOutput start_output(const std::string &path) {
        if (path != "-") make_parent_folders(path);
        WrittenOutput w;
        w.pending = std::make_unique<PendingOutput>(path);
        return w;
    }

    // The hash is read back from the file as written, only for a manifest.
    WrittenOutput finish_output(WrittenOutput w, const PlannedOutput &planned) const {
        PendingOutput &out = *w.pending;
        out.close();
        std::string sha256 = report_ ? sha256_of_file(out.temp_path(), out.shown()) : std::string();
        w.record = OutputRecord{planned.path, from_one(planned.pages), sha256};
        return w;
    }

    // Without ocr the page as it comes; with it, the page gathered whole and
    // its text layer, and its text kept for a text file.
    void add(PageWriter &writer, PageRows &rows, const PageSource &source, OcrEngine *ocr,
             std::vector<std::string> &texts) {
        if (!ocr) return writer.add(rows);
        std::string where = source.shown() + ": page " + std::to_string(rows.index() + 1) + ": ";
        if (too_large_for_recognition(rows.facts())) throw FaxError(where + "the page is too large for text recognition");
        PageImage page = rows.gather();
        RecognisedPage r;
        try {
            r = ocr->recognise(page, page_resolution(page), o_.target.format == Format::Pdf);
        } catch (const FaxError &e) {
            throw FaxError(where + e.what());
        }
        texts.push_back(std::move(r.text));
        PageRows whole(std::move(page));
        writer.add_with_text(whole, r.textLayer);
    }

    PageRows decode(PageSource &source, uint32_t page, PageProgress &progress, WarningGroups &warnings) {
        std::vector<std::string> pageWarnings;
        PageRows rows = source.decode(page, &progress.info, &pageWarnings);
        for (const std::string &w : pageWarnings) warnings.add(w);
        bar_.page_done();
        if (o_.square) return square_pixels(std::move(rows), source.shown() + ": page " + std::to_string(page + 1));
        return rows;
    }

    static void make_parent_folders(const std::string &path) {
        fs::path parent = path_of(path).parent_path();
        if (parent.empty()) return;
        std::error_code error;
        fs::create_directories(parent, error);
        if (error) throw FaxError(name_of(parent) + ": cannot create the folder: " + error.message());
    }

    const FaxApi &api_;
    const ConvertOptions &o_;
    const RunPlan &plan_;
    const OutputGuard &guard_;
    ProgressBar &bar_;
    ReportFile *report_;
    std::string stdinCopy_;
    std::vector<std::unique_ptr<OcrEngine>> engines_;
    std::mutex claimsMutex_, countsMutex_;
    std::map<std::string, std::string> claims_;
    RunCounts counts_;
    InOrder<FileRecord> inOrder_;
};

bool reads_stdin(const std::vector<Input> &inputs) {
    for (const Input &in : inputs)
        if (in.path == "-") return true;
    return false;
}

int fail_run(const std::string &message) {
    std::fprintf(stderr, "faxread: %s\n", message.c_str());
    return kExitFailed;
}

}  // namespace

int run_convert(const FaxApi &api, const ConvertOptions &o) {
    RunPlan plan;
    std::unique_ptr<StdinCopy> stdinCopy;
    try {
        plan.inputs = gather_inputs(o.inputs);
        if (reads_stdin(plan.inputs)) stdinCopy = std::make_unique<StdinCopy>();
    } catch (const FaxError &e) {
        return fail_run(e.what());
    }
    if (plan.inputs.empty()) return fail_run("no input files found");
    if (!o.target.file.empty() && plan.inputs.size() > 1) {
        std::fprintf(stderr, "faxread: -o FILE takes one input; %zu were given or found: -d DIR writes any number\n",
                     plan.inputs.size());
        return kExitUsage;
    }
    OutputGuard guard;
    for (const Input &in : plan.inputs) {
        guard.add_input(in.path == "-" ? stdinCopy->path() : in.path);
        // A folder that cannot be read has no outputs to meet others'.
        plan.bases.push_back(in.unreadable.empty() ? output_base(o.target, in) : std::string());
    }
    plan.conflicts.assign(plan.inputs.size(), {});
    find_conflicts(plan);
    std::unique_ptr<ReportFile> report;
    try {
        if (!o.report.empty()) {
            std::string why = guard.refusal(o.report, Existing::Replace);
            if (!why.empty()) return fail_run(o.report + ": " + why);
            report = std::make_unique<ReportFile>(o.report);
        }
    } catch (const FaxError &e) {
        return fail_run(e.what());
    }
    unsigned workers = o.jobs ? o.jobs : available_cores();
    ProgressBar bar(plan.inputs.size(), o.verbosity != Verbosity::Quiet && stderr_is_terminal());
    Converter converter(api, o, plan, guard, bar, report.get(), stdinCopy ? stdinCopy->path() : std::string(), workers);
    if (o.ocr) {
        try {
            converter.give_first_engine(std::make_unique<OcrEngine>(o.ocrLanguages));
        } catch (const FaxError &e) {
            std::fprintf(stderr, "faxread: %s\n", e.what());
            return kExitUsage;
        }
    }
    InterruptHook onInterrupt([&] {
        size_t done = converter.emit_done_and_hold();
        if (report) report->finish_interrupted(done, plan.inputs.size());
        bar.last_message("faxread: interrupted: " + std::to_string(done) + " of " + std::to_string(plan.inputs.size()) +
                         " files done; rerun with --skip-existing");
    });
    try {
        run_jobs(plan.inputs.size(), workers, [&](size_t i, unsigned worker) { converter.convert(i, worker); });
    } catch (const std::exception &e) {
        // The outputs in place stay; what was in the making goes.
        bar.message(std::string("faxread: ") + e.what());
        return kExitFailed;
    }
    const RunCounts &counts = converter.counts();
    if (report) {
        try {
            report->finish();
        } catch (const FaxError &e) {
            bar.message(std::string("faxread: ") + e.what());
            return kExitFailed;
        }
    }
    bar.end();
    if (o.verbosity == Verbosity::Verbose || (o.verbosity == Verbosity::Normal && counts.files > 1))
        bar.message(summary_line(counts));
    if (counts.failed) return kExitFailed;
    if (o.strict && counts.withWarnings) return kExitFailed;
    return kExitOk;
}
