#include "cli/cli.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "file_names.h"

namespace {

const char kHelp[] =
    "faxread: shows and converts fax files through the fax reader module.\n"
    "\n"
    "Usage:\n"
    "  faxread info FILE... [--json]\n"
    "      For each file: whether it is a fax file, its page count and, per page,\n"
    "      width, height, resolution and unit, compression, fill order, strips,\n"
    "      photometric interpretation and bits per pixel, as the module reports\n"
    "      them, then the page's Group 3 options and text tags (DocumentName,\n"
    "      ImageDescription, Make, Model, PageName, Software, DateTime, Artist,\n"
    "      HostComputer) as libtiff reads them. --json prints one JSON object for\n"
    "      scripts.\n"
    "\n"
    "  faxread convert FILE... -o OUT [--page N | --all] [--format FMT] [--square]\n"
    "          [--ocr] [--ocr-lang LANG] [-j N]\n"
    "      Decodes pages into image files. FMT is png, pbm, bmp, tiff or pdf\n"
    "      (multi-page, CCITT Group 4); without --format it follows OUT's extension.\n"
    "      TIFF output keeps each page's text tags, with faxread as its Software.\n"
    "      --page N converts page N (from 1), --all every page (the default).\n"
    "      One page goes to OUT; several pages in a one-page format go to OUT's\n"
    "      stem plus -pN plus its extension. With several input files OUT is a\n"
    "      folder (created if missing) and each file becomes its name's stem plus\n"
    "      the format's extension there; --format is then needed.\n"
    "      --square repeats each row of a page whose rows stand further apart than\n"
    "      its columns (normal fax resolution, 204 x 98 dpi, becomes 204 x 196) for\n"
    "      viewers that ignore the resolution; the written resolution says so.\n"
    "      --ocr recognises the text of every page (Tesseract): a PDF gets an\n"
    "      invisible text layer over each page, where the words are; other formats\n"
    "      get OUT's stem plus .txt beside them (UTF-8, a form feed between pages).\n"
    "      --ocr-lang LANG names the language data, +-joined (default eng; Debian's\n"
    "      tesseract-ocr-LANG packages); it implies --ocr.\n"
    "      -j N converts N files at once. A progress bar shows on stderr when it is\n"
    "      a terminal. The written files are listed on stdout.\n"
    "\n"
    "  faxread check FILE... [--verify] [--json]\n"
    "      Audits fax files without writing images: per file, whether every page\n"
    "      decodes, strips that run past the end of the file, a page chain that\n"
    "      breaks or loops, and pages in codings the module does not decode.\n"
    "      --verify also compares, on every Modified Huffman page, the module's\n"
    "      rows with libtiff's and names the rows that differ (from 1, top down).\n"
    "      Exit status 0 when every file is clean, else 1. --json: one JSON\n"
    "      object for scripts.\n"
    "\n"
    "  faxread raw FILE --page N -o OUT\n"
    "      Writes page N's coded strips, exactly as the file stores them.\n"
    "\n"
    "  faxread --version     prints the module's version text\n"
    "  faxread --help        prints this text\n"
    "\n"
    "Output files appear only complete: a failed file leaves none behind, and a\n"
    "bad file among several does not stop the others. A file cut short is\n"
    "converted as far as its data goes, the rest of the page white, with a\n"
    "warning (raw refuses it: the stored bytes are no longer all there).\n"
    "Exit status: 0 when every file went well, 1 when any failed (for info: or\n"
    "is not a fax file), 2 for a bad command line.\n";

int usage_error(const std::string &message) {
    std::fprintf(stderr, "faxread: %s\nTry 'faxread --help'.\n", message.c_str());
    return kExitUsage;
}

bool parse_count(const std::string &text, int *value) {
    char *end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < 1 || v > 65536) return false;
    *value = int(v);
    return true;
}

class Args {
public:
    Args(int argc, char **argv, int from) : args_(argv + from, argv + argc) {}
    bool done() const { return pos_ >= args_.size(); }
    const std::string &next() { return args_[pos_++]; }
    // The value after an option; false when it is missing.
    bool value(const std::string &option, std::string *out, std::string *error) {
        if (done()) {
            *error = option + " needs a value";
            return false;
        }
        *out = next();
        return true;
    }

private:
    std::vector<std::string> args_;
    size_t pos_ = 0;
};

bool is_option(const std::string &a) { return a.size() > 1 && a[0] == '-'; }

int info_command(const FaxApi &api, Args &args) {
    InfoOptions o;
    while (!args.done()) {
        const std::string &a = args.next();
        if (a == "--json") o.json = true;
        else if (a == "--decoder") {
            std::string value, error;
            if (!args.value(a, &value, &error)) return usage_error(error);
            if (value != "auto" && value != "module") return usage_error("--decoder is auto or module");
            o.source.moduleOnly = value == "module";
        }
        else if (is_option(a)) return usage_error("info: unknown option " + a);
        else o.files.push_back(a);
    }
    if (o.files.empty()) return usage_error("info: no file given");
    return run_info(api, o);
}

