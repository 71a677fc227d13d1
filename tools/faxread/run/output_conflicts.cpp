#include "run/output_conflicts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "io/errors.h"
#include "io/file_position.h"
#include "io/record_fields.h"
#include "io/temp_files.h"
#include "io/thousands.h"
#include "run/output_names.h"
#include "run/sorted_merge.h"

namespace {

// Files merged at once: each holds a stream's buffer.
constexpr size_t kMergeWidth = 64;
// Inputs in groups held in memory before their marks go to a file.
constexpr size_t kMarksInMemory = size_t(1) << 16;

[[noreturn]] void scratch_failed(const char *doing) {
    throw FaxError(std::string("a temporary file of the output names: cannot ") + doing + ": " + std::strerror(errno));
}

// An input's output name, the file it names, its number in the run, and
// its name as messages show it.
struct Named {
    std::string base;
    std::string identity;
    uint64_t input = 0;
    std::string shown;
};

bool sorts_before(const Named &a, const Named &b) {
    return a.identity != b.identity ? a.identity < b.identity : a.input < b.input;
}

size_t footprint(const Named &n) { return sizeof n + n.base.size() + n.identity.size() + n.shown.size(); }

// A chunk of names sorted, kept aside in a scratch file and read back in
// order, each name a record after its length.
class SortedChunk {
public:
    SortedChunk() : file_(open_scratch_file("names")) {
        if (!file_) scratch_failed("create it");
    }
    ~SortedChunk() { std::fclose(file_); }
    SortedChunk(const SortedChunk &) = delete;
    SortedChunk &operator=(const SortedChunk &) = delete;

    void write(const Named &n) {
        std::string record;
        put_field(record, n.base);
        put_field(record, n.identity);
        put_field(record, n.input);
        put_field(record, n.shown);
        uint32_t size = uint32_t(record.size());
        if (std::fwrite(&size, sizeof size, 1, file_) != 1 || std::fwrite(record.data(), 1, size, file_) != size)
            scratch_failed("write");
    }
    void start_reading() {
        if (!seek_stream(file_, 0, SEEK_SET)) scratch_failed("seek");
    }
    // False at the chunk's end.
    bool read(Named *n) {
        uint32_t size = 0;
        if (std::fread(&size, sizeof size, 1, file_) != 1) {
            if (std::ferror(file_)) scratch_failed("read");
            return false;
        }
        std::string record(size, '\0');
        if (std::fread(&record[0], 1, size, file_) != size) scratch_failed("read");
        FieldReader fields(record);
        n->base = fields.text();
        n->identity = fields.text();
        n->input = fields.number();
        n->shown = fields.text();
        return true;
    }

private:
    std::FILE *file_;
};

using Chunks = std::vector<std::unique_ptr<SortedChunk>>;

// The chunks' names as one sorted stream.
void merge(Chunks &chunks, const std::function<void(const Named &)> &take) {
    for (auto &chunk : chunks) chunk->start_reading();
    merge_sorted<Named>(
        chunks.size(), [&](size_t c, Named *n) { return chunks[c]->read(n); }, sorts_before, take);
}

// However many chunks, no more than kMergeWidth are read at once.
void merge_all(Chunks &chunks, const std::function<void(const Named &)> &take) {
    while (chunks.size() > kMergeWidth) {
        Chunks first(std::make_move_iterator(chunks.begin()), std::make_move_iterator(chunks.begin() + kMergeWidth));
        chunks.erase(chunks.begin(), chunks.begin() + kMergeWidth);
        auto merged = std::make_unique<SortedChunk>();
        merge(first, [&](const Named &n) { merged->write(n); });
        chunks.push_back(std::move(merged));
    }
    merge(chunks, take);
}

// "a, b and c", or past kNamesShown "a, b, ... and 9,980 more".
std::string names_text(const std::vector<std::string> &names, size_t members) {
    std::string text;
    for (size_t k = 0; k < names.size(); ++k)
        text += (k ? (k + 1 == members ? " and " : ", ") : "") + names[k];
    if (members > names.size()) text += " and " + with_thousands(members - names.size()) + " more";
    return text;
}

std::string conflict_message(const std::vector<std::string> &names, size_t members, const std::string &base) {
    if (members == 2) return names_text(names, members) + " would both be written as " + base + "; neither is converted";
    return names_text(names, members) + " would all be written as " + base + "; none is converted";
}

}  // namespace

