// One fax file through the module's entry points: its pages' facts, their
// rows as the module decodes them (Modified Huffman, whatever the tags say)
// and their coded strips. The image handle lives as long as the object.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "Fax/Fax.h"
#include "io/host_file.h"
#include "io/module_loader.h"
#include "source/file_checks.h"
#include "source/page.h"
#include "source/page_damage.h"
#include "source/page_rows.h"

class ModuleImage {
public:
    // Opens the file and creates the image; FaxError with the module's
    // message when it cannot, the file closed and the image ended. shown
    // names the file in messages; io reads it (the stdio host unless told).
    ModuleImage(const FaxApi &api, std::string path, std::string shown, const IoProcs &io = stdio_procs());
    ModuleImage(const ModuleImage &) = delete;
    ModuleImage &operator=(const ModuleImage &) = delete;

    uint32_t page_count() const { return pageCount_; }
    // Every call names its page (from 0); the module walks its chain only
    // when the page changes.
    const PageFacts &facts(uint32_t page);
    // The page's strips (from 0) whose data runs past the end of the file.
    std::vector<uint32_t> strips_past_end(uint32_t page);
    // The page's rows as they are decoded, a band a call; no other page may
    // be asked for until they are read. progress lives as long as they do.
    PageRows rows(uint32_t page, PageMetadata metadata, ProgressInfo *progress);
    // The rows of the page the module has decoded so far that did not
    // decode cleanly: the whole page's once its rows have been read.
    PageDamage damage(uint32_t page);
    // The page's coded strips, exactly as stored, to take in one piece
    // where the module holds them (they may be tens of megabytes).
    void raw_strips(uint32_t page, const std::function<void(const uint8_t *, size_t)> &take);

private:
    // The module's image, ended (and with it the file closed) however the
    // owner goes, a constructor that throws included.
    class EndedImage {
    public:
        explicit EndedImage(const FaxApi &api) : api_(api) {}
        ~EndedImage() {
            if (handle) api_.close_image(handle);
        }
        EndedImage(const EndedImage &) = delete;
        EndedImage &operator=(const EndedImage &) = delete;
        FaxHandle handle = 0;

    private:
        const FaxApi &api_;
    };

    [[noreturn]] void fail(const std::string &what) const;
    std::string page_prefix() const { return "page " + std::to_string(current_ + 1) + ": "; }
    void select(uint32_t page);
    TiffHeader tiff_header() const;
    std::vector<uint8_t> dib_header() const;
    void load_facts();
    std::vector<uint64_t> strip_ends() const;

    static constexpr uint32_t kNoPage = ~0u;
    const FaxApi &api_;
    std::string path_, shown_;
    FaxValue file_ = 0;
    EndedImage image_;
    uint32_t pageCount_ = 0;
    uint64_t fileSize_ = 0;
    uint32_t current_ = 0;
    TiffHeader header_{};
    PageFacts facts_;
    PageDirectories directories_;
};

// Whether the file's first bytes are a fax file's, as the module tells.
bool is_fax_file(const FaxApi &api, const std::string &path);
