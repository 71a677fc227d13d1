/*
 * Builds the help text for each command and hands it out as a plain C string. The info, convert
 * and check texts are a fixed head, the option lines that option_help makes from the option table,
 * and a fixed tail, joined on the first call to help_text and kept from then on. The general text
 * and the one for raw are constants written out in full, so a change to the option table does not
 * reach them.
 */
#include "cli/help.h"

#include "cli/options.h"

namespace {

// Written wholly by hand: the table's rows for faxread's own options have null help, so
// option_help("") would give nothing. A new command or global option has to be added to this text
// as well.
const char kOverview[] =
    "faxread: shows and converts fax files through the fax reader module.\n"
    "\n"
    "Usage:\n"
    "  faxread info FILE...              pages, sizes, resolution and coding of each file\n"
    "  faxread convert FILE|DIR... -d DIR   every page into PNG, PBM, BMP, TIFF or PDF\n"
    "  faxread convert FILE -o OUT       one file's pages into OUT\n"
    "  faxread check FILE|DIR...         an audit of each file, no image written\n"
    "  faxread raw FILE --page N -o OUT  a page's coded strips as the file stores them\n"
    "  faxread help COMMAND              (or COMMAND --help) the command's options\n"
    "  faxread --version                 faxread's version and the module's version text\n"
    "\n"
    "Modified Huffman pages (Group 3 1-D) are decoded by the module, as the\n"
    "toolkit decodes them; pages in other codings (Group 3 2-D, Group 4, CCITT\n"
    "RLE, LZW, PackBits, none) by libtiff.\n"
    "Options take their value as the next word or after '=' (--format=png);\n"
    "'--' ends the options; '-' is standard input or output.\n"
    "Exit status: 0 when every file went well, 1 when any failed, 2 for a bad\n"
    "command line, 130 when interrupted.\n";

// Heads, option lines and tails are joined with nothing between them, so each piece must end in
// '\n'. Without it here, the first option, --json, would run on from the HostComputer line.
const char kInfoHead[] =
    "faxread info FILE... [--json] [--decoder auto|module]\n"
    "  For each file ('-': standard input): whether it is a fax file (or what it\n"
    "  is instead), its page count and, per page, width, height, resolution and\n"
    "  unit, coding and which decoder takes it, compression, fill order, strips,\n"
    "  photometric interpretation and bits per pixel, as the module reports them,\n"
    "  then the page's Group 3 options and text tags (DocumentName,\n"
    "  ImageDescription, Make, Model, PageName, Software, DateTime, Artist,\n"
    "  HostComputer) as libtiff reads them.\n";

const char kInfoTail[] =
    "Exit status 1 when a file is not a fax file or cannot be read.\n";

const char kConvertHead[] =
    "faxread convert FILE|DIR... -d DIR [--format FMT] [options]\n"
    "faxread convert FILE -o OUT [options]\n"
    "  Decodes pages into image files: FMT is png, pbm, bmp (one page a file),\n"
    "  tiff or pdf (all pages in one file, CCITT Group 4). TIFF output keeps each\n"
    "  page's text tags, with faxread as its Software.\n";

// Printed straight after the last option's lines, hence the two-space indent that carries on their
// layout. It holds the rules that concern the whole command rather than one option. As an example
// of the naming: twelve pages with -o fax.png give fax-p01.png to fax-p12.png, while one page
// asked for gives fax.png.
const char kConvertTail[] =
    "  A file of several pages in a one-page format gives OUT's stem plus -pN\n"
    "  (N padded to the page count's width: -p01 ... -p12) per page; one page\n"
    "  asked for is written as OUT itself.\n"
    "  Files in directories and lists are taken by their content: fax files\n"
    "  and bilevel TIFF files (read through libtiff); files of another kind\n"
    "  (a PDF, a PNG, ...) are skipped; damaged fax files fail.\n"
    "  Outputs appear only complete (written under a temporary name, then\n"
    "  renamed, each as soon as it is), never replace an input of the run, its\n"
    "  manifest, a directory, a link, a FIFO or a device; inputs that would\n"
    "  share an output both fail (a skipped file of another kind shares none).\n"
    "  A file cut short converts as far as its data goes, the rest white, with a\n"
    "  warning. The written files are listed on stdout; with more than one input\n"
    "  a summary ends the run on stderr, and a progress bar shows there on a\n"
    "  terminal.\n";

const char kCheckHead[] =
    "faxread check FILE|DIR... [--verify] [--toolkit] [--json] [options]\n"
    "  Audits fax files without writing images. Problems: a page that does not\n"
    "  decode or not cleanly, strips that run past the end of the file, a page\n"
    "  chain that breaks or loops. Notes, a line per file: pages faxread\n"
    "  converts that the toolkit cannot show (codings only libtiff decodes).\n"
    "  Directories are walked; files of other kinds found there are skipped.\n";

const char kCheckTail[] =
    "Exit status 0 when no file has a problem, else 1.\n";

// Complete in itself, with no option lines added: the raw rows of the table all have null help. An
// option added to raw shows up in its help only when it is written here.
const char kRaw[] =
    "faxread raw FILE --page N -o OUT\n"
    "  Writes page N's coded strips, exactly as the file stores them ('-' for\n"
    "  standard output). A file cut short is refused: its stored bytes are no\n"
    "  longer all there. OUT never replaces the input, a directory, a link, a\n"
    "  FIFO or a device.\n";

}  // namespace

// The caller must test for null before printing. The pointers stay valid until the program exits,
// since they point into string constants or into static strings that never change, so nobody frees
// them.
const char *help_text(const std::string &command) {
    // Local statics are built once, on the first call for whatever command, not at program start.
    // That matters because option_help reads a table which another source file fills during
    // start-up; joining these strings at namespace scope could run before the table exists.
    static const std::string info = kInfoHead + option_help("info") + kInfoTail;
    static const std::string convert = kConvertHead + option_help("convert") + kConvertTail;
    static const std::string check = kCheckHead + option_help("check") + kCheckTail;
    if (command.empty()) return kOverview;
    if (command == "info") return info.c_str();
    if (command == "convert") return convert.c_str();
    if (command == "raw") return kRaw;
    if (command == "check") return check.c_str();
    return nullptr;
}
