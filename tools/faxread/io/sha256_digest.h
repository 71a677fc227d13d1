// SHA-256 over bytes as they come: OpenSSL's EVP digests on Linux, the CNG
// (bcrypt) provider on Windows. For the manifest's file hashes and the PDF
// document ID alike.
#pragma once

#include <stddef.h>

#include <array>
#include <memory>
#include <string>

class Sha256Digest {
public:
    // FaxError when the system has no SHA-256.
    Sha256Digest();
    ~Sha256Digest();
    Sha256Digest(const Sha256Digest &) = delete;
    Sha256Digest &operator=(const Sha256Digest &) = delete;

    void update(const void *data, size_t n);
    // The digest of everything given; the object takes no more bytes after.
    std::array<unsigned char, 32> finish();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Bytes in lower-case hex.
std::string hex_of(const unsigned char *bytes, size_t n);
