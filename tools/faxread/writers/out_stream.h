// A binary output stream closed at scope end; close() reports write errors.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "page_reader.h"

// Owns one file opened for binary writing, which empties a file already there. The constructor
// throws FaxError if the open fails, and the destructor closes what close() has not, dropping any
// error.
class OutStream {
public:
    explicit OutStream(std::string path) : path_(std::move(path)), f_(std::fopen(path_.c_str(), "wb")) {
        if (!f_) throw FaxError(path_ + ": cannot create: " + std::strerror(errno));
    }
    ~OutStream() {
        if (f_) std::fclose(f_);
    }
    OutStream(const OutStream &) = delete;
    OutStream &operator=(const OutStream &) = delete;

    std::FILE *get() const { return f_; }
    void write(const void *data, size_t n) {
        if (n && std::fwrite(data, 1, n, f_) != n) throw FaxError(path_ + ": write failed: " + std::strerror(errno));
    }
    void close() {
        std::FILE *f = f_;
        // Cleared before fclose, so the destructor does not close the same FILE again when the
        // throw below unwinds.
        f_ = nullptr;
        if (std::fclose(f) != 0) throw FaxError(path_ + ": write failed: " + std::strerror(errno));
    }

private:
    std::string path_;
    std::FILE *f_;
};
