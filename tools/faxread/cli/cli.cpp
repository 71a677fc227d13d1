/*
 * Turns the command line into the options of one of four commands and runs it. run_cli answers
 * general help and the version itself and passes the rest to run_command, which loads the module
 * before the command's own function reads its words through Args. Single options are checked as
 * they are read, combinations once the line is complete. A refusal throws a UsageError, which
 * run_cli turns into a message and the usage exit code.
 */
#include "cli/cli.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/help.h"
#include "cli/options.h"
#include "commands/commands.h"
#include "io/file_names.h"
#include "io/standard_output.h"
#include "io/temp_files.h"
#include "io/version.h"
#include "run/page_list.h"

namespace {

// A refused command line. An empty command stands for the program itself and drops the command
// from both the message and the help hint.
struct UsageError {
    std::string message;
    std::string command;
};

// Being noreturn, it lets a function such as choose_format end in a refusal without a return
// value. The command comes first here but second in UsageError; both are strings, so a swap would
// compile unnoticed.
[[noreturn]] void refuse(const std::string &command, const std::string &message) { throw UsageError{message, command}; }

// For command "convert" and message "no file given" this prints "faxread: convert: no file given",
// then "Try 'faxread convert --help'."
int show_usage_error(const UsageError &e) {
    std::string prefix = e.command.empty() ? "" : e.command + ": ";
    std::string help = e.command.empty() ? "faxread --help" : "faxread " + e.command + " --help";
    std::fprintf(stderr, "faxread: %s%s\nTry '%s'.\n", prefix.c_str(), e.message.c_str(), help.c_str());
    return kExitUsage;
}

// The topic must be one that help_text knows, since fputs needs a string and not a null pointer:
// callers pass a fixed name or test the topic first. An empty topic is the program's own help.
int show_help(const std::string &command) {
    std::fputs(help_text(command), stdout);
    return kExitOk;
}

// An option's value, or a usage error naming it. No option takes an empty
// value: a script's unset variable ("--report=$REPORT") would otherwise
// silently turn the option off or choose for it.
std::string value_of(Args &args, const std::string &command, const std::string &option) {
    std::string value, error;
    if (!args.value(&value, &error)) refuse(command, error);
    if (value.empty()) refuse(command, option + " needs a value, not an empty word");
    return value;
}

// Must run right after next(), while the attached text still belongs to this option. Short flags
// cannot be bundled: "-ab" reads as -a with "b" attached, refused here when -a takes no value.
void no_value(Args &args, const std::string &command, const std::string &option) {
    if (args.has_attached()) refuse(command, option + " takes no value");
}

// The command's option just read, its value taken when it takes one; a
// usage error when the command has no such option or it takes no value.
// Help is answered whatever follows it.
struct Taken {
    Option option;
    std::string value;
};

Taken take_option(Args &args, const std::string &command, const std::string &name) {
    const OptionRow *row = find_option(command, name);
    if (!row) refuse(command, "unknown option " + name);
    if (row->option == Option::Help) return {Option::Help, ""};
    if (!row->value) {
        no_value(args, command, name);
        return {row->option, ""};
    }
    return {row->option, value_of(args, command, name)};
}

void set_decoder(const std::string &command, const std::string &v, SourceOptions *source) {
    if (v != "auto" && v != "module") refuse(command, "--decoder is auto or module, not " + v);
    source->moduleOnly = v == "module";
}

unsigned jobs_of(const std::string &command, const std::string &v) {
    long n = 0;
    if (!parse_count(v, 4096, &n)) refuse(command, "-j wants a number of workers from 1");
    return unsigned(n);
}

double threshold_of(const std::string &command, const std::string &v) {
    char *end = nullptr;
    double t = std::strtod(v.c_str(), &end);
    // strtod stops at the first character it cannot use, so "12x" leaves end at the 'x' and is
    // refused. Written as !(t >= 0), the test also turns away NaN, which t < 0 would let through;
    // the upper limit excludes infinity.
    if (v.empty() || *end || !(t >= 0) || t > 1000) refuse(command, "--rotate-pages-threshold wants a confidence from 0");
    return t;
}

// --files-from, -0 and --glob, for the commands that take directories and lists.
bool set_input_option(const Taken &t, InputOptions *inputs) {
    switch (t.option) {
    case Option::FilesFrom: inputs->filesFrom = t.value; return true;
    case Option::Null: inputs->nulSeparated = true; return true;
    case Option::Glob: inputs->glob = t.value; return true;
    case Option::Iglob: inputs->glob = t.value, inputs->globIgnoresCase = true; return true;
    case Option::Follow: inputs->follow = true; return true;
    // check ignores this result, its options having passed take_option's lookup already; convert
    // turns it into an unknown-option error.
    default: return false;
    }
}

int info_command(const FaxApi &api, Args &args) {
    InfoOptions o;
    std::string option, operand;
    // Operands and options may be mixed: next() leaves option empty for an operand. Help returns
    // at once, before the test for a missing file.
    while (args.next(&option, &operand)) {
        if (option.empty()) {
            o.files.push_back(operand);
            continue;
        }
        Taken t = take_option(args, "info", option);
        if (t.option == Option::Help) return show_help("info");
        if (t.option == Option::Json) o.json = true;
        else if (t.option == Option::Decoder) set_decoder("info", t.value, &o.source);
        else if (t.option == Option::FaxOnly) o.source.faxOnly = true;
    }
    if (o.files.empty()) refuse("info", "no file given");
    return run_info(api, o);
}

int check_command(const FaxApi &api, Args &args) {
    CheckOptions o;
    std::string option, operand;
    while (args.next(&option, &operand)) {
        if (option.empty()) {
            o.inputs.operands.push_back(operand);
            continue;
        }
        Taken t = take_option(args, "check", option);
        if (t.option == Option::Help) return show_help("check");
        if (t.option == Option::Json) o.json = true;
        else if (t.option == Option::Verify) o.verify = true;
        else if (t.option == Option::Toolkit) o.toolkit = true;
        else if (t.option == Option::FaxOnly) o.faxOnly = true;
        else if (t.option == Option::Jobs) o.jobs = jobs_of("check", t.value);
        else set_input_option(t, &o.inputs);
    }
    if (o.inputs.operands.empty() && o.inputs.filesFrom.empty()) refuse("check", "no file given");
    return run_check(api, o);
}

// The format: --format, else OUT's extension; both, and they must agree.
Format choose_format(const std::string &given, const OutputTarget &t) {
    Format fromName{}, fromExtension{};
    // A --format name must be known, while an extension that format_from_name does not know only
    // leaves extended false: --format then decides alone, and without it the line ends in the last
    // refusal.
    bool named = !given.empty(), extended = false;
    if (named && !format_from_name(given, &fromName))
        refuse("convert", "unknown format '" + given + "' (png, pbm, bmp, tiff or pdf)");
    std::string ext;
    if (!t.file.empty() && t.file != "-") {
        ext = name_of(path_of(t.file).extension());
        extended = format_from_name(ext, &fromExtension);
    }
    if (named && extended && fromName != fromExtension)
        refuse("convert", "--format " + given + " contradicts the extension of " + t.file);
    if (named) return fromName;
    if (extended) return fromExtension;
    // An archive's pages, each file's in one document.
    if (!t.folder.empty()) return Format::Pdf;
    if (t.file == "-") refuse("convert", "standard output needs --format (png, pbm, bmp, tiff or pdf)");
    refuse("convert", "cannot tell the format from '" + t.file +
                          "': give --format or an extension .png, .pbm, .bmp, .tiff or .pdf");
}

// The convert line while it is being read. The format's name waits here because -o may follow it;
// all and pageGiven only serve to catch contradictions, so --all leaves the page selection as
// ConvertOptions starts it.
struct ConvertLine {
    ConvertOptions o;
    std::string formatName;
    bool all = false, pageGiven = false;
};

// Records one option; a repeated one replaces the earlier value, except for the page choice.
// Options that refine a feature also switch it on: a language or a sidecar file sets ocr, a
// threshold sets rotatePages.
void set_convert_option(const Taken &t, const std::string &name, ConvertLine &line) {
    ConvertOptions &o = line.o;
    const char *c = "convert";
    std::string error;
    switch (t.option) {
    case Option::Output: o.target.file = t.value; break;
    case Option::OutputDir: o.target.folder = o.inputs.outputFolder = t.value; break;
    case Option::Format: line.formatName = t.value; break;
    case Option::Page:
    case Option::Pages:
        // One flag covers both spellings, so "--page 2 --pages 4-6" is refused instead of the
        // second silently winning.
        if (line.pageGiven) refuse(c, "give --page or --pages once");
        line.pageGiven = true;
        // pages.parse takes lists, so --page turns away the list characters first: "3" goes on,
        // "3,5" and "2-4" do not.
        if (t.option == Option::Page && t.value.find_first_of(",-") != std::string::npos)
            refuse(c, "--page takes one page number from 1; --pages takes a list");
        if (!o.pages.parse(t.value, &error)) refuse(c, error);
        break;
    case Option::All: line.all = true; break;
    case Option::Square: o.square = true; break;
    case Option::NoPdfa: o.writer.pdfa = false; break;
    case Option::Ocr: o.ocr = true; break;
    case Option::OcrLang: o.ocrLanguages = t.value, o.ocr = true; break;
    case Option::Sidecar: o.sidecar = t.value, o.ocr = true; break;
    case Option::RotatePages: o.rotatePages = true; break;
    case Option::RotateThreshold: o.rotateThreshold = threshold_of(c, t.value), o.rotatePages = true; break;
    case Option::Deskew: o.deskew = true; break;
    case Option::Merge: o.merge = true; break;
    case Option::Jobs: o.jobs = jobs_of(c, t.value); break;
    case Option::NoClobber: o.existing = Existing::Refuse; break;
    case Option::SkipExisting: o.skipExisting = true; break;
    case Option::Report: o.report = t.value; break;
    case Option::Strict: o.strict = true; break;
    case Option::Quiet: o.verbosity = Verbosity::Quiet; break;
    case Option::Verbose: o.verbosity = Verbosity::Verbose; break;
    case Option::Decoder: set_decoder(c, t.value, &o.source); break;
    case Option::FaxOnly: o.source.faxOnly = true; break;
    default:
        if (!set_input_option(t, &o.inputs)) refuse(c, "unknown option " + name);
    }
}

// Refuses combinations that no single option can show. The order counts: later tests index or
// compare what earlier ones have established, and choose_format relies on exactly one of -o and -d
// being given.
void check_convert_line(const ConvertLine &line) {
    const ConvertOptions &o = line.o;
    const char *c = "convert";
    if (o.inputs.operands.empty() && o.inputs.filesFrom.empty()) refuse(c, "no file given");
    if (o.target.file.empty() && o.target.folder.empty()) refuse(c, "no output given (-o FILE or -d DIR)");
    if (!o.target.file.empty() && !o.target.folder.empty()) refuse(c, "-o FILE and -d DIR exclude each other");
    if (line.all && line.pageGiven) refuse(c, "--page and --all exclude each other");
    if (o.inputs.filesFrom == "-")
        for (const std::string &f : o.inputs.operands)
            if (f == "-") refuse(c, "standard input cannot be both an input and the list of inputs");
    std::error_code error;
    // The error_code form answers false for a path that cannot be examined, such as an output not
    // yet there, instead of throwing.
    if (!o.target.file.empty() && o.target.file != "-" && std::filesystem::is_directory(path_of(o.target.file), error))
        refuse(c, o.target.file + " is a directory: -o names a file; -d DIR writes into a folder");
    // "new/": the output would be named by its page numbers alone ("-p1").
    if (!o.target.file.empty() && path_of(o.target.file).filename().empty())
        refuse(c, o.target.file + " names a folder: -o names a file; -d DIR writes into a folder");
    if (o.merge && (o.target.file.empty() || o.target.file == "-"))
        refuse(c, "--merge writes one file: give it with -o FILE");
    if (!o.merge && !o.target.file.empty() && (o.inputs.operands.size() != 1 || !o.inputs.filesFrom.empty()))
        refuse(c, "-o FILE takes one input; -d DIR takes any number");
    // operands[0] exists here: the test above has refused a single-output line with any number of
    // operands but one. Merging skips both tests, as its inputs may come from a list alone.
    if (!o.merge && !o.target.file.empty() && std::filesystem::is_directory(path_of(o.inputs.operands[0]), error))
        refuse(c, o.inputs.operands[0] + " is a directory: convert it with -d DIR");
    if (!o.sidecar.empty() && o.target.file.empty())
        refuse(c, "--sidecar FILE holds the text of one output: give it with -o FILE");
    if (!o.sidecar.empty() && (o.sidecar == o.target.file || o.sidecar == "-"))
        refuse(c, "--sidecar names a file of its own, not the output or standard output");
    // Standard output carries the list of written files, or an image: the
    // manifest's lines would be mixed into either.
    if (o.report == "-") refuse(c, "--report names a file of its own, not standard output (which lists the outputs)");
    if (o.existing == Existing::Refuse && o.skipExisting) refuse(c, "--no-clobber and --skip-existing exclude each other");
}

int convert_command(const FaxApi &api, Args &args) {
    ConvertLine line;
    std::string option, operand;
    while (args.next(&option, &operand)) {
        if (option.empty()) {
            line.o.inputs.operands.push_back(operand);
            continue;
        }
        Taken t = take_option(args, "convert", option);
        if (t.option == Option::Help) return show_help("convert");
        set_convert_option(t, option, line);
    }
    check_convert_line(line);
    // Waits for the whole line, since the extension that may decide the format comes from -o,
    // which can stand anywhere on it.
    line.o.target.format = choose_format(line.formatName, line.o.target);
    if (line.o.merge && !format_holds_many_pages(line.o.target.format))
        refuse("convert", "--merge writes a TIFF or a PDF, which hold many pages");
    return run_convert(api, line.o);
}

int raw_command(const FaxApi &api, Args &args) {
    RawOptions o;
    bool pageGiven = false;
    std::string option, operand;
    while (args.next(&option, &operand)) {
        if (option.empty()) {
            if (!o.file.empty()) refuse("raw", "raw takes one file");
            o.file = operand;
            continue;
        }
        Taken t = take_option(args, "raw", option);
        long page = 0;
        if (t.option == Option::Help) return show_help("raw");
        if (t.option == Option::Output) o.out = t.value;
        if (t.option == Option::Page) {
            // The limit of 2^30 = 1,073,741,824 lies below INT_MAX, so the cast to int below loses
            // nothing.
            if (!parse_count(t.value, 1L << 30, &page)) refuse("raw", "--page wants a page number from 1");
            o.page = int(page);
            pageGiven = true;
        }
    }
    if (o.file.empty()) refuse("raw", "no file given");
    if (!pageGiven) refuse("raw", "no page given (--page N)");
    if (o.out.empty()) refuse("raw", "no output given (-o OUT)");
    return run_raw(api, o);
}

// Null means the reason is already on stderr, so callers just return kExitFailed; nothing is
// thrown as for a usage error.
const FaxApi *module_or_complain() {
    std::string why;
    const FaxApi *api = fax_api(&why);
    if (!api) std::fprintf(stderr, "faxread: %s\n", why.c_str());
    return api;
}

int run_command(const std::string &command, Args &args) {
    // help_text doubles as the list of known commands. It also answers the empty topic, with the
    // program's own help, so an empty command word needs its own test.
    if (!help_text(command) || command.empty()) refuse("", "unknown command " + command);
    const FaxApi *api = module_or_complain();
    if (!api) return kExitFailed;
    if (command == "info") return info_command(*api, args);
    if (command == "check") return check_command(*api, args);
    if (command == "convert") return convert_command(*api, args);
    // Reached by elimination: with info, check and convert handled, raw is what remains. A new
    // command that has a help text needs its own line above, or it would run as raw.
    return raw_command(*api, args);
}

}  // namespace

int run_cli(int argc, char **argv) {
    install_interrupt_cleanup();
    buffer_stdout();
    try {
        // Without this, argv[1] would be null and argv + 2 below would lie past argv + argc.
        if (argc < 2) refuse("", "no command given");
        std::string command = argv[1];
        // The empty command selects the program's own options. An ordinary command word finds
        // none, hence the test of own before each use.
        const OptionRow *own = find_option("", command);
        if (own && own->option == Option::Help) return show_help("");
        if (command == "help") {
            // "faxread help" alone leaves the topic empty and shows the general help; "faxread
            // help convert" shows convert's.
            std::string topic = argc > 2 ? argv[2] : "";
            if (!help_text(topic)) refuse("", "no help on " + topic);
            return show_help(topic);
        }
        if (own && own->option == Option::Version) {
            const FaxApi *api = module_or_complain();
            if (!api) return kExitFailed;
            std::printf("faxread %s\nmodule: %s\n", faxread_version(), api->get_ver());
            return kExitOk;
        }
        Args args(std::vector<std::string>(argv + 2, argv + argc));
        return run_command(command, args);
    } catch (const UsageError &e) {
        return show_usage_error(e);
    }
}
