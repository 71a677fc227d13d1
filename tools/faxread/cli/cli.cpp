#include "cli/cli.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/help.h"
#include "commands/commands.h"
#include "file_names.h"
#include "output/temp_files.h"
#include "version.h"

namespace {

struct UsageError {
    std::string message;
    std::string command;
};

[[noreturn]] void refuse(const std::string &command, const std::string &message) { throw UsageError{message, command}; }

int show_usage_error(const UsageError &e) {
    std::string prefix = e.command.empty() ? "" : e.command + ": ";
    std::string help = e.command.empty() ? "faxread --help" : "faxread " + e.command + " --help";
    std::fprintf(stderr, "faxread: %s%s\nTry '%s'.\n", prefix.c_str(), e.message.c_str(), help.c_str());
    return kExitUsage;
}

int show_help(const std::string &command) {
    std::fputs(help_text(command), stdout);
    return kExitOk;
}

// An option's value, or a usage error naming it.
std::string value_of(Args &args, const std::string &command) {
    std::string value, error;
    if (!args.value(&value, &error)) refuse(command, error);
    return value;
}

void no_value(Args &args, const std::string &command, const std::string &option) {
    if (args.has_attached()) refuse(command, option + " takes no value");
}

bool take_decoder(Args &args, const std::string &command, const std::string &option, SourceOptions *source) {
    if (option != "--decoder") return false;
    std::string v = value_of(args, command);
    if (v != "auto" && v != "module") refuse(command, "--decoder is auto or module, not " + v);
    source->moduleOnly = v == "module";
    return true;
}

// --files-from, -0 and --glob, for the commands that take directories and lists.
bool take_input_option(Args &args, const std::string &command, const std::string &option, InputOptions *inputs) {
    if (option == "--files-from") inputs->filesFrom = value_of(args, command);
    else if (option == "-0" || option == "--null") no_value(args, command, option), inputs->nulSeparated = true;
    else if (option == "--glob") inputs->glob = value_of(args, command);
    else return false;
    return true;
}

bool take_jobs(Args &args, const std::string &command, const std::string &option, unsigned *jobs) {
    if (option != "-j" && option != "--jobs") return false;
    long n = 0;
    if (!parse_count(value_of(args, command), 4096, &n)) refuse(command, "-j wants a number of workers from 1");
    *jobs = unsigned(n);
    return true;
}

int info_command(const FaxApi &api, Args &args) {
    InfoOptions o;
    std::string option, operand;
    while (args.next(&option, &operand)) {
        if (option.empty()) o.files.push_back(operand);
        else if (option == "--help" || option == "-h") return show_help("info");
        else if (option == "--json") no_value(args, "info", option), o.json = true;
        else if (!take_decoder(args, "info", option, &o.source)) refuse("info", "unknown option " + option);
    }
    if (o.files.empty()) refuse("info", "no file given");
    return run_info(api, o);
}

int check_command(const FaxApi &api, Args &args) {
    CheckOptions o;
    std::string option, operand;
    while (args.next(&option, &operand)) {
        if (option.empty()) o.inputs.operands.push_back(operand);
        else if (option == "--help" || option == "-h") return show_help("check");
        else if (option == "--json") no_value(args, "check", option), o.json = true;
        else if (option == "--verify") no_value(args, "check", option), o.verify = true;
        else if (!take_input_option(args, "check", option, &o.inputs) && !take_jobs(args, "check", option, &o.jobs))
            refuse("check", "unknown option " + option);
    }
    if (o.inputs.operands.empty() && o.inputs.filesFrom.empty()) refuse("check", "no file given");
    return run_check(api, o);
}

// The format: --format, else OUT's extension; both, and they must agree.
Format choose_format(const std::string &given, const OutputTarget &t) {
    Format fromName{}, fromExtension{};
    bool named = !given.empty(), extended = false;
    if (named && !format_from_name(given, &fromName))
        refuse("convert", "unknown format " + given + " (png, pbm, bmp, tiff or pdf)");
    std::string ext;
    if (!t.file.empty() && t.file != "-") {
        ext = name_of(path_of(t.file).extension());
        extended = format_from_name(ext, &fromExtension);
    }
    if (named && extended && fromName != fromExtension)
        refuse("convert", "--format " + given + " contradicts the extension of " + t.file);
    if (named) return fromName;
    if (extended) return fromExtension;
    if (!t.folder.empty()) refuse("convert", "-d DIR needs --format (png, pbm, bmp, tiff or pdf)");
    if (t.file == "-") refuse("convert", "standard output needs --format (png, pbm, bmp, tiff or pdf)");
    refuse("convert", "cannot tell the format from '" + t.file +
                          "': give --format or an extension .png, .pbm, .bmp, .tiff or .pdf");
}

struct ConvertLine {
    ConvertOptions o;
    std::string formatName;
    bool all = false, pageGiven = false;
};

// False when the option is not one of convert's.
bool take_convert_option(Args &args, const std::string &option, ConvertLine &line) {
    ConvertOptions &o = line.o;
    const char *c = "convert";
    std::string error;
    if (option == "-o" || option == "--output") o.target.file = value_of(args, c);
    else if (option == "-d" || option == "--output-dir") o.target.folder = o.inputs.outputFolder = value_of(args, c);
    else if (option == "--format") line.formatName = value_of(args, c);
    else if (option == "--page" || option == "--pages") {
        if (line.pageGiven) refuse(c, "give --page or --pages once");
        line.pageGiven = true;
        std::string list = value_of(args, c);
        if (option == "--page" && list.find_first_of(",-") != std::string::npos)
            refuse(c, "--page takes one page number from 1; --pages takes a list");
        if (!o.pages.parse(list, &error)) refuse(c, error);
    } else if (option == "--all") no_value(args, c, option), line.all = true;
    else if (take_input_option(args, c, option, &o.inputs)) return true;
    else if (option == "--square") no_value(args, c, option), o.square = true;
    else if (option == "--ocr") no_value(args, c, option), o.ocr = true;
    else if (option == "--ocr-lang") o.ocrLanguages = value_of(args, c), o.ocr = true;
    else if (take_jobs(args, c, option, &o.jobs)) return true;
    else if (option == "-n" || option == "--no-clobber") no_value(args, c, option), o.existing = Existing::Refuse;
    else if (option == "--skip-existing") no_value(args, c, option), o.skipExisting = true;
    else if (option == "--report") o.report = value_of(args, c);
    else if (option == "--strict") no_value(args, c, option), o.strict = true;
    else if (option == "-q" || option == "--quiet") no_value(args, c, option), o.verbosity = Verbosity::Quiet;
    else if (option == "-v" || option == "--verbose") no_value(args, c, option), o.verbosity = Verbosity::Verbose;
    else return take_decoder(args, c, option, &o.source);
    return true;
}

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
    if (!o.target.file.empty() && o.target.file != "-" && std::filesystem::is_directory(path_of(o.target.file), error))
        refuse(c, o.target.file + " is a directory: -o names a file; -d DIR writes into a folder");
    if (!o.target.file.empty() && (o.inputs.operands.size() != 1 || !o.inputs.filesFrom.empty()))
        refuse(c, "-o FILE takes one input; -d DIR takes any number");
    if (!o.target.file.empty() && std::filesystem::is_directory(path_of(o.inputs.operands[0]), error))
        refuse(c, o.inputs.operands[0] + " is a directory: convert it with -d DIR");
    if (o.existing == Existing::Refuse && o.skipExisting) refuse(c, "--no-clobber and --skip-existing exclude each other");
}

