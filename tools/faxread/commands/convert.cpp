// faxread convert: decoded pages into standard image files. Inputs are
// gathered first; workers then take one input each, its pages one at a time
// from the page source into the writers; every file ends as one line of the
// manifest and a count in the summary.
#include <cstdio>
#include <deque>
#include <future>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "commands/commands.h"
#include "io/file_names.h"
#include "io/temp_files.h"
#include "ocr/ocr_engine.h"
#include "ocr/recognition_pool.h"
#include "run/in_order.h"
#include "run/jobs.h"
#include "run/output_conflicts.h"
#include "run/pending_output.h"
#include "run/progress.h"
#include "run/report.h"
#include "run/sha256.h"
#include "run/warning_groups.h"
#include "source/page_resolution.h"
#include "writers/square.h"

namespace fs = std::filesystem;

namespace {

// Stride times height; decode() gives it to the progress bar together with the stride before a
// page's rows are produced.
uint32_t decoded_bytes(const PageFacts &f) { return dib_stride(f.width) * f.height; }

// Page indexes count from 0 in this code and from 1 in the manifest, so {0, 4} is recorded as {1,
// 5}.
std::vector<uint32_t> from_one(const std::vector<uint32_t> &pages) {
    std::vector<uint32_t> out;
    for (uint32_t p : pages) out.push_back(p + 1);
    return out;
}

// The recognised text of a file beside an image format: its output's stem plus ".txt".
std::string text_output(const std::string &base) {
    // The extension is taken from the path's last component, so a dot in a folder name is left
    // alone: "a/fax.tif" loses four characters and gives "a/fax.txt", while "out.d/fax" gives
    // "out.d/fax.txt".
    std::string ext = name_of(path_of(base).extension());
    return base.substr(0, base.size() - ext.size()) + ".txt";
}

// An output written but not yet in place.
struct WrittenOutput {
    // Held by pointer so that a WrittenOutput can be moved between functions while the
    // PendingOutput itself, to which the open writer's file belongs, stays where it is.
    std::unique_ptr<PendingOutput> pending;
    OutputRecord record;
};

// The run's inputs with what is known of each before any is opened.
struct RunPlan {
    OutputTarget target;
    InputList inputs;
    // Inputs that map to the same output fail together, the others go on.
    // None with -o, whose one output is all a run has.
    std::unique_ptr<OutputConflicts> conflicts;

