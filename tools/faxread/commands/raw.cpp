// faxread raw: a page's coded strips exactly as the file stores them.
#include <cstdio>
#include <memory>

#include "commands/commands.h"
#include "io/standard_output.h"
#include "run/inputs.h"
#include "run/output_guard.h"
#include "run/pending_output.h"
#include "source/page_source.h"
#include "writers/writers.h"

int run_raw(const FaxApi &api, const RawOptions &o) {
    std::string shown = o.file == "-" ? "standard input" : o.file;
    try {
        // The one output is put in place by rename, as convert's are: what
        // would be lost by that (the input itself, a link, a FIFO, a device)
        // is refused before any work.
        if (o.out != "-") {
            OutputGuard guard;
            guard.add_input(o.file);
            std::string why = guard.refusal(o.out, Existing::Replace);
            if (!why.empty()) throw FaxError(shown + ": its output " + o.out + " " + why);
        }
        std::unique_ptr<StdinCopy> stdinCopy;
        if (o.file == "-") stdinCopy = std::make_unique<StdinCopy>();
        PageSource source(api, stdinCopy ? stdinCopy->path() : o.file, shown, SourceOptions{});
        uint32_t page = uint32_t(o.page - 1);
        if (page >= source.page_count())
            throw FaxError(shown + ": " + missing_page_message(page, source.page_count()));
        // Made once the strips are there: a page refused for them leaves no output.
        std::unique_ptr<PendingOutput> out;
        source.raw_strips(page, [&](const uint8_t *strips, size_t n) {
            out = std::make_unique<PendingOutput>(o.out);
            write_or_fail(out->file(), out->shown(), strips, n);
        });
        if (!out) throw FaxError(shown + ": the module cannot hand over the coded data");
        out->close();
        out->commit(false);
        if (!out->is_stdout()) write_stdout(o.out + "\n");
        flush_stdout();
    } catch (const FaxError &e) {
        std::fprintf(stderr, "faxread: %s\n", e.what());
        return kExitFailed;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "faxread: %s: %s\n", shown.c_str(), e.what());
        return kExitFailed;
    }
    return kExitOk;
}
