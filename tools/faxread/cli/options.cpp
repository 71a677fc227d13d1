/*
 * Keeps the table of options that the parser looks names up in and that the help lines are made
 * from. A lookup goes by command first and then by name, so the same name can carry different help
 * under different commands. option_names splits a row's names for the lookup, while option_help
 * uses them unsplit, as the label in front of the description. The table is constant once built,
 * so references and pointers into it last as long as the program.
 */
#include "cli/options.h"

#include <sstream>

namespace {

// The column the help lines start at, after "  " and the names.
constexpr size_t kNamesWidth = 22;

// Row order is the order of the help lines, and it matters most for a row whose help is "": its
// names are held back and printed with the next described row of the same command, so --page must
// stand directly before --pages. Such a row needs a described one after it, or its names never
// show. Null help is different: the option is still found by find_option but is left out of the
// list, as --verbose is, whose meaning is told in the --quiet line. Each command needs its own
// --help row, since a lookup does not fall back to the rows of "".
const std::vector<OptionRow> kOptions = {
    {"", Option::Help, "-h, --help", nullptr, nullptr},
    {"", Option::Version, "--version", nullptr, nullptr},

    {"info", Option::Json, "--json", nullptr, "one JSON object for scripts"},
    {"info", Option::Decoder, "--decoder", "module", "say what happens when the module decodes every page"},
    {"info", Option::FaxOnly, "--fax-only", nullptr,
     "a bilevel TIFF file is not read (by default libtiff\n"
     "reads it, and it is named a TIFF file)"},
    {"info", Option::Help, "-h, --help", nullptr, nullptr},

    {"convert", Option::Output, "-o, --output", "OUT",
     "the output for one input ('-': standard output: one\n"
     "page, or a TIFF or PDF of all); the format follows\n"
     "OUT's extension unless --format says it"},
    {"convert", Option::OutputDir, "-d, --output-dir", "DIR",
     "the folder (created if missing) for any number of\n"
     "inputs: each becomes its name with the format's\n"
     "extension; a directory's files keep their place in\n"
     "its tree, --files-from's as listed"},
    {"convert", Option::Format, "--format", "FMT",
     "png, pbm, bmp, tiff or pdf (with -d: pdf unless\n"
     "told); an OUT extension that says otherwise is an\n"
     "error"},
    {"convert", Option::Page, "--page", "N", ""},
    {"convert", Option::Pages, "--pages", "LIST", "pages to convert, from 1: 3, or 1,3-5 (default: all)"},
    {"convert", Option::All, "--all", nullptr, "every page"},
    {"convert", Option::FilesFrom, "--files-from", "LIST", "inputs listed one a line in LIST ('-': standard input)"},
    {"convert", Option::Null, "-0, --null", nullptr, "LIST's names end with NUL (find -print0)"},
    {"convert", Option::Glob, "--glob", "PATTERN", "in directories, only files whose name matches"},
    {"convert", Option::Iglob, "--iglob", "PATTERN", "the same in any case (*.fax takes .FAX)"},
    {"convert", Option::Follow, "--follow", nullptr,
     "walk links to folders too, each folder once (by\n"
     "default they are skipped, named with -v)"},
    {"convert", Option::NoPdfa, "--no-pdfa", nullptr, "plain PDF rather than PDF/A-2b, pdf's default"},
    {"convert", Option::Square, "--square", nullptr,
     "repeat each row of a page whose rows stand further\n"
     "apart than its columns (normal fax resolution,\n"
     "204 x 98 dpi, becomes 204 x 196); the written\n"
     "resolution says so"},
    {"convert", Option::Ocr, "--ocr", nullptr,
     "recognise the text of every page (Tesseract): a PDF\n"
     "gets an invisible text layer over each page, where\n"
     "the words are; other formats get OUT's stem plus .txt\n"
     "beside them (UTF-8, a form feed between pages)"},
    {"convert", Option::OcrLang, "--ocr-lang", "LANG",
     "the language data, +-joined (default eng; Debian's\n"
     "tesseract-ocr-LANG packages); implies --ocr"},
    {"convert", Option::Sidecar, "--sidecar", "FILE",
     "the recognised text into FILE (UTF-8, a form feed\n"
     "between pages) instead of beside OUT; implies --ocr"},
    {"convert", Option::RotatePages, "--rotate-pages", nullptr,
     "pages that stand sideways or upside down (Tesseract's\n"
     "orientation detection, tesseract-ocr-osd) turned\n"
     "upright: a PDF page by its /Rotate, its pixels as\n"
     "they are; other formats get the pixels turned"},
    {"convert", Option::RotateThreshold, "--rotate-pages-threshold", "N",
     "the least confidence that turns a page (default 4;\n"
     "implies --rotate-pages)"},
    {"convert", Option::Deskew, "--deskew", nullptr,
     "straighten pages turned by a few degrees\n"
     "(leptonica); their pixels change"},
    {"convert", Option::Merge, "--merge", nullptr,
     "every input, in the order given, into the one TIFF\n"
     "or PDF of -o OUT (a PDF outline entry for each)"},
    {"convert", Option::Decoder, "--decoder", "module",
     "decode every page as Modified Huffman, as the module\n"
     "does (what the toolkit shows), with a warning on\n"
     "pages of other codings; default: auto"},
    {"convert", Option::FaxOnly, "--fax-only", nullptr,
     "TIFF files are of another kind too (by default\n"
     "bilevel ones are read through libtiff)"},
    {"convert", Option::Jobs, "-j, --jobs", "N", "files converted at once (default: one per core)"},
    {"convert", Option::NoClobber, "-n, --no-clobber", nullptr, "refuse to replace existing outputs"},
    {"convert", Option::SkipExisting, "--skip-existing", nullptr, "leave files whose outputs all exist (to resume a run)"},
    {"convert", Option::Report, "--report", "FILE",
     "a manifest: one JSON object a line per input with its\n"
     "status, pages, outputs (path, pages, sha256),\n"
     "warnings and error; with --rotate-pages and\n"
     "--deskew, what each page showed and what was done"},
    {"convert", Option::Strict, "--strict", nullptr, "a warning (a cut file, lost pages) fails the run"},
    {"convert", Option::Quiet, "-q, --quiet", nullptr, "only errors; -v, --verbose: skipped files and summary too"},
    {"convert", Option::Verbose, "-v, --verbose", nullptr, nullptr},
    {"convert", Option::Help, "-h, --help", nullptr, nullptr},

    {"check", Option::Verify, "--verify", nullptr,
     "also compare, on every Modified Huffman page, the\n"
     "module's rows with libtiff's and name the rows that\n"
     "differ (from 1, top down)"},
    {"check", Option::Toolkit, "--toolkit", nullptr,
     "an audit of what the toolkit can show: pages it\n"
     "cannot are problems, not notes"},
    {"check", Option::FaxOnly, "--fax-only", nullptr,
     "bilevel TIFF files are skipped as of another kind\n"
     "(by default they are audited, with a note)"},
    {"check", Option::Json, "--json", nullptr, "one JSON object for scripts"},
    {"check", Option::FilesFrom, "--files-from", "LIST", "inputs listed one a line in LIST ('-': standard input)"},
    {"check", Option::Null, "-0, --null", nullptr, "LIST's names end with NUL (find -print0)"},
    {"check", Option::Glob, "--glob", "PATTERN", "in directories, only files whose name matches"},
    {"check", Option::Iglob, "--iglob", "PATTERN", "the same in any case (*.fax takes .FAX)"},
    {"check", Option::Follow, "--follow", nullptr, "walk links to folders too, each folder once"},
    {"check", Option::Jobs, "-j, --jobs", "N",
     "files checked at once (default: the cores); the\n"
     "report keeps the order of the inputs"},
    {"check", Option::Help, "-h, --help", nullptr, nullptr},

    {"raw", Option::Output, "-o, --output", "OUT", nullptr},
    {"raw", Option::Page, "--page", "N", nullptr},
    {"raw", Option::Help, "-h, --help", nullptr, nullptr},
};

// The value is named once, after the last name: "-o, --output" with "OUT" becomes "-o, --output
// OUT". A row without a value gives its names alone.
std::string label(const OptionRow &row) { return std::string(row.names) + (row.value ? std::string(" ") + row.value : ""); }

}  // namespace

