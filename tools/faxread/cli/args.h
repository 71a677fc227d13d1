// The command line as faxread reads it: long options with their value after
// '=' or as the next word, short options with theirs attached (-j4) or next,
// "--" ending the options, "-" a word like any other (stdin or stdout).
#pragma once

#include <string>
#include <vector>

class Args {
public:
    explicit Args(std::vector<std::string> words) : words_(std::move(words)) {}

    // The next word; false at the end. An option's name goes to option with
    // its dashes (operand empty), anything else to operand.
    bool next(std::string *option, std::string *operand);
    // The value of the option just read: its attached text or the next word.
    bool value(std::string *out, std::string *error);
    // Whether the option just read had a value attached that it does not take.
    bool has_attached() const { return attached_; }

private:
    std::vector<std::string> words_;
    size_t pos_ = 0;
    bool endOfOptions_ = false;
    bool attached_ = false;
    std::string option_, attachedValue_;
};