    // The input's output name before page numbers; none for a folder that
    // cannot be read, which has no outputs to meet others'.
    std::string base(const Input &in) const { return in.unreadable.empty() ? output_base(target, in) : std::string(); }
    // Non-empty: why the input is not converted.
    std::string conflict(size_t i) const { return conflicts ? conflicts->of(i) : std::string(); }
};

// UTF-8 characters: every byte that does not continue a sequence.
uint32_t characters_in(const std::string &utf8) {
    uint32_t n = 0;
    // In "é", bytes 0xC3 0xA9, the first masks to 0xC0 and counts, the second masks to 0x80 and
    // does not: one character.
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

class Converter {
public:
    Converter(const FaxApi &api, const ConvertOptions &o, const RunPlan &plan, const OutputGuard &guard,
              ProgressBar &bar, ReportFile *report, std::string stdinCopy, RecognitionPool *pool)
        : api_(api), o_(o), plan_(plan), guard_(guard), bar_(bar), report_(report), stdinCopy_(std::move(stdinCopy)),
          pool_(pool), inOrder_([this](FileRecord &r) { emit(r); }) {}

    void convert(size_t index) {
        FileRecord record;
        const Input in = plan_.inputs[index];
        record.input = in.shown;
        WarningGroups warnings;
        try {
            convert_file(index, in, record, warnings);
        } catch (const std::exception &e) {
            record.status = FileStatus::Failed;
            record.error = e.what();
        }
        warnings.put_into(record.warnings);
        finish(index, record);
    }

    // --merge: every input's pages, in the order given, into the one output;
    // an input that fails leaves no output, and the others say why.
    void convert_merged() {
        std::vector<FileRecord> records(plan_.inputs.size());
        std::vector<WarningGroups> warnings(records.size());
        size_t failed = records.size();
        try {
            merge_inputs(records, warnings, failed);
        } catch (const std::exception &e) {
            for (size_t i = 0; i < records.size(); ++i) {
                records[i].status = FileStatus::Failed;
                // A failure of the merged output is every input's, each saying so.
                records[i].error = i == failed ? e.what()
                                   : failed == records.size()
                                       ? plan_.inputs[i].shown + ": not merged: " + e.what()
                                       : plan_.inputs[i].shown + ": not merged: " + plan_.inputs[failed].shown +
                                             " failed";
            }
        }
        for (size_t i = 0; i < records.size(); ++i) {
            warnings[i].put_into(records[i].warnings);
            finish(i, records[i]);
        }
    }

    const RunCounts &counts() const { return counts_; }
    // On an interrupt: the files done so far listed and in the manifest,
    // nothing after; gives how many.
    size_t emit_done_and_hold() { return inOrder_.emit_waiting_and_hold(); }

private:
    // The recognised text's file, when there is one: --sidecar's, else beside
    // an image format.
    std::string text_path(const std::string &base) const {
        if (!o_.sidecar.empty()) return o_.sidecar;
        if (o_.ocr && o_.target.format != Format::Pdf) return text_output(base);
        return "";
    }

    // A page at the recogniser: its input, what messages call it, the
    // record of its file, and the part of a merged output it begins.
    struct InFlight {
        size_t input;
        std::string where;
        FileRecord *record;
        WarningGroups *warnings;
        std::string part;
        std::future<RecognitionPool::Result> result;
    };

    // Pages of an output at the recogniser, written in their order; with
    // --merge, of several inputs.
    struct Flight {
        std::deque<InFlight> pages;
        size_t *failing = nullptr;  // set to the input whose page failed
    };

    // The recognised text as pages come: a file of many pages holds none of it.
    struct TextOutput {
        WrittenOutput written;
        bool first = true;
        void add(const std::string &text) {
            write_text_page(written.pending->file(), written.pending->shown(), text, first);
            first = false;
        }
    };

    struct MergedPart {
        std::vector<uint32_t> pages;
        uint32_t first = 1;
    };

    void merge_inputs(std::vector<FileRecord> &records, std::vector<WarningGroups> &warnings, size_t &failed) {
        PlannedOutput image{o_.target.file, {}};
        std::string textPath = o_.sidecar;
        std::vector<PlannedOutput> planned = {image};
        if (!textPath.empty()) planned.push_back(PlannedOutput{textPath, {}});
        for (size_t i = 0; i < plan_.inputs.size(); ++i) records[i].input = plan_.inputs[i].shown;
        for (const PlannedOutput &p : planned) {
            std::string why = guard_.refusal(p.path, o_.existing, false);
            if (!why.empty()) throw FaxError(p.path + " " + why);
        }
        if (o_.skipExisting && all_exist(planned)) {
            for (FileRecord &record : records) {
                record.status = FileStatus::Skipped;
                record.error = "its outputs exist (--skip-existing)";
                record.alreadyDone = true;
            }
            return;
        }
        std::unique_ptr<TextOutput> text;
        if (!textPath.empty()) text = start_text_output(textPath);
        // Every input opened and its pages counted before any is written.
        uint32_t total = 0;
        for (size_t i = 0; i < plan_.inputs.size(); ++i) {
            failed = i;
            const Input in = plan_.inputs[i];  // read back from the spool once
            if (!in.unreadable.empty()) throw FaxError(in.shown + ": " + in.unreadable);
            total += uint32_t(pages_of(*open_source(i), in).size());
        }
        WrittenOutput w = start_output(image.path);
        std::unique_ptr<PageWriter> writer =
            open_writer(o_.target.format, w.pending->file(), w.pending->shown(), total, o_.writer);
        uint32_t first = 1;
        std::vector<MergedPart> parts;
        // The inputs' pages one flight: the pages of the next input are
        // recognised while the last ones of this one are.
        Flight flight;
        flight.failing = &failed;
        for (size_t i = 0; i < plan_.inputs.size(); ++i) {
            failed = i;
            MergedPart part = merge_input(i, *writer, text.get(), records[i], warnings[i], flight);
            part.first = first;
            first += uint32_t(part.pages.size());
            parts.push_back(std::move(part));
        }
        land_all(*writer, flight, text.get());
        failed = records.size();
        writer->finish();
        w.pending->close();
        std::string sha256 = report_ ? sha256_of_file(w.pending->temp_path(), w.pending->shown()) : std::string();
        std::string textSha;
        if (text) {
            text->written.pending->close();
            if (report_) textSha = sha256_of_file(text->written.pending->temp_path(), text->written.pending->shown());
        }
        w.pending->commit(o_.existing == Existing::Refuse);
        if (text) text->written.pending->commit(o_.existing == Existing::Refuse);
        // Each input lists the pages of the merged output that are its own.
        for (size_t i = 0; i < records.size(); ++i) {
            std::vector<uint32_t> own;
            for (uint32_t k = 0; k < parts[i].pages.size(); ++k) own.push_back(parts[i].first + k);
            records[i].add_output(OutputRecord{image.path, own, sha256});
            if (text) records[i].add_output(OutputRecord{textPath, own, textSha});
            records[i].pages = uint32_t(own.size());
            records[i].status = FileStatus::Converted;
        }
    }

    MergedPart merge_input(size_t index, PageWriter &writer, TextOutput *text, FileRecord &record,
                           WarningGroups &warnings, Flight &flight) {
        const Input &in = plan_.inputs[index];
        std::unique_ptr<PageSource> opened = open_source(index);
        PageSource &source = *opened;
        record.kind = source.is_tiff() ? "tiff" : "fax";
        MergedPart part;
        part.pages = pages_of(source, in);
        for (const std::string &w : source.file_warnings()) warnings.add(w);
        uint32_t done = 0;
        write_pages(writer, source, index, part.pages, part.pages, done, text, record, warnings, flight, in.shown);
        return part;
    }

    std::unique_ptr<PageSource> open_source(size_t index) const {
        const Input &in = plan_.inputs[index];
        const std::string &path = in.path == "-" ? stdinCopy_ : in.path;
        return std::make_unique<PageSource>(api_, path, in.shown, source_options());
    }

    SourceOptions source_options() const {
        SourceOptions options = o_.source;
        // Recognition needs to know whether the resolution is the page's own.
        options.metadata = format_carries_metadata(o_.target.format) || analysing();
        return options;
    }

    std::vector<uint32_t> pages_of(PageSource &source, const Input &in) const {
        std::string missing;
        std::vector<uint32_t> pages = o_.pages.resolve(source.page_count(), &missing);
        if (!missing.empty()) throw FaxError(in.shown + ": " + missing);
        if (pages.empty()) throw FaxError(in.shown + ": the file has no pages");
        return pages;
    }

    bool analysing() const { return pool_ != nullptr; }

    AnalysisOptions analysis_options() const {
        AnalysisOptions a;
        a.text = o_.ocr;
        a.withLayer = o_.ocr && o_.target.format == Format::Pdf;
        a.rotate = o_.rotatePages;
        a.rotateThreshold = o_.rotateThreshold;
        a.deskew = o_.deskew;
        return a;
    }

    // Messages go out at once; the list of outputs and the manifest follow
    // the order of the inputs.
    void finish(size_t index, FileRecord &record) {
        bar_.file_done(index);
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
        // Every input of a merge has the one output: it is named once.
        bool listed = o_.merge && outputsListed_;
        if (record.status == FileStatus::Converted && o_.verbosity != Verbosity::Quiet && o_.target.file != "-" &&
            !listed) {
            bar_.output(record.outputs);
            outputsListed_ = true;
        }
        if (report_) report_->add(record);
    }

    void convert_file(size_t index, const Input &in, FileRecord &record, WarningGroups &warnings) {
        if (!in.unreadable.empty()) throw FaxError(in.shown + ": " + in.unreadable);
        std::string conflict = plan_.conflict(index);
        if (!conflict.empty()) throw FaxError(conflict);
        const std::string &path = in.path == "-" ? stdinCopy_ : in.path;
        if (!in.skipped.empty()) {
            record.status = FileStatus::Skipped;
            record.error = in.skipped;
            return;
        }
        if (in.fromTree) {
            std::string cause = another_kind(path, o_.source.faxOnly);
            if (!cause.empty()) {
                record.status = FileStatus::Skipped;
                record.error = cause;
                return;
            }
        }
        PageSource source(api_, path, in.shown, source_options());
        record.kind = source.is_tiff() ? "tiff" : "fax";
        std::vector<uint32_t> pages = pages_of(source, in);
        const std::string base = plan_.base(in);
        std::vector<PlannedOutput> planned = plan_outputs(base, o_.target.format, source.page_count(), pages, !o_.target.file.empty());
        std::string stream = base == "-" ? "standard output" : base;
        if (names_a_stream(base) && pages.size() > 1 && !format_holds_many_pages(o_.target.format))
            throw FaxError(in.shown + ": " + stream + " takes one page in " + format_name(o_.target.format) +
                           "; ask for one with --page N, or use tiff or pdf");
        std::string textPath = text_path(base);
        if (!textPath.empty()) {
            if (names_a_stream(base) && o_.sidecar.empty())
                throw FaxError(in.shown + ": the recognised text goes beside an output file, not " + stream +
                               ": name its file with --sidecar FILE, or use pdf");
            planned.push_back(PlannedOutput{textPath, pages});
        }
        check_outputs(in, planned, textPath);
        if (o_.skipExisting && all_exist(planned)) {
            record.status = FileStatus::Skipped;
            record.error = "its outputs exist (--skip-existing)";
            record.alreadyDone = true;
            return;
        }
        for (const std::string &w : source.file_warnings()) warnings.add(w);
        std::unique_ptr<TextOutput> text;
        if (!textPath.empty()) text = start_text_output(textPath);
        uint32_t done = 0;
        size_t images = planned.size() - (text ? 1 : 0);
        // Each output is put in place once complete: a file of a hundred
        // thousand pages has as many, more than a run should hold pending.
        // Pages count as they are put in place: those of a file that fails
        // later are in the summary as in the manifest.
        for (size_t k = 0; k < images; ++k) {
            commit(write_output(source, index, planned[k], pages, done, text.get(), record, warnings), record);
            record.pages += uint32_t(planned[k].pages.size());
        }
        // A PDF holds its text; beside other formats it is a file of its own.
        if (text) commit(finish_output(std::move(text->written), planned.back()), record);
        record.status = FileStatus::Converted;
    }

    void commit(WrittenOutput w, FileRecord &record) const {
        // The refusal of existing files is passed on again here, as one may have appeared since
        // check_outputs looked. The record gains the output only if this call does not throw.
        w.pending->commit(o_.existing == Existing::Refuse);
        record.add_output(w.record);
    }

    // The recognised text never goes to standard output.
    void check_outputs(const Input &in, const std::vector<PlannedOutput> &planned, const std::string &textPath) {
        for (const PlannedOutput &p : planned) {
            if (p.path == "-") continue;
            std::string why = guard_.refusal(p.path, o_.existing, p.path != textPath);
            if (!why.empty()) throw FaxError(in.shown + ": its output " + p.path + " " + why);
            claim(in, p.path);
        }
    }

    // Page names of one input can still meet another input's name, but
    // only one shaped like a page's: inputs whose names before the page
    // number differ give different page names. Only those are claimed,
    // never every output of a run of millions.
    void claim(const Input &in, const std::string &path) {
        if (!plan_.conflicts || !plan_.conflicts->page_shaped_base(path)) return;
        std::lock_guard<std::mutex> lock(claimsMutex_);
        auto [it, fresh] = claims_.emplace(output_identity(path), in.shown);
        if (!fresh && it->second != in.shown)
            throw FaxError(it->second + " and " + in.shown + " would both be written as " + path +
                           "; the second is not converted");
    }

    static bool all_exist(const std::vector<PlannedOutput> &planned) {
        // Standard output never counts as existing, so such a run is never skipped.
        for (const PlannedOutput &p : planned)
            if (p.path == "-" || !something_at(p.path)) return false;
        return true;
    }

    WrittenOutput write_output(PageSource &source, size_t index, const PlannedOutput &planned,
                               const std::vector<uint32_t> &pages, uint32_t &done, TextOutput *text, FileRecord &record,
                               WarningGroups &warnings) {
        WrittenOutput w = start_output(planned.path);
        PendingOutput &out = *w.pending;
        std::unique_ptr<PageWriter> writer =
            open_writer(o_.target.format, out.file(), out.shown(), uint32_t(planned.pages.size()), o_.writer);
        Flight flight;
        write_pages(*writer, source, index, planned.pages, pages, done, text, record, warnings, flight);
        land_all(*writer, flight, text);
        writer->finish();
        return finish_output(std::move(w), planned);
    }

    // part: the input's name when its pages begin a part of a merged output.
    void write_pages(PageWriter &writer, PageSource &source, size_t index, const std::vector<uint32_t> &these,
                     const std::vector<uint32_t> &pages, uint32_t &done, TextOutput *text, FileRecord &record,
                     WarningGroups &warnings, Flight &flight, const std::string &part = "") {
        bool first = true;
        for (uint32_t page : these) {
            std::string where = source.shown() + ": page " + std::to_string(page + 1);
            std::string empty = unwritable_page(source.facts(page));
            if (!empty.empty()) throw FaxError(where + ": " + empty);
            const PageFacts &f = source.facts(page);
            PageProgress progress;
            bar_.start_page(progress, index, done++, uint32_t(pages.size()), decoded_bytes(f), dib_stride(f.width));
            PageRows rows = decode(source, page, progress, warnings);
            std::string starts = first ? part : "";
            first = false;
            if (!analysing() || !has_pixels(rows.facts())) {
                write_unexamined(writer, flight, text, rows, starts, record);
                continue;
            }
            // A page too large to examine goes a band at a time, as without
            // analysis: gathered whole, the largest took 800 MB.
            std::string refusal = recognition_refusal(rows.facts());
            if (!refusal.empty()) {
                write_unexamined(writer, flight, text, rows, starts, record);
                warnings.add(where + ": " + refusal + unexamined_consequence());
                continue;
            }
            flight.pages.push_back(InFlight{index, where, &record, &warnings, starts,
                                            pool_->submit(hold_page(rows.gather()), analysis_options())});
            while (flight.pages.size() > size_t(pool_->threads()) * 2) write_next(writer, flight, text);
        }
    }

    static bool has_pixels(const PageFacts &f) { return f.width && f.height; }

    std::string unexamined_consequence() const {
        return o_.ocr ? "; the page is converted without its text"
                      : "; the page is converted as it is, neither turned nor straightened";
    }

    // A page the recogniser does not see, after those before it: with
    // --ocr, its text is empty.
    void write_unexamined(PageWriter &writer, Flight &flight, TextOutput *text, PageRows &image,
                          const std::string &part, FileRecord &record) {
        land_all(writer, flight, text);
        if (!part.empty()) writer.begin_part(part);
        if (!o_.ocr) return writer.add(image);
        if (text) text->add("");
        record.textLengths.push_back(0);
        writer.add_with_text(image, "");
    }

    void land_all(PageWriter &writer, Flight &flight, TextOutput *text) {
        while (!flight.pages.empty()) write_next(writer, flight, text);
    }

    // The first page in flight, once analysed, into the writer.
    void write_next(PageWriter &writer, Flight &flight, TextOutput *text) {
        InFlight next = std::move(flight.pages.front());
        flight.pages.pop_front();
        // A failure here is this page's input's, whichever input is being fed.
        size_t feeding = flight.failing ? *flight.failing : 0;
        if (flight.failing) *flight.failing = next.input;
        RecognitionPool::Result r;
        try {
            r = next.result.get();
        } catch (const FaxError &e) {
            throw FaxError(next.where + ": " + e.what());
        }
        FileRecord &record = *next.record;
        const PageAnalysis &a = r.analysis;
        note_decisions(r.page.shell.index, a, record);
        PageRows page(release_page(r.page, o_.target.format != Format::Pdf));
        if (!next.part.empty()) writer.begin_part(next.part);
        if (o_.ocr) {
            if (text) text->add(a.recognised.text);
            record.textLengths.push_back(characters_in(a.recognised.text));
            writer.add_with_text(page, a.recognised.textLayer);
        } else {
            writer.add(page);
        }
        if (flight.failing) *flight.failing = feeding;
    }

    void note_decisions(uint32_t index, const PageAnalysis &a, FileRecord &record) const {
        std::string page = "{\"page\": " + std::to_string(index + 1);
        if (o_.rotatePages)
            record.orientation.add(page + ", \"detected\": " + std::to_string(a.detectedTurn) + ", \"confidence\": " +
                                   decimal(a.turnConfidence) + ", \"turned\": " + (a.turned ? "true" : "false") + "}");
        if (o_.deskew)
            record.skew.add(page + ", \"degrees\": " + decimal(a.skewDegrees) +
                            ", \"straightened\": " + (a.straightened ? "true" : "false") + "}");
    }

    static std::string decimal(double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", v);
        return text;
    }

    std::unique_ptr<TextOutput> start_text_output(const std::string &path) {
        auto t = std::make_unique<TextOutput>();
        t->written = start_output(path);
        return t;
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
        // Closed before hashing, so that the hash covers data still buffered until then.
        out.close();
        std::string sha256 = report_ ? sha256_of_file(out.temp_path(), out.shown()) : std::string();
        // The record names the final path, though the bytes are still in the temporary file.
        w.record = OutputRecord{planned.path, from_one(planned.pages), sha256};
        return w;
    }

    // The rows come as they are taken: progress and warnings must outlive them.
    PageRows decode(PageSource &source, uint32_t page, PageProgress &progress, WarningGroups &warnings) {
        PageRows image = source.decode(page, &progress.info, [&warnings](const std::string &w) { warnings.add(w); });
        bar_.page_done();
        if (o_.square) return square_pixels(std::move(image), source.shown() + ": page " + std::to_string(page + 1));
        return image;
    }

    static void make_parent_folders(const std::string &path) {
        fs::path parent = path_of(path).parent_path();
        // A bare name such as "fax.tif" has no parent, and there is nothing to create.
        if (parent.empty()) return;
        std::error_code error;
        // A folder that already exists is not an error, so several workers may ask for the same
        // one.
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
    RecognitionPool *pool_;
    std::mutex claimsMutex_, countsMutex_;
    std::map<std::string, std::string> claims_;
    RunCounts counts_;
    bool outputsListed_ = false;  // emitted in order, one at a time
    InOrder<FileRecord> inOrder_;
};

// Whether convert_file goes on to read the input rather than skip it as of
// another kind: what it tells by content, told the same way.
bool converted_if_it_can_be(const Input &in, bool faxOnly) {
    if (!in.skipped.empty()) return false;
    if (!in.fromTree || in.path == "-") return true;
    return another_kind(in.path, faxOnly).empty();
}

int fail_run(const std::string &message) {
    std::fprintf(stderr, "faxread: %s\n", message.c_str());
    return kExitFailed;
}

// Made once the command line and the run's setup have passed, so that a
// run refused before any work leaves no folder behind.
bool make_output_folder(const std::string &folder) {
    if (folder.empty()) return true;
    std::error_code error;
    fs::create_directories(path_of(folder), error);
    if (!error && fs::is_directory(path_of(folder), error)) return true;
    std::fprintf(stderr, "faxread: %s: cannot create the output folder: %s\n", folder.c_str(),
                 error ? error.message().c_str() : "a file of that name exists");
    return false;
}

}  // namespace

int run_convert(const FaxApi &api, const ConvertOptions &o) {
    RunPlan plan;
    std::unique_ptr<StdinCopy> stdinCopy;
    try {
        plan.inputs = gather_inputs(o.inputs);
        if (plan.inputs.reads_stdin()) stdinCopy = std::make_unique<StdinCopy>();
    } catch (const FaxError &e) {
        return fail_run(e.what());
    }
    if (plan.inputs.empty()) return fail_run("no input files found");
    if (!o.target.file.empty() && plan.inputs.size() > 1 && !o.merge) {
        std::fprintf(stderr, "faxread: -o FILE takes one input; %zu were given or found: -d DIR writes any number\n",
                     plan.inputs.size());
        return kExitUsage;
    }
    OutputGuard guard;
    plan.target = o.target;
    std::unique_ptr<ReportFile> report;
    try {
        plan.inputs.for_each(
            [&](size_t, const Input &in) { guard.add_input(in.path == "-" ? stdinCopy->path() : in.path); });
        if (o.target.file.empty())
            plan.conflicts = std::make_unique<OutputConflicts>(
                plan.inputs, [&](const Input &in) { return plan.base(in); }, OutputConflicts::kChunkBytes,
                [&](size_t i) { return converted_if_it_can_be(plan.inputs[i], o.source.faxOnly); });
        if (!o.report.empty()) {
            std::string why = guard.refusal(o.report, Existing::Replace, false);
            if (!why.empty()) return fail_run(o.report + ": " + why);
            report = std::make_unique<ReportFile>(o.report);
            guard.add_manifest(o.report);
        }
    } catch (const FaxError &e) {
        return fail_run(e.what());
    }
    unsigned workers = o.jobs ? o.jobs : available_cores();
    ProgressBar bar(plan.inputs.size(), o.verbosity != Verbosity::Quiet && stderr_is_terminal());
    // The first engine is made before the run, so that missing language data
    // stops it before any work.
    std::unique_ptr<RecognitionPool> pool;
    if (o.ocr || o.rotatePages || o.deskew) {
        try {
            auto first = std::make_unique<OcrEngine>(o.ocrLanguages);
            if (o.rotatePages) first->check_orientation_data();
            pool = std::make_unique<RecognitionPool>(workers, o.ocrLanguages, std::move(first));
        } catch (const FaxError &e) {
            std::fprintf(stderr, "faxread: %s\n", e.what());
            return kExitUsage;
        }
    }
    if (!make_output_folder(o.target.folder)) return kExitFailed;
    Converter converter(api, o, plan, guard, bar, report.get(), stdinCopy ? stdinCopy->path() : std::string(),
                        pool.get());
    InterruptHook onInterrupt([&] {
        size_t done = converter.emit_done_and_hold();
        if (report) report->finish_interrupted(done, plan.inputs.size());
        bar.last_message("faxread: interrupted: " + std::to_string(done) + " of " + std::to_string(plan.inputs.size()) +
                         " files done; rerun with --skip-existing");
    });
    try {
        if (o.merge) converter.convert_merged();
        else run_jobs(plan.inputs.size(), workers, [&](size_t i, unsigned) { converter.convert(i); });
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
