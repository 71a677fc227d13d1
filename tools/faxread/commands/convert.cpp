// faxread convert: decoded pages into standard image files, several input
// files on worker threads, one image handle each, one page at a time.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "commands/commands.h"
#include "file_names.h"
#include "ocr/ocr_engine.h"
#include "output/pending_output.h"
#include "page_resolution.h"
#include "progress.h"
#include "source/page_source.h"
#include "writers/square.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint32_t> pages_to_convert(const PageSource &source, int page) {
    if (page > 0) {
        if (uint32_t(page) > source.page_count())
            throw FaxError(source.shown() + ": " + missing_page_message(uint32_t(page - 1), source.page_count()));
        return {uint32_t(page - 1)};
    }
    std::vector<uint32_t> all(source.page_count());
    for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
    return all;
}

// Joins as the user wrote the folder: with its own kind of separator.
std::string join(const std::string &folder, const std::string &name) {
    if (folder.empty()) return name;
    char last = folder.back();
    if (last == '/' || last == '\\') return folder + name;
    bool slashes = folder.find('/') != std::string::npos && folder.find('\\') == std::string::npos;
    char separator = slashes ? '/' : static_cast<char>(fs::path::preferred_separator);
    return folder + separator + name;
}

// One input: OUT itself; several: OUT is a folder, the input's stem plus the extension.
std::string output_base(const ConvertOptions &o, const std::string &file) {
    if (o.files.size() == 1) return o.out;
    return join(o.out, name_of(path_of(file).stem()) + format_extension(o.format));
}

// A page of several in a one-page format: the stem plus "-pN".
std::string page_output(const std::string &base, uint32_t page) {
    std::string ext = name_of(path_of(base).extension());
    return base.substr(0, base.size() - ext.size()) + "-p" + std::to_string(page + 1) + ext;
}

// The recognised text of a file beside an image format: its output's stem plus ".txt".
std::string text_output(const std::string &base) {
    std::string ext = name_of(path_of(base).extension());
    return base.substr(0, base.size() - ext.size()) + ".txt";
}

uint32_t decoded_bytes(const PageFacts &f) { return dib_stride(f.width) * f.height; }

class Converter {
public:
    Converter(const FaxApi &api, const ConvertOptions &o, ProgressBar &bar) : api_(api), o_(o), bar_(bar) {}

    // False when the file failed; its message is already out. ocr: the
    // worker's own recognition engine when --ocr asks for one.
    bool convert(size_t index, OcrEngine *ocr) {
        const std::string &file = o_.files[index];
        try {
            bar_.output(convert_file(index, file, ocr));
        } catch (const FaxError &e) {
            return failed(index, e.what());
        } catch (const std::exception &e) {
            return failed(index, file + ": " + e.what());
        }
        bar_.report(index, 100);
        return true;
    }

private:
    bool failed(size_t index, const std::string &message) {
        bar_.report(index, 100);
        bar_.message("faxread: " + message);
        return false;
    }

    void warn(const std::vector<std::string> &warnings) {
        for (const std::string &w : warnings) bar_.message("faxread: warning: " + w);
    }

    PageImage decode(PageSource &source, size_t index, const std::vector<uint32_t> &pages, uint32_t done) {
        const PageFacts &f = source.facts(pages[done]);
        PageProgress progress;
        bar_.start_page(progress, index, done, uint32_t(pages.size()), decoded_bytes(f), dib_stride(f.width));
        std::vector<std::string> warnings;
        PageImage image = source.decode(pages[done], &progress.info, &warnings);
        warn(warnings);
        if (o_.square) return square_pixels(std::move(image), source.shown() + ": page " + std::to_string(pages[done] + 1));
        return image;
    }

    // Without ocr the page as it is; with it, the page and its text layer,
    // and its text kept for a text file.
    void add(PageWriter &writer, const PageImage &page, const PageSource &source, OcrEngine *ocr,
             std::vector<std::string> &texts) {
        if (!ocr) return writer.add(page);
        RecognisedPage r;
        try {
            r = ocr->recognise(page, page_resolution(page), o_.format == Format::Pdf);
        } catch (const FaxError &e) {
            throw FaxError(source.shown() + ": page " + std::to_string(page.index + 1) + ": " + e.what());
        }
        texts.push_back(std::move(r.text));
        writer.add_with_text(page, r.textLayer);
    }

