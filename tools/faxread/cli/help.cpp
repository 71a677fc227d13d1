#include "cli/help.h"

namespace {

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

const char kInfo[] =
    "faxread info FILE... [--json] [--decoder auto|module]\n"
    "  For each file ('-': standard input): whether it is a fax file (or what it\n"
    "  is instead), its page count and, per page, width, height, resolution and\n"
    "  unit, coding and which decoder takes it, compression, fill order, strips,\n"
    "  photometric interpretation and bits per pixel, as the module reports them,\n"
    "  then the page's Group 3 options and text tags (DocumentName,\n"
    "  ImageDescription, Make, Model, PageName, Software, DateTime, Artist,\n"
    "  HostComputer) as libtiff reads them.\n"
    "  --json                 one JSON object for scripts\n"
    "  --decoder module       say what happens when the module decodes every page\n"
    "Exit status 1 when a file is not a fax file or cannot be read.\n";

const char kConvert[] =
    "faxread convert FILE|DIR... -d DIR --format FMT [options]\n"
    "faxread convert FILE -o OUT [options]\n"
    "  Decodes pages into image files: FMT is png, pbm, bmp (one page a file),\n"
    "  tiff or pdf (all pages in one file, CCITT Group 4). TIFF output keeps each\n"
    "  page's text tags, with faxread as its Software.\n"
    "  -o, --output OUT       the output for one input ('-': standard output: one\n"
    "                         page, or a TIFF or PDF of all); the format follows\n"
    "                         OUT's extension unless --format says it\n"
    "  -d, --output-dir DIR   the folder (created if missing) for any number of\n"
    "                         inputs: each becomes its name with the format's\n"
    "                         extension; a directory's files keep their place in\n"
    "                         its tree, --files-from's as listed\n"
    "  --format FMT           png, pbm, bmp, tiff or pdf; an OUT extension that\n"
    "                         says otherwise is an error\n"
    "  --page N, --pages LIST pages to convert, from 1: 3, or 1,3-5 (default: all)\n"
    "  --all                  every page\n"
    "  --files-from LIST      inputs listed one a line in LIST ('-': standard input)\n"
    "  -0, --null             LIST's names end with NUL (find -print0)\n"
    "  --glob PATTERN         in directories, only files whose name matches\n"
    "  --square               repeat each row of a page whose rows stand further\n"
    "                         apart than its columns (normal fax resolution,\n"
    "                         204 x 98 dpi, becomes 204 x 196); the written\n"
    "                         resolution says so\n"
    "  --ocr                  recognise the text of every page (Tesseract): a PDF\n"
    "                         gets an invisible text layer over each page, where\n"
    "                         the words are; other formats get OUT's stem plus .txt\n"
    "                         beside them (UTF-8, a form feed between pages)\n"
    "  --ocr-lang LANG        the language data, +-joined (default eng; Debian's\n"
    "                         tesseract-ocr-LANG packages); implies --ocr\n"
    "  --decoder module       decode every page as Modified Huffman, as the module\n"
    "                         does (what the toolkit shows); default: auto\n"
    "  -j, --jobs N           files converted at once (default: one per core)\n"
    "  -n, --no-clobber       refuse to replace existing outputs\n"
    "  --skip-existing        leave files whose outputs all exist (to resume a run)\n"
    "  --report FILE          a manifest: one JSON object a line per input with its\n"
    "                         status, pages, outputs (path, pages, sha256),\n"
    "                         warnings and error\n"
    "  --strict               a warning (a cut file, lost pages) fails the run\n"
    "  -q, --quiet            only errors; -v, --verbose: skipped files and summary too\n"
    "  A file of several pages in a one-page format gives OUT's stem plus -pN\n"
    "  (N padded to the page count's width: -p01 ... -p12) per page.\n"
    "  Files in directories and lists are taken by their content: files of\n"
    "  another kind (a PDF, a TIFF, ...) are skipped; damaged fax files fail.\n"
    "  Outputs appear only complete (written under a temporary name, then\n"
    "  renamed, each as soon as it is), never replace an input of the run, a\n"
    "  directory, a link, a FIFO or a device; inputs that would share an\n"
    "  output both fail.\n"
    "  A file cut short converts as far as its data goes, the rest white, with a\n"
    "  warning. The written files are listed on stdout; with more than one input\n"
    "  a summary ends the run on stderr, and a progress bar shows there on a\n"
    "  terminal.\n";

const char kCheck[] =
    "faxread check FILE|DIR... [--verify] [--json] [options]\n"
    "  Audits fax files without writing images: per file, whether every page\n"
    "  decodes, strips that run past the end of the file, a page chain that\n"
    "  breaks or loops, and pages in codings the module does not decode.\n"
    "  Directories are walked; files of other kinds found there are skipped.\n"
    "  --verify               also compare, on every Modified Huffman page, the\n"
    "                         module's rows with libtiff's and name the rows that\n"
    "                         differ (from 1, top down)\n"
    "  --json                 one JSON object for scripts\n"
    "  --files-from LIST      inputs listed one a line in LIST ('-': standard input)\n"
    "  -0, --null             LIST's names end with NUL (find -print0)\n"
    "  --glob PATTERN         in directories, only files whose name matches\n"
    "  -j, --jobs N           files checked at once (default: the cores); the\n"
    "                         report keeps the order of the inputs\n"
    "Exit status 0 when every file is clean, else 1.\n";

const char kRaw[] =
    "faxread raw FILE --page N -o OUT\n"
    "  Writes page N's coded strips, exactly as the file stores them ('-' for\n"
    "  standard output). A file cut short is refused: its stored bytes are no\n"
    "  longer all there.\n";

}  // namespace

const char *help_text(const std::string &command) {
    if (command.empty()) return kOverview;
    if (command == "info") return kInfo;
    if (command == "convert") return kConvert;
    if (command == "raw") return kRaw;
    if (command == "check") return kCheck;
    return nullptr;
}