OutputConflicts::OutputConflicts(const InputList &inputs, const std::function<std::string(const Input &)> &base,
                                 size_t chunkBytes, const std::function<bool(size_t)> &takesPart) {
    Chunks chunks;
    std::vector<Named> chunk;
    size_t chunkUse = 0;
    auto put_aside = [&] {
        std::sort(chunk.begin(), chunk.end(), sorts_before);
        chunks.push_back(std::make_unique<SortedChunk>());
        for (const Named &n : chunk) chunks.back()->write(n);
        chunk.clear();
        chunkUse = 0;
    };
    inputs.for_each([&](size_t i, const Input &in) {
        Named n{base(in), "", i, in.shown};
        if (n.base.empty() || n.base == "-") return;
        n.identity = output_identity(n.base);
        if (shaped_like_a_page(n.base)) pageShaped_.insert(n.identity);
        chunkUse += footprint(n);
        chunk.push_back(std::move(n));
        if (chunkUse >= chunkBytes) put_aside();
    });

    // The names in order, a run of equal names at a time. Its members are
    // the inputs of the run that take part: the group's first names, its
    // size, and its inputs marked once it has two. A run's first name is
    // held until a second comes, so that only names that meet another's
    // are asked whether they take part.
    std::string current, currentIdentity;
    std::vector<std::string> names;
    size_t members = 0, seen = 0;
    uint64_t first = 0;
    uint32_t group = 0;
    Named lead;
    auto takes_part = [&](const Named &n) { return !takesPart || takesPart(size_t(n.input)); };
    auto end_group = [&] {
        if (members >= 2) messages_.add(conflict_message(names, members, current));
        members = seen = 0;
        names.clear();
    };
    auto add_member = [&](const Named &n) {
        if (!members) current = n.base, first = n.input;
        ++members;
        if (names.size() < kNamesShown) names.push_back(n.shown);
        if (members == 2) mark(first, group = uint32_t(messages_.size()));
        if (members >= 2) mark(n.input, group);
    };
    auto take = [&](const Named &n) {
        if (seen && n.identity != currentIdentity) end_group();
        if (!seen++) {
            currentIdentity = n.identity;
            lead = n;
            return;
        }
        if (seen == 2 && takes_part(lead)) add_member(lead);
        if (takes_part(n)) add_member(n);
    };
    if (chunks.empty()) {
        std::sort(chunk.begin(), chunk.end(), sorts_before);
        for (const Named &n : chunk) take(n);
    } else {
        if (!chunk.empty()) put_aside();
        std::vector<Named>().swap(chunk);
        merge_all(chunks, take);
    }
    end_group();
}

bool OutputConflicts::page_shaped_base(const std::string &path) const {
    return pageShaped_.count(output_identity(path)) != 0;
}

OutputConflicts::~OutputConflicts() {
    if (slots_) std::fclose(slots_);
}

void OutputConflicts::mark(uint64_t input, uint32_t group) {
    ++marked_;
    uint32_t slot = group + 1;
    if (!slots_) {
        marks_[input] = slot;
        if (marks_.size() <= kMarksInMemory) return;
        slots_ = open_scratch_file("conflicts");
        if (!slots_) scratch_failed("create it");
        for (const auto &[held, heldSlot] : marks_) {
            if (!seek_stream(slots_, int64_t(held * sizeof heldSlot), SEEK_SET)) scratch_failed("seek");
            if (std::fwrite(&heldSlot, sizeof heldSlot, 1, slots_) != 1) scratch_failed("write");
        }
        std::unordered_map<uint64_t, uint32_t>().swap(marks_);
        return;
    }
    if (!seek_stream(slots_, int64_t(input * sizeof slot), SEEK_SET)) scratch_failed("seek");
    if (std::fwrite(&slot, sizeof slot, 1, slots_) != 1) scratch_failed("write");
}

uint32_t OutputConflicts::group_of(uint64_t input) const {
    if (!slots_) {
        auto found = marks_.find(input);
        return found == marks_.end() ? 0 : found->second;
    }
    // Slots past those written are no group's.
    uint32_t slot = 0;
    if (!seek_stream(slots_, int64_t(input * sizeof slot), SEEK_SET)) scratch_failed("seek");
    if (std::fread(&slot, sizeof slot, 1, slots_) != 1) {
        if (std::ferror(slots_)) scratch_failed("read");
        std::clearerr(slots_);
        slot = 0;
    }
    return slot;
}

std::string OutputConflicts::of(size_t i) const {
    if (marked_ == 0) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t slot = group_of(i);
    return slot ? messages_.at(slot - 1) : std::string();
}
