/*
 * Hashes data piece by piece through the platform's own library, whose handles stay hidden in
 * Parts. The constructor starts the hash, update() feeds it in order as often as needed, and
 * finish() ends it once and returns the 32 bytes.
 */
#include "io/sha256_digest.h"

#include "io/errors.h"

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

#if defined(_WIN32)
struct Sha256Digest::Parts {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // Runs even when the constructor throws halfway, as parts_ is already built by then; hence the
    // null tests. The hash goes before the provider it was made from.
    ~Parts() {
        if (hash) BCryptDestroyHash(hash);
        if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha256Digest::Sha256Digest() : parts_(std::make_unique<Parts>()) {
    if (BCryptOpenAlgorithmProvider(&parts_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0 ||
        BCryptCreateHash(parts_->algorithm, &parts_->hash, nullptr, 0, nullptr, 0, 0) != 0)
        throw FaxError("no SHA-256 provider");
}

void Sha256Digest::update(const void *data, size_t n) {
    BCryptHashData(parts_->hash, static_cast<PUCHAR>(const_cast<void *>(data)), ULONG(n), 0);
}

std::array<unsigned char, 32> Sha256Digest::finish() {
    std::array<unsigned char, 32> digest{};
    if (BCryptFinishHash(parts_->hash, digest.data(), ULONG(digest.size()), 0) != 0) throw FaxError("SHA-256 failed");
    return digest;
}
#else
struct Sha256Digest::Parts {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    ~Parts() { EVP_MD_CTX_free(context); }
};

Sha256Digest::Sha256Digest() : parts_(std::make_unique<Parts>()) {
    if (!parts_->context || EVP_DigestInit_ex(parts_->context, EVP_sha256(), nullptr) != 1)
        throw FaxError("no SHA-256 provider");
}

void Sha256Digest::update(const void *data, size_t n) { EVP_DigestUpdate(parts_->context, data, n); }

std::array<unsigned char, 32> Sha256Digest::finish() {
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(parts_->context, digest.data(), &length) != 1 || length != digest.size())
        throw FaxError("SHA-256 failed");
    return digest;
}
#endif

// Defined here because unique_ptr can delete Parts only where the type is complete, which it is
// not in the header.
Sha256Digest::~Sha256Digest() = default;

std::string hex_of(const unsigned char *bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        // High half first, always two digits: 0x0a gives "0a".
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}
