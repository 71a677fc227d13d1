/*
 * Reads one fax file through the module's C entry points and turns what they hand back into facts,
 * rows and coded strips. A request for a page goes through select, which moves the module there
 * and refreshes header_ and facts_; the strip checks and row reading then work from those cached
 * records. The module also keeps a row position, which rows rewinds and its fill callback moves
 * on. A module call that fails ends as a FaxError that names the file.
 */
#include "source/module_image.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "io/dib_header.h"
#include "io/file_names.h"
#include "io/handed_block.h"
#include "io/host_file.h"
#include "io/removable_files.h"

namespace {

// One of the image's value arrays, pinned while it is read.
class PinnedValues {
public:
    // The members are initialised in declaration order, so values_ must stay declared before
    // count_, which depends on it. A zero handle or a failed lock gives a count of 0.
    explicit PinnedValues(FaxHandle handle)
        : handle_(handle), values_(handle ? static_cast<const uint32_t *>(fax_global_lock(handle)) : nullptr),
          count_(values_ ? fax_global_size(handle) / 4 : 0) {}
    ~PinnedValues() {
        if (values_) fax_global_unlock(handle_);
    }
    PinnedValues(const PinnedValues &) = delete;
    PinnedValues &operator=(const PinnedValues &) = delete;

    uint32_t count() const { return count_; }
    // The index is not checked: callers stay below count(), which is 0 when values_ is null.
    uint32_t operator[](uint32_t i) const { return values_[i]; }

private:
    FaxHandle handle_;
    const uint32_t *values_;
    uint32_t count_;
};

constexpr uint16_t kXResolutionTag = 282, kYResolutionTag = 283;

}  // namespace

ModuleImage::ModuleImage(const FaxApi &api, std::string path, std::string shown, const IoProcs &io)
    : api_(api), path_(std::move(path)), shown_(std::move(shown)), image_(api), directories_(path_) {
    std::error_code sizeError;
    // On failure file_size returns the largest value instead of throwing, and then no strip counts
    // as past the end.
    fileSize_ = std::filesystem::file_size(path_of(path_), sizeError);
    if (io.open(file_spec(path_), 0, &file_) != 1)
        throw FaxError(shown_ + ": cannot open: " + std::strerror(errno));
    // From here the file is the module's: it closes it when it fails, and
    // when the image ends.
    FaxHandle handle = 0;
    if (api_.init_image(file_spec(path_), &handle, file_, 0, 0, &io) != RC_OK) fail("");
    // Handing over the handle before the facts are loaded lets image_ close the image if
    // load_facts throws.
    image_.handle = handle;
    // current_ starts at 0, so this loads the first page without a set_page call.
    load_facts();
    pageCount_ = header_.pageCount;
}

void ModuleImage::fail(const std::string &what) const {
    std::string message = fax_message(api_);
    if (message.empty()) message = "the module gave no reason";
    throw FaxError(shown_ + ": " + what + message);
}

TiffHeader ModuleImage::tiff_header() const {
    TiffHeader header{};
    if (api_.get_tiff_header(image_.handle, &header) != RC_OK) fail(page_prefix());
    return header;
}

std::vector<uint8_t> ModuleImage::dib_header() const {
    ImageInfo info{};
    if (api_.build_dib_head(image_.handle, &info) != RC_OK) fail(page_prefix());
    return HandedBlock::locked(info.dibHeader).bytes();
}

void ModuleImage::select(uint32_t page) {
    if (page == current_) return;
    // Set before the call so that both the error text and load_facts refer to the page asked for.
    current_ = page;
    if (api_.set_page(image_.handle, static_cast<int32_t>(page)) != RC_OK) {
        std::string prefix = page_prefix();
        // After a failed move no page counts as selected, so the next request calls set_page
        // again, even for the page held before. The prefix is built first because kNoPage + 1
        // wraps to 0 and would read "page 0".
        current_ = kNoPage;
        fail(prefix);
    }
    load_facts();
}

const PageFacts &ModuleImage::facts(uint32_t page) {
    select(page);
    return facts_;
}

void ModuleImage::load_facts() {
    // header_ keeps the record because strip_ends later needs its strip offsets and counts.
    const TiffHeader t = header_ = tiff_header();
    PageFacts f;
    f.width = t.width;
    f.height = t.height;
    f.xResolution = {t.xResolution[0], t.xResolution[1]};
    f.yResolution = {t.yResolution[0], t.yResolution[1]};
    f.resolutionUnit = t.resolutionUnit;
    f.resolutionTagged = directories_.has_tags(current_, {kXResolutionTag, kYResolutionTag});
    f.compression = t.compression;
    f.t4Options = t.t4Options;
    f.fillOrder = t.fillOrder;
    f.strips = t.stripsPerImage;
    f.rowsPerStrip = t.rowsPerStrip;
    f.photometric = t.photometric;
    f.dibHeader = dib_header();
    DibInfoHeader dib;
    // If the header cannot be read, dibBitCount stays 0 and rows refuses the page.
    if (read_dib_info(f.dibHeader.data(), f.dibHeader.size(), &dib)) {
        f.dibBitCount = dib.biBitCount;
        f.xPelsPerMeter = dib.biXPelsPerMeter;
        f.yPelsPerMeter = dib.biYPelsPerMeter;
    }
    facts_ = std::move(f);
}

