// faxread convert: decoded pages into standard image files, several input
// files on worker threads, one image handle each.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "commands.h"
#include "file_names.h"
#include "output_file.h"
#include "page_reader.h"
#include "progress.h"
#include "writers/square.h"

namespace fs = std::filesystem;

namespace {

// A page above zero counts from 1 and the result from 0, so 3 gives {2}; zero or less selects the
// whole file. The list is empty only when a file without pages is taken whole, which convert_file
// reports as an error.
std::vector<uint32_t> pages_to_convert(const FaxImage &image, int page) {
    if (page > 0) return {uint32_t(page - 1)};
    std::vector<uint32_t> all(image.page_count());
    for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
    return all;
}

// Joins as the user wrote the folder: with its own kind of separator.
std::string join(const std::string &folder, const std::string &name) {
    if (folder.empty()) return name;
    char last = folder.back();
    if (last == '/' || last == '\\') return folder + name;
    // Only a folder written purely with '/' keeps it: "a/b" does, while "a\b", a mix of both or a
    // plain "out" gets the system's preferred separator.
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
    // Both strings are UTF-8, so the extension's byte length can be cut off the end of base:
    // "out/fax.png" with page index 1 becomes "out/fax-p2.png".
    std::string ext = name_of(path_of(base).extension());
    return base.substr(0, base.size() - ext.size()) + "-p" + std::to_string(page + 1) + ext;
}

// Rows are counted at one bit per pixel and rounded up to whole 32-bit words: a width of 1728
// takes 54 words or 216 bytes, a width of 1729 takes 55 or 220.
uint32_t decoded_bytes(const PageFacts &f) { return (f.width + 31) / 32 * 4 * f.height; }

// One instance serves all the worker threads at once. It holds nothing but references, so what
// belongs to a single input stays in the locals of convert_file, and the api, options and bar must
// outlive the threads.
class Converter {
public:
    Converter(const FaxApi &api, const ConvertOptions &o, ProgressBar &bar) : api_(api), o_(o), bar_(bar) {}

    // False when the file failed; its message is already out.
    bool convert(size_t index) {
        const std::string &file = o_.files[index];
        // Exceptions have to end here: convert runs as the body of a std::thread, where one that
        // escaped would terminate the whole program instead of failing one file.
        try {
            bar_.output(convert_file(index, file));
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
        // A failed file is reported at 100 just as a converted one is, so it does not stay
        // part-way on the bar.
        bar_.report(index, 100);
        bar_.message("faxread: " + message);
        return false;
    }

    std::vector<std::string> convert_file(size_t index, const std::string &file) {
        FaxImage image(api_, file);
        std::vector<uint32_t> pages = pages_to_convert(image, o_.page);
        if (pages.empty()) throw FaxError(file + ": the file has no pages");
        // The facts of all pages are gathered before the first decode, because the progress record
        // needs the whole file's byte total and its widest row up front.
        uint32_t total = 0, rowBytes = 0;
        std::vector<PageFacts> facts;
        for (uint32_t p : pages) {
            facts.push_back(image.facts(p));
            total += decoded_bytes(facts.back());
            rowBytes = std::max(rowBytes, (facts.back().width + 31) / 32 * 4);
        }
        ProgressInfo progress = bar_.record_for(index, total, rowBytes);
        std::vector<PageImage> decoded;
        for (size_t i = 0; i < pages.size(); ++i) {
            decoded.push_back(image.decode(pages[i], facts[i], &progress));
            if (o_.square)
                decoded.back() = square_pixels(std::move(decoded.back()), file + ": page " + std::to_string(pages[i] + 1));
            // Cut data is a warning and not a failure: the page is still written and the file
            // counts as converted.
            if (decoded.back().dataCut)
                bar_.message("faxread: warning: " + file + ": page " + std::to_string(pages[i] + 1) +
                             ": the coded data runs past the end of the file (truncated file); "
                             "the rest of the page is white");
        }
        // Writing starts only once every page is decoded, so an error on a late page comes before
        // any output has been created.
        return write_outputs(output_base(o_, file), pages, decoded);
    }

    // All outputs of a file appear together or not at all.
    std::vector<std::string> write_outputs(const std::string &base, const std::vector<uint32_t> &pages,
                                           const std::vector<PageImage> &decoded) {
        std::vector<PendingOutput> outputs;
        // A single page takes the base name unchanged, even when it was picked from a longer file:
        // page 3 written to "out.png" is "out.png", not "out-p3.png".
        if (decoded.size() <= 1 || format_holds_many_pages(o_.format)) {
            outputs.emplace_back(base);
            write_pages(o_.format, outputs.back().temp_path(), decoded);
        } else {
            for (size_t i = 0; i < decoded.size(); ++i) {
                outputs.emplace_back(page_output(base, pages[i]));
                write_pages(o_.format, outputs.back().temp_path(), {decoded[i]});
            }
        }
        std::vector<std::string> names;
        // Commits begin after the last write_pages call, so a page that cannot be written throws
        // while no output has been committed.
        for (PendingOutput &out : outputs) {
            out.commit();
            names.push_back(out.final_path());
        }
        return names;
    }

    const FaxApi &api_;
    const ConvertOptions &o_;
    ProgressBar &bar_;
};

// Two inputs of the same stem would overwrite each other's pages.
bool outputs_are_distinct(const ConvertOptions &o) {
    // Maps each output name to the first input that claimed it, so the message can name both. With
    // several inputs, "a/x.tif" and "b/x.tif" clash, and so does the same file given twice.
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
    // With one input OUT names a file, so no folder is made for it.
    if (o.files.size() == 1) return true;
    std::error_code error;
    fs::create_directories(path_of(o.out), error);
    // A folder that already exists is no error to create_directories, so repeated runs into the
    // same one pass.
    if (error || !fs::is_directory(path_of(o.out))) {
        std::fprintf(stderr, "faxread: %s: cannot create the output folder: %s\n", o.out.c_str(),
                     error ? error.message().c_str() : "a file of that name exists");
        return false;
    }
    return true;
}

}  // namespace

// Both checks run before any thread starts, so a clash of names or an unusable folder ends the
// command with no input opened.
int run_convert(const FaxApi &api, const ConvertOptions &o) {
    if (!outputs_are_distinct(o)) return kExitUsage;
    if (!prepare_output_folder(o)) return kExitFailed;
    ProgressBar bar(o.files.size(), stderr_is_terminal());
    Converter converter(api, o, bar);
    // Workers draw the next index from this counter, so each file is converted once and a thread
    // that finishes early takes another. Each worker stops at the first index past the end.
    std::atomic<size_t> next{0};
    std::atomic<bool> allOk{true};
    auto work = [&] {
        for (size_t i = next++; i < o.files.size(); i = next++)
            if (!converter.convert(i)) allOk = false;
    };
    // There are never more workers than files and at least one: 8 jobs for 3 files give 3, and 0
    // jobs give 1.
    unsigned workers = std::max(1u, std::min<unsigned>(o.jobs, unsigned(o.files.size())));
    std::vector<std::thread> threads;
    // Counting starts at 1 because the calling thread is a worker too: 3 workers mean two new
    // threads.
    for (unsigned t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
    // The threads use this function's locals by reference, so they must be joined before it
    // returns; allOk is final only after that.
    for (std::thread &t : threads) t.join();
    return allOk ? kExitOk : kExitFailed;
}