int convert_command(const FaxApi &api, Args &args) {
    ConvertLine line;
    std::string option, operand;
    while (args.next(&option, &operand)) {
        if (option.empty()) line.o.inputs.operands.push_back(operand);
        else if (option == "--help" || option == "-h") return show_help("convert");
        else if (!take_convert_option(args, option, line)) refuse("convert", "unknown option " + option);
    }
    check_convert_line(line);
    line.o.target.format = choose_format(line.formatName, line.o.target);
    if (!line.o.target.folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(path_of(line.o.target.folder), error);
        if (error || !std::filesystem::is_directory(path_of(line.o.target.folder))) {
            std::fprintf(stderr, "faxread: %s: cannot create the output folder: %s\n", line.o.target.folder.c_str(),
                         error ? error.message().c_str() : "a file of that name exists");
            return kExitFailed;
        }
    }
    return run_convert(api, line.o);
}

int raw_command(const FaxApi &api, Args &args) {
    RawOptions o;
    bool pageGiven = false;
    std::string option, operand;
    while (args.next(&option, &operand)) {
        long page = 0;
        if (option.empty() && o.file.empty()) o.file = operand;
        else if (option.empty()) refuse("raw", "raw takes one file");
        else if (option == "--help" || option == "-h") return show_help("raw");
        else if (option == "-o" || option == "--output") o.out = value_of(args, "raw");
        else if (option == "--page") {
            if (!parse_count(value_of(args, "raw"), 1L << 30, &page)) refuse("raw", "--page wants a page number from 1");
            o.page = int(page);
            pageGiven = true;
        } else {
            refuse("raw", "unknown option " + option);
        }
    }
    if (o.file.empty()) refuse("raw", "no file given");
    if (!pageGiven) refuse("raw", "no page given (--page N)");
    if (o.out.empty()) refuse("raw", "no output given (-o OUT)");
    return run_raw(api, o);
}

const FaxApi *module_or_complain() {
    std::string why;
    const FaxApi *api = fax_api(&why);
    if (!api) std::fprintf(stderr, "faxread: %s\n", why.c_str());
    return api;
}

int run_command(const std::string &command, Args &args) {
    if (!help_text(command) || command.empty()) refuse("", "unknown command " + command);
    const FaxApi *api = module_or_complain();
    if (!api) return kExitFailed;
    if (command == "info") return info_command(*api, args);
    if (command == "check") return check_command(*api, args);
    if (command == "convert") return convert_command(*api, args);
    return raw_command(*api, args);
}

}  // namespace

int run_cli(int argc, char **argv) {
    install_interrupt_cleanup();
    try {
        if (argc < 2) refuse("", "no command given");
        std::string command = argv[1];
        if (command == "--help" || command == "-h") return show_help("");
        if (command == "help") {
            std::string topic = argc > 2 ? argv[2] : "";
            if (!help_text(topic)) refuse("", "no help on " + topic);
            return show_help(topic);
        }
        if (command == "--version") {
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