// The end of each strip with both an offset and a count: those the module
// reads and exports, even where the tags hold fewer values than strips.
std::vector<uint64_t> ModuleImage::strip_ends() const {
    const TiffHeader &t = header_;
    // With one strip or none the record's own offset and count fields are used, not the arrays.
    if (t.stripsPerImage <= 1) return {uint64_t(t.stripOffset) + t.stripByteCount};
    PinnedValues offsets(t.stripOffsets), counts(t.stripByteCounts);
    // The shortest of the three bounds the loop: 10 strips with 8 offsets and 9 counts give 8
    // ends.
    uint32_t known = std::min({t.stripsPerImage, offsets.count(), counts.count()});
    std::vector<uint64_t> ends(known);
    // The sum is made in 64 bits: 4,000,000,000 + 500,000,000 would wrap to 205,032,704 in 32 bits
    // and seem to lie inside the file.
    for (uint32_t i = 0; i < known; ++i) ends[i] = uint64_t(offsets[i]) + counts[i];
    return ends;
}

std::vector<uint32_t> ModuleImage::strips_past_end(uint32_t page) {
    select(page);
    std::vector<uint64_t> ends = strip_ends();
    std::vector<uint32_t> past;
    // An end equal to the file size is still whole: in a 1,000-byte file, 1,000 passes and 1,001
    // is reported.
    for (uint32_t i = 0; i < ends.size(); ++i)
        if (ends[i] > fileSize_) past.push_back(i);
    return past;
}

PageRows ModuleImage::rows(uint32_t page, PageMetadata metadata, ProgressInfo *progress) {
    select(page);
    const PageFacts &f = facts_;
    if (f.dibBitCount != 1)
        throw FaxError(shown_ + ": " + page_prefix() + std::to_string(f.dibBitCount) +
                       " bits per pixel; only 1-bit pages can be converted");
    // Rewinds to the first row, so a page can be read again after an earlier pass left the
    // position elsewhere.
    if (api_.set_row(image_.handle, 0) != RC_OK) fail(page_prefix());
    // Rows are padded to 4 bytes: a width of 1,728 gives 54 words, or 216 bytes.
    uint32_t stride = dib_stride(f.width);
    // Each call goes on where the last stopped, filling from its last slot.
    auto fill = [this, stride, progress](uint8_t *dest, uint32_t rows) {
        if (api_.read_rows(image_.handle, dest, rows, stride, 0, progress) != RC_OK) fail(page_prefix());
    };
    // The callback holds this, so the ModuleImage must outlive the PageRows it returns.
    return PageRows(page, f, Decoder::Module, std::move(metadata), fill);
}

PageDamage ModuleImage::damage(uint32_t page) {
    select(page);
    FaxPageDamage report{};
    // Refused only inside a call or for a lost image; neither leaves a verdict.
    if (api_.page_damage(image_.handle, &report) != RC_OK)
        throw FaxError(shown_ + ": " + page_prefix() + "the module gives no damage report");
    return damage_of(report);
}

void ModuleImage::raw_strips(uint32_t page, const std::function<void(const uint8_t *, size_t)> &take) {
    // Raw output promises the stored bytes, which a cut file no longer has.
    if (!strips_past_end(page).empty())
        throw FaxError(shown_ + ": " + page_prefix() +
                       "the coded data runs past the end of the file (truncated file)");
    uint32_t count = 0;
    FaxHandle handle = api_.get_raw_strip_data(image_.handle, &count);
    // A null handle is an error only with a nonzero count; with a count of 0 the page simply has
    // no coded data, and take is still called once, with null and 0.
    if (!handle && count) throw FaxError(shown_ + ": not enough memory for the coded data");
    HandedBlock block = HandedBlock::unlocked(handle);
    if (count == 0) return take(nullptr, 0);
    block.read_in_place(count, take);
}

bool is_fax_file(const FaxApi &api, const std::string &path) {
    unsigned char first[2] = {0, 0};
    std::FILE *f = open_removable_to_read(path);
    if (!f) throw FaxError(path + ": cannot open: " + std::strerror(errno));
    size_t got = std::fread(first, 1, 2, f);
    std::fclose(f);
    // A file shorter than two bytes is not a fax file and gives false; only a file that cannot be
    // opened throws.
    return got == 2 && api.verify_img(first, 0, 0) == 1;
}
