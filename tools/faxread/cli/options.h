// faxread's options, described once: the command that takes each, its
// names, the value it takes and its lines in the command's help. Parsing
// and the help texts both read this table; a test holds faxread.1 to it.
#pragma once

#include <string>
#include <vector>

enum class Option {
    Help, Version, Json, Decoder, Verify, FilesFrom, Null, Glob, Jobs, Output, OutputDir, Format, Page, Pages, All,
    Square, NoPdfa, Ocr, OcrLang, Sidecar, RotatePages, RotateThreshold, Deskew, Merge, NoClobber, SkipExisting, Report,
    Strict, Quiet, Verbose, Toolkit, FaxOnly, Iglob, Follow,
};

struct OptionRow {
    const char *command;  // "info", "convert", "check", "raw"; "" for faxread's own
    Option option;
    const char *names;  // "-o, --output"
    const char *value;  // what it takes, as the help names it ("OUT"); null for none
    // Its lines in the command's help, '\n' between them; "" when the next
    // row's lines tell of it too, null when the help lists it nowhere.
    const char *help;
};

const std::vector<OptionRow> &option_table();
// The command's option called name ("--output", "-o"); null when it has none.
const OptionRow *find_option(const std::string &command, const std::string &name);
// Each of the row's names: "-o", "--output".
std::vector<std::string> option_names(const OptionRow &row);
// The command's options as its help lists them, a line each.
std::string option_help(const std::string &command);