// The table is filled during program start-up, so it should not be read from the initialiser of a
// global in another source file, which may run earlier.
const std::vector<OptionRow> &option_table() { return kOptions; }

// Names are separated by a comma, with optional blanks after it. No name may be empty or blank
// between commas, because the search for its first character would then find nothing and substr
// would throw std::out_of_range.
std::vector<std::string> option_names(const OptionRow &row) {
    std::vector<std::string> names;
    std::istringstream words(row.names);
    // "-o, --output" is cut at the comma into "-o" and " --output"; skipping the leading blank of
    // the second piece makes it comparable with what the user typed.
    for (std::string name; std::getline(words, name, ',');) names.push_back(name.substr(name.find_first_not_of(' ')));
    return names;
}

// Matches the whole name, dashes included, so an abbreviation such as "--out" or a word with its
// value attached such as "--format=png" is not found; the name has to be separated from the value
// beforehand. Command "" finds just faxread's own options, and "--json" is found for info and
// check but not for convert. The pointer leads into the table and must not be freed.
const OptionRow *find_option(const std::string &command, const std::string &name) {
    for (const OptionRow &row : kOptions)
        if (row.command == command)
            for (const std::string &n : option_names(row))
                if (n == name) return &row;
    return nullptr;
}

// Walks the table once and gathers labels in names until a row with a description comes, then
// writes them all in front of it. A command with no described rows, such as raw, gives an empty
// string.
std::string option_help(const std::string &command) {
    std::string out, names;
    for (const OptionRow &row : kOptions) {
        // The null test has to come before the row's help is dereferenced below. Skipping here
        // leaves names untouched, so labels already waiting survive a hidden row.
        if (row.command != command || !row.help) continue;
        names += (names.empty() ? "" : ", ") + label(row);
        // An empty description keeps the label waiting: "--page N" is held, then "--pages LIST" is
        // added, and both are printed as "--page N, --pages LIST".
        if (!*row.help) continue;
        std::istringstream lines(row.help);
        std::string line;
        std::getline(lines, line);
        // Descriptions start after 2 + 22 + 1 = 25 characters. "-o, --output OUT" is 16 long and
        // gets 6 blanks plus the separating one. "--rotate-pages-threshold N" is 26 long, so it
        // gets no padding and its first line starts 4 columns further right, with the following
        // lines back at 25. The size test is needed because the subtraction is unsigned: 22 - 26
        // would wrap to a huge count and the string could not be built.
        out += "  " + names + std::string(names.size() < kNamesWidth ? kNamesWidth - names.size() : 0, ' ') + " " + line + "\n";
        while (std::getline(lines, line)) out += std::string(2 + kNamesWidth + 1, ' ') + line + "\n";
        // Starts the next entry afresh; otherwise each label would be repeated in front of all
        // later descriptions.
        names.clear();
    }
    // Every line ends in '\n', so a fixed tail can follow directly. Labels still waiting at this
    // point are dropped.
    return out;
}
