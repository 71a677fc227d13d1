// faxread raw: a page's coded strips exactly as the file stores them.
#include <cstdio>

#include "commands.h"
#include "output_file.h"
#include "page_reader.h"
#include "writers/out_stream.h"

// o.page counts from 1, raw_strips from 0. The output gets its final name only at commit, which an
// exception on the way skips.
int run_raw(const FaxApi &api, const RawOptions &o) {
    try {
        FaxImage image(api, o.file);
        std::vector<uint8_t> strips = image.raw_strips(uint32_t(o.page - 1));
        PendingOutput out(o.out);
        {
            OutStream stream(out.temp_path());
            stream.write(strips.data(), strips.size());
            // Closed before the commit, so buffered bytes are in the temporary file by then.
            stream.close();
        }
        out.commit();
        std::printf("%s\n", o.out.c_str());
    } catch (const FaxError &e) {
        std::fprintf(stderr, "faxread: %s\n", e.what());
        return kExitFailed;
    } catch (const std::exception &e) {
        // The input's path is put in front here, while a FaxError's text is printed as it stands.
        std::fprintf(stderr, "faxread: %s: %s\n", o.file.c_str(), e.what());
        return kExitFailed;
    }
    return kExitOk;
}