    // All outputs of a file appear together or not at all.
    std::vector<std::string> convert_file(size_t index, const std::string &file, OcrEngine *ocr) {
        SourceOptions options = o_.source;
        // Recognition needs to know whether the resolution is the page's own.
        options.metadata = format_carries_metadata(o_.format) || ocr;
        PageSource source(api_, file, file, options);
        std::vector<uint32_t> pages = pages_to_convert(source, o_.page);
        if (pages.empty()) throw FaxError(file + ": the file has no pages");
        warn(source.file_warnings());
        std::string base = output_base(o_, file);
        std::vector<std::unique_ptr<PendingOutput>> outputs;
        std::vector<std::string> texts;
        if (pages.size() == 1 || format_holds_many_pages(o_.format)) {
            outputs.push_back(std::make_unique<PendingOutput>(base));
            PendingOutput &out = *outputs.back();
            std::unique_ptr<PageWriter> writer = open_writer(o_.format, out.file(), out.shown(), uint32_t(pages.size()));
            for (uint32_t i = 0; i < pages.size(); ++i) add(*writer, decode(source, index, pages, i), source, ocr, texts);
            writer->finish();
            out.close();
        } else {
            for (uint32_t i = 0; i < pages.size(); ++i) {
                outputs.push_back(std::make_unique<PendingOutput>(page_output(base, pages[i])));
                PendingOutput &out = *outputs.back();
                std::unique_ptr<PageWriter> writer = open_writer(o_.format, out.file(), out.shown(), 1);
                add(*writer, decode(source, index, pages, i), source, ocr, texts);
                writer->finish();
                out.close();
            }
        }
        // A PDF holds its text; beside other formats it is a file of its own.
        if (ocr && o_.format != Format::Pdf) {
            outputs.push_back(std::make_unique<PendingOutput>(text_output(base)));
            write_text(outputs.back()->file(), outputs.back()->shown(), texts);
            outputs.back()->close();
        }
        std::vector<std::string> names;
        for (auto &out : outputs) {
            out->commit(false);
            names.push_back(out->final_path());
        }
        return names;
    }

    const FaxApi &api_;
    const ConvertOptions &o_;
    ProgressBar &bar_;
};

// Two inputs of the same stem would overwrite each other's pages.
bool outputs_are_distinct(const ConvertOptions &o) {
    std::map<std::string, std::string> taken;
    for (const std::string &file : o.files) {
        std::string base = output_base(o, file);
        auto [it, fresh] = taken.emplace(base, file);
        if (!fresh) {
            std::fprintf(stderr, "faxread: %s and %s would both be written as %s\n", it->second.c_str(),
                         file.c_str(), base.c_str());
            return false;
        }
    }
    return true;
}

bool prepare_output_folder(const ConvertOptions &o) {
    if (o.files.size() == 1) return true;
    std::error_code error;
    fs::create_directories(path_of(o.out), error);
    if (error || !fs::is_directory(path_of(o.out))) {
        std::fprintf(stderr, "faxread: %s: cannot create the output folder: %s\n", o.out.c_str(),
                     error ? error.message().c_str() : "a file of that name exists");
        return false;
    }
    return true;
}

}  // namespace

int run_convert(const FaxApi &api, const ConvertOptions &o) {
    if (!outputs_are_distinct(o)) return kExitUsage;
    if (!prepare_output_folder(o)) return kExitFailed;
    ProgressBar bar(o.files.size(), stderr_is_terminal());
    Converter converter(api, o, bar);
    std::atomic<size_t> next{0};
    std::atomic<bool> allOk{true};
    // The first engine is made here, so that missing language data stops the
    // run before any work; every other worker makes its own.
    std::unique_ptr<OcrEngine> firstEngine;
    if (o.ocr) {
        try {
            firstEngine = std::make_unique<OcrEngine>(o.ocrLanguages);
        } catch (const FaxError &e) {
            std::fprintf(stderr, "faxread: %s\n", e.what());
            return kExitUsage;
        }
    }
    auto work = [&](std::unique_ptr<OcrEngine> engine) {
        size_t i = next++;
        if (i < o.files.size() && o.ocr && !engine) {
            try {
                engine = std::make_unique<OcrEngine>(o.ocrLanguages);
            } catch (const FaxError &e) {
                bar.message("faxread: " + o.files[i] + ": " + e.what());
                allOk = false;
                return;
            }
        }
        for (; i < o.files.size(); i = next++)
            if (!converter.convert(i, engine.get())) allOk = false;
    };
    unsigned workers = std::max(1u, std::min<unsigned>(o.jobs, unsigned(o.files.size())));
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < workers; ++t) threads.emplace_back(work, nullptr);
    work(std::move(firstEngine));
    for (std::thread &t : threads) t.join();
    return allOk ? kExitOk : kExitFailed;
}
