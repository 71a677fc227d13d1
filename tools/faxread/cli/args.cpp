/*
 * Hands out the command line word by word. next() holds back a value written onto an option until
 * value() takes it; without one, value() consumes the following word, even one starting with a
 * dash.
 */
#include "cli/args.h"

bool Args::next(std::string *option, std::string *operand) {
    option->clear();
    operand->clear();
    attached_ = false;
    if (pos_ >= words_.size()) return false;
    const std::string &w = words_[pos_++];
    if (endOfOptions_ || w.size() < 2 || w[0] != '-') {
        *operand = w;
        return true;
    }
    if (w == "--") {
        // The flag lasts to the end of the line: in "-- -x" the word "-x" comes back as an
        // operand.
        endOfOptions_ = true;
        return next(option, operand);
    }
    if (w[1] == '-') {
        size_t equals = w.find('=');
        *option = w.substr(0, equals);
        if (equals != std::string::npos) {
            attached_ = true;
            attachedValue_ = w.substr(equals + 1);
        }
    } else {
        *option = w.substr(0, 2);
        if (w.size() > 2) {
            attached_ = true;
            attachedValue_ = w.substr(2);
        }
    }
    option_ = *option;
    return true;
}

bool Args::value(std::string *out, std::string *error) {
    if (attached_) {
        *out = attachedValue_;
        attached_ = false;
        return true;
    }
    if (pos_ >= words_.size()) {
        *error = option_ + " needs a value";
        return false;
    }
    *out = words_[pos_++];
    return true;
}
