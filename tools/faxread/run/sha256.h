// The SHA-256 of a file's bytes, in lower-case hex: OpenSSL's EVP digests on
// Linux, the CNG (bcrypt) provider on Windows.
#pragma once

#include <string>

// FaxError naming shown when the file cannot be read.
std::string sha256_of_file(const std::string &path, const std::string &shown);
