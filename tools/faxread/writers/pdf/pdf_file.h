// A PDF written as its objects come: stream objects go to the file at
// once, the other objects gather in object streams of a hundred, and only
// each object's place is kept for the cross-reference stream at the end.
// The document ID is a digest of the bytes before it: the same objects
// give the same file.
#pragma once

#include <stdint.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class PdfFile {
public:
    // shown: the output's name for messages.
    PdfFile(std::FILE *file, std::string shown);
    ~PdfFile();
    PdfFile(const PdfFile &) = delete;
    PdfFile &operator=(const PdfFile &) = delete;

    // A new object number, for an object written later.
    uint32_t reserve();
    // An object that is no stream, its body as PDF writes it.
    void object(uint32_t number, const std::string &body);
    // A stream object: dictionary entries (no Length), its data as stored;
    // compress: deflated here, with /Filter /FlateDecode.
    void stream(uint32_t number, const std::string &entries, const std::string &data, bool compress);
    // A stream whose data comes in pieces, its Length an object of its own.
    void begin_stream(uint32_t number, const std::string &entries);
    void stream_bytes(const void *data, size_t n);
    void end_stream();
    // The last object streams and the cross-reference stream with the
    // trailer's entries (root and info objects, the ID from the digest);
    // then the file is flushed. FaxError when a write fails.
    void finish(uint32_t root, uint32_t info);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// A PDF string: literal for printable ASCII, else UTF-16BE with its mark, in hex.
std::string pdf_text(const std::string &utf8);
// A number as PDF writes it: up to six decimals, no trailing zeros.
std::string pdf_number(double v);
