#include "run/sha256.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "io/errors.h"

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace {

class FileChunks {
public:
    FileChunks(const std::string &path, const std::string &shown) : f_(std::fopen(path.c_str(), "rb")), shown_(shown) {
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
        if (std::ferror(f_)) fail();
    }

private:
    [[noreturn]] void fail() { throw FaxError(shown_ + ": cannot read it back for its SHA-256: " + std::strerror(errno)); }
    std::FILE *f_;
    std::string shown_;
};

std::string hex(const unsigned char *digest, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[digest[i] >> 4];
        s += digits[digest[i] & 15];
    }
    return s;
}

#if defined(_WIN32)
struct AlgorithmCloser {
    void operator()(void *h) const { BCryptCloseAlgorithmProvider(h, 0); }
};
struct HashCloser {
    void operator()(void *h) const { BCryptDestroyHash(h); }
};
#else
struct ContextFreer {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
#endif

}  // namespace

std::string sha256_of_file(const std::string &path, const std::string &shown) {
    FileChunks file(path, shown);
    unsigned char digest[32];
#if defined(_WIN32)
    BCRYPT_ALG_HANDLE a = nullptr;
    BCRYPT_HASH_HANDLE h = nullptr;
    if (BCryptOpenAlgorithmProvider(&a, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
        throw FaxError(shown + ": no SHA-256 provider");
    std::unique_ptr<void, AlgorithmCloser> algorithm(a);
    if (BCryptCreateHash(a, &h, nullptr, 0, nullptr, 0, 0) != 0) throw FaxError(shown + ": no SHA-256 provider");
    std::unique_ptr<void, HashCloser> hash(h);
    file.each_chunk([&](unsigned char *data, size_t n) { BCryptHashData(h, data, ULONG(n), 0); });
    if (BCryptFinishHash(h, digest, sizeof digest, 0) != 0) throw FaxError(shown + ": SHA-256 failed");
#else
    std::unique_ptr<EVP_MD_CTX, ContextFreer> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw FaxError(shown + ": SHA-256 failed");
    file.each_chunk([&](unsigned char *data, size_t n) { EVP_DigestUpdate(context.get(), data, n); });
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length != sizeof digest)
        throw FaxError(shown + ": SHA-256 failed");
#endif
    return hex(digest, sizeof digest);
}
