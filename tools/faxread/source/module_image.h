// One fax file through the module's entry points: its pages' facts, their
// rows as the module decodes them (Modified Huffman, whatever the tags say)
// and their coded strips. The image handle lives as long as the object.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "Fax/Fax.h"
#include "io/module_loader.h"
#include "source/page.h"
#include "source/page_rows.h"

class ModuleImage {
public:
    // Opens the file and creates the image; FaxError with the module's
    // message when it cannot. shown names the file in messages.
    ModuleImage(const FaxApi &api, std::string path, std::string shown);
    ~ModuleImage();
    ModuleImage(const ModuleImage &) = delete;
    ModuleImage &operator=(const ModuleImage &) = delete;

    uint32_t page_count() const { return pageCount_; }
    uint64_t file_size() const { return fileSize_; }
    // Makes the page (from 0) current, walking the chain only when it changes.
    const PageFacts &select(uint32_t page);
    // The current page's strips (from 0) whose data runs past the end of the file.
    std::vector<uint32_t> strips_past_end() const;
    // The current page's rows as they are decoded, a band a call; the page
    // stays current until they are read. progress lives as long as they do.
    PageRows rows(uint32_t index, const PageFacts &facts, PageMetadata metadata, ProgressInfo *progress);
    // The current page's coded strips, exactly as stored.
    std::vector<uint8_t> raw_strips();
    const std::string &shown() const { return shown_; }

private:
    [[noreturn]] void fail(const std::string &what) const;
    std::string page_prefix() const { return "page " + std::to_string(current_ + 1) + ": "; }
    TiffHeader tiff_header() const;
    std::vector<uint8_t> dib_header() const;
    void load_facts();
    std::vector<uint64_t> strip_ends() const;

    static constexpr uint32_t kNoPage = ~0u;
    const FaxApi &api_;
    std::string path_, shown_;
    FaxValue file_ = 0;
    FaxHandle image_ = 0;
    uint32_t pageCount_ = 0;
    uint64_t fileSize_ = 0;
    uint32_t current_ = 0;
    TiffHeader header_{};
    PageFacts facts_;
};

// Whether the file's first bytes are a fax file's, as the module tells.
bool is_fax_file(const FaxApi &api, const std::string &path);
