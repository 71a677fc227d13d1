/*
 * Hashes a file in chunks, so its size does not decide the memory used: FileChunks opens and reads
 * it, and sha256_of_file() feeds each chunk to one digest and returns the sum as hex.
 */
#include "run/sha256.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/errors.h"
#include "io/sha256_digest.h"

namespace {

class FileChunks {
public:
    FileChunks(const std::string &path, const std::string &shown) : f_(std::fopen(path.c_str(), "rb")), shown_(shown) {
        // Throwing here means the destructor does not run, so fclose() gets no null pointer.
        if (!f_) fail();
    }
    ~FileChunks() { std::fclose(f_); }
    FileChunks(const FileChunks &) = delete;
    FileChunks &operator=(const FileChunks &) = delete;
    // Calls take(data, n) for each chunk of the file.
    template <typename F>
    void each_chunk(F take) {
        std::vector<unsigned char> buffer(1 << 16);
        for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), f_)) > 0;) take(buffer.data(), n);
        // fread() gives 0 both at the end and on an error; without this test a partly read file
        // would get a sum.
        if (std::ferror(f_)) fail();
    }

private:
    [[noreturn]] void fail() { throw FaxError(shown_ + ": cannot read it back for its SHA-256: " + std::strerror(errno)); }
    std::FILE *f_;
    std::string shown_;
};

}  // namespace

std::string sha256_of_file(const std::string &path, const std::string &shown) {
    FileChunks file(path, shown);
    try {
        Sha256Digest digest;
        file.each_chunk([&](unsigned char *data, size_t n) { digest.update(data, n); });
        std::array<unsigned char, 32> sum = digest.finish();
        return hex_of(sum.data(), sum.size());
    } catch (const FaxError &e) {
        throw FaxError(shown + ": " + e.what());
    }
}