int check_command(const FaxApi &api, Args &args) {
    CheckOptions o;
    while (!args.done()) {
        const std::string &a = args.next();
        if (a == "--json") o.json = true;
        else if (a == "--verify") o.verify = true;
        else if (is_option(a)) return usage_error("check: unknown option " + a);
        else o.files.push_back(a);
    }
    if (o.files.empty()) return usage_error("check: no file given");
#if !defined(FAXREAD_HAVE_TIFF)
    if (o.verify) return usage_error("check: --verify compares with libtiff, which this build does not have");
#endif
    return run_check(api, o);
}

// Format: --format wins, else OUT's extension.
bool choose_format(const std::string &given, const ConvertOptions &o, Format *f, std::string *error) {
    if (!given.empty()) {
        if (format_from_name(given, f)) return true;
        *error = "unknown format " + given + " (png, pbm, bmp, tiff or pdf)";
        return false;
    }
    if (o.files.size() > 1) {
        *error = "several files go into a folder: give --format";
        return false;
    }
    std::string ext = name_of(path_of(o.out).extension());
    if (format_from_name(ext, f)) return true;
    *error = "cannot tell the format from '" + o.out + "': give --format or an extension .png, .pbm, .bmp or .tiff";
    return false;
}

// --page N, N counted from 1.
bool take_page(Args &args, const std::string &option, int *page, std::string *error) {
    std::string value;
    if (!args.value(option, &value, error)) return false;
    if (parse_count(value, page)) return true;
    *error = "--page wants a page number from 1";
    return false;
}

int convert_command(const FaxApi &api, Args &args) {
    ConvertOptions o;
    std::string formatName, value, error;
    bool all = false;
    while (!args.done()) {
        const std::string a = args.next();
        if (a == "-o" || a == "--output") {
            if (!args.value(a, &o.out, &error)) return usage_error(error);
        } else if (a == "--page") {
            if (!take_page(args, a, &o.page, &error)) return usage_error(error);
        } else if (a == "--decoder") {
            if (!args.value(a, &value, &error)) return usage_error(error);
            if (value != "auto" && value != "module") return usage_error("--decoder is auto or module");
            o.source.moduleOnly = value == "module";
        } else if (a == "--all") {
            all = true;
        } else if (a == "--square") {
            o.square = true;
        } else if (a == "--ocr") {
            o.ocr = true;
        } else if (a == "--ocr-lang") {
            if (!args.value(a, &o.ocrLanguages, &error)) return usage_error(error);
            o.ocr = true;
        } else if (a == "--format") {
            if (!args.value(a, &formatName, &error)) return usage_error(error);
        } else if (a == "-j" || a == "--jobs") {
            int jobs = 0;
            if (!args.value(a, &value, &error)) return usage_error(error);
            if (!parse_count(value, &jobs)) return usage_error("-j wants a number of workers from 1");
            o.jobs = unsigned(jobs);
        } else if (is_option(a)) {
            return usage_error("convert: unknown option " + a);
        } else {
            o.files.push_back(a);
        }
    }
    if (o.files.empty()) return usage_error("convert: no file given");
    if (o.out.empty()) return usage_error("convert: no output given (-o OUT)");
    if (all && o.page) return usage_error("--page and --all exclude each other");
    if (!choose_format(formatName, o, &o.format, &error)) return usage_error(error);
    std::string unavailable = format_unavailable_reason(o.format);
    if (!unavailable.empty()) {
        std::fprintf(stderr, "faxread: %s\n", unavailable.c_str());
        return kExitUsage;
    }
    return run_convert(api, o);
}

int raw_command(const FaxApi &api, Args &args) {
    RawOptions o;
    std::string error;
    bool pageGiven = false;
    while (!args.done()) {
        const std::string a = args.next();
        if (a == "-o" || a == "--output") {
            if (!args.value(a, &o.out, &error)) return usage_error(error);
        } else if (a == "--page") {
            if (!take_page(args, a, &o.page, &error)) return usage_error(error);
            pageGiven = true;
        } else if (is_option(a)) {
            return usage_error("raw: unknown option " + a);
        } else if (o.file.empty()) {
            o.file = a;
        } else {
            return usage_error("raw takes one file");
        }
    }
    if (o.file.empty()) return usage_error("raw: no file given");
    if (!pageGiven) return usage_error("raw: no page given (--page N)");
    if (o.out.empty()) return usage_error("raw: no output given (-o OUT)");
    return run_raw(api, o);
}

const FaxApi *module_or_complain() {
    std::string why;
    const FaxApi *api = fax_api(&why);
    if (!api) std::fprintf(stderr, "faxread: %s\n", why.c_str());
    return api;
}

}  // namespace

int run_cli(int argc, char **argv) {
    if (argc < 2) return usage_error("no command given");
    std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    const FaxApi *api = module_or_complain();
    if (!api) return kExitFailed;
    if (command == "--version") {
        std::printf("%s\n", api->get_ver());
        return kExitOk;
    }
    Args args(argc, argv, 2);
    if (command == "info") return info_command(*api, args);
    if (command == "check") return check_command(*api, args);
    if (command == "convert") return convert_command(*api, args);
    if (command == "raw") return raw_command(*api, args);
    return usage_error("unknown command " + command);
}
