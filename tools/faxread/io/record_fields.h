// Texts and numbers packed into one record, each text after its length,
// and taken out again in the order put: how spooled records and sorted
// scratch files hold a structure's fields.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <string>

#include "io/errors.h"

inline void put_field(std::string &record, const std::string &text) {
    uint32_t n = uint32_t(text.size());
    record.append(reinterpret_cast<const char *>(&n), sizeof n);
    record += text;
}

inline void put_field(std::string &record, uint64_t number) {
    record.append(reinterpret_cast<const char *>(&number), sizeof number);
}

// The fields of a record, in the order they were put. FaxError for one
// that runs past the record's end: a scratch file read back wrong.
class FieldReader {
public:
    explicit FieldReader(const std::string &record, size_t at = 0) : record_(record), at_(at) {}
    std::string text() {
        uint32_t n = 0;
        take(&n, sizeof n);
        check(n);
        std::string t = record_.substr(at_, n);
        at_ += n;
        return t;
    }
    uint64_t number() {
        uint64_t v = 0;
        take(&v, sizeof v);
        return v;
    }

private:
    void check(size_t n) const {
        if (n > record_.size() - at_) throw FaxError("a record of a temporary file is cut short");
    }
    void take(void *to, size_t n) {
        check(n);
        std::memcpy(to, record_.data() + at_, n);
        at_ += n;
    }

    const std::string &record_;
    size_t at_;
};
