// The read state the module leaves in its image block between calls, and
// the rows it delivers, against the plain model of a reader of sixteen bits
// at a time (tests/support/plain_reader.h): seeded pages, clean and damaged,
// driven through the entry points, compared after every call.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Fax/image_context.h"
#include "tests/support/fax_builder.h"
#include "tests/support/mh_writer.h"
#include "tests/support/module_api.h"
#include "tests/support/plain_reader.h"
#include "tests/support/test_image.h"

namespace {

using Bytes = std::vector<uint8_t>;
using faxtest::Colour;
using faxtest::PlainImage;
using faxtest::PlainPage;

const FaxModule &M = fax_module();

// Coded rows with the place of every code word, to cut the data inside one.
class CodedStrip {
public:
    struct Code {
        size_t at;
        size_t length;
        bool eol;
        // An EOL's: where the 0 bits of its fill begin, and whether they
        // follow a zero-length white code or a row cut short.
        size_t zerosAt;
        bool afterZeroWhite;
        bool afterShortRow;
    };
    void code(const std::string &bits, size_t zerosAt = 0) {
        const bool eol = bits == faxtest::kT4Eol;
        const bool afterZeroWhite = eol && zerosAt >= 8 && zeroWhite_.count(zerosAt - 8);
        if (bits == faxtest::t4_code(Colour::White, 0)) zeroWhite_.insert(w.bit_count());
        codes.push_back({w.bit_count(), bits.size(), eol, zerosAt, afterZeroWhite, eol && shortRow});
        if (eol) shortRow = false;
        w.bits(bits);
    }
    void run(Colour colour, int length) {
        while (length >= 2560 + 64) {
            code(faxtest::t4_code(colour, 2560));
            length -= 2560;
        }
        if (length >= 64) code(faxtest::t4_code(colour, length / 64 * 64));
        code(faxtest::t4_code(colour, length % 64));
    }
    void runs(const std::vector<int> &lengths) {
        for (size_t i = 0; i < lengths.size(); ++i) run(i % 2 ? Colour::Black : Colour::White, lengths[i]);
    }
    void eol(int fill) {
        const size_t zerosAt = w.bit_count();
        w.zeros(fill);
        code(faxtest::kT4Eol, zerosAt);
    }

    faxtest::BitWriter w;
    std::vector<Code> codes;
    bool shortRow = false;  // the last row's runs stop before its width

private:
    std::set<size_t> zeroWhite_;  // where zero-length white codes begin
};

int pick(std::mt19937 &random, int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
bool chance(std::mt19937 &random, int percent) { return pick(random, 1, 100) <= percent; }
size_t pick_index(std::mt19937 &random, size_t size) {
    return static_cast<size_t>(pick(random, 0, static_cast<int>(size) - 1));
}

// Runs that add up to the width: a blank row, long runs, short ones, a row
// that begins with black, one that ends with black.
std::vector<int> random_runs(std::mt19937 &random, int width) {
    const int kind = pick(random, 0, 4);
    if (kind == 0 || width == 1) return {width};
    std::vector<int> runs;
    if (kind == 3) runs.push_back(0);
    for (int left = width; left > 0;) {
        const int longest = std::min(left, kind == 1 ? width : kind == 2 ? 63 : 200);
        const int run = pick(random, 1, longest);
        runs.push_back(run);
        left -= run;
    }
    if (kind == 4 && runs.size() % 2 == 1) {
        // Ends in black: the last white run gives a pixel to a black one.
        if (runs.back() > 1) {
            --runs.back();
            runs.push_back(1);
        } else {
            runs.back() = 0;
            runs.push_back(1);
        }
    }
    return runs;
}

// One row of a strip, now and then damaged.
void write_row(std::mt19937 &random, CodedStrip &strip, int width, bool damaged) {
    std::vector<int> runs = random_runs(random, width);
    int damage = 0;
    if (damaged) damage = chance(random, 30) ? pick(random, 1, 4) : chance(random, 2) ? pick(random, 5, 6) : 0;
    if (damage == 1) runs.back() += pick(random, 1, 3000);  // past the width
    if (damage == 2 && runs.size() > 1) runs.resize(pick_index(random, runs.size() - 1) + 1);  // an EOL early
    strip.shortRow = false;
    int fill = chance(random, 70) ? pick(random, 0, 12) : 0;
    if (chance(random, 20)) fill = static_cast<int>((64 - (strip.w.bit_count() + 12) % 8) % 8);  // EOL ends on a byte
    if (damage == 5) strip.w.zeros(pick(random, 16384 - 24, 16384 + 24));  // fill up to its bound and past
    if (!(damaged && chance(random, 5))) strip.eol(fill);  // else a row without EOL
    // Code words that paint nothing, up to the bound of a row's words and past it.
    if (damage == 6 && width <= 200)
        for (int i = pick(random, 2 * width + 28, 2 * width + 34); i > 0; --i) strip.runs({0, 0});
    strip.runs(runs);
    strip.shortRow = damage == 2;
    if (damage == 3) strip.run(runs.size() % 2 ? Colour::Black : Colour::White, pick(random, 0, 100));  // an extra run
    // The zero-length white code some encoders write after a row that ends in black.
    if (runs.size() % 2 == 0 && chance(random, 50)) strip.code(faxtest::t4_code(Colour::White, 0));
    if (damage == 4) strip.w.zeros(pick(random, 1, 40));  // stray 0 bits
}

// Bytes overwritten with noise, zeros or ones; a strip cut short, so that
// the bytes after it (the next strip, a directory) are read as its own.
void damage_bytes(std::mt19937 &random, Bytes &bytes) {
    if (bytes.empty()) return;
    if (chance(random, 30)) {
        const int kind = pick(random, 0, 2);
        for (int i = pick(random, 1, 6); i > 0; --i) {
            const size_t at = pick_index(random, bytes.size());
            const size_t end = std::min(bytes.size(), at + static_cast<size_t>(pick(random, 1, 8)));
            for (size_t k = at; k < end; ++k)
                bytes[k] = kind == 0 ? static_cast<uint8_t>(random()) : kind == 1 ? 0x00 : 0xFF;
        }
    }
    if (chance(random, 15) && bytes.size() > 1) bytes.resize(1 + pick_index(random, bytes.size() - 1));
}

struct Fixture {
    Bytes file;
    uint32_t baseOffset = 0;
    std::vector<PlainPage> pages;
    int32_t bufSize = 4096;
    // Per page: the strips' code words, for the cuts.
    std::vector<std::vector<CodedStrip>> coded;
    std::string description;
};

const int kWidths[] = {1728, 1, 7, 13, 61, 64, 200, 2049, 2623};

Fixture random_fixture(std::mt19937 &random, bool damaged) {
    Fixture fx;
    faxtest::FaxFileBuilder builder;
    const int pageCount = pick(random, 1, 3);
    std::ostringstream about;
    for (int p = 0; p < pageCount; ++p) {
        PlainPage page;
        page.width = static_cast<uint32_t>(chance(random, 70) ? kWidths[pick(random, 0, 8)] : pick(random, 1, 4000));
        // Runs of blank rows coded alike, which fax.dll takes several at a time,
        // some long enough to cross the read buffer's end.
        const bool blankRuns = chance(random, 20);
        const int blankFill = pick(random, 0, 14);
        page.height = static_cast<uint32_t>(blankRuns && chance(random, 30) ? pick(random, 600, 1500)
                                            : chance(random, 20)            ? pick(random, 60, 140)
                                                                            : pick(random, 3, 40));
        page.photometric = static_cast<uint32_t>(pick(random, 0, 3));
        page.fillOrder = chance(random, 50) ? 2 : 1;
        const bool oneStrip = chance(random, 40);
        const uint32_t perStrip = oneStrip ? page.height : 1 + static_cast<uint32_t>(pick_index(random, page.height));
        const bool packBits = p == 0 && chance(random, 20);
        faxtest::Page &entries = builder.page();
        entries.size(page.width, page.height);
        entries.add(faxtest::short_tag(259, packBits ? 32773 : 3));
        entries.add(faxtest::short_tag(262, page.photometric));
        entries.add(faxtest::short_tag(266, page.fillOrder));
        if (!oneStrip || chance(random, 50)) {
            entries.add(faxtest::long_tag(278, perStrip));
            page.rowsPerStrip = perStrip;
        }
        page.stripsPerImage = (page.height + perStrip - 1) / perStrip;
        if (packBits && 2 * page.width > 4096) fx.bufSize = static_cast<int32_t>((2 * page.width + 3) / 4 * 4);
        fx.coded.emplace_back();
        for (uint32_t first = 0; first < page.height; first += perStrip) {
            CodedStrip strip;
            // A zero-length white code left over from the strip before: the first row's.
            if (damaged && chance(random, 10)) strip.code(faxtest::t4_code(Colour::White, 0));
            for (uint32_t r = first; r < std::min(page.height, first + perStrip); ++r) {
                if (blankRuns && !chance(random, 10)) {
                    strip.eol(blankFill);
                    strip.runs({static_cast<int>(page.width)});
                } else {
                    write_row(random, strip, static_cast<int>(page.width), damaged);
                }
            }
            if (chance(random, 30))
                for (int i = 0; i < 6; ++i) strip.eol(0);
            Bytes bytes = strip.w.bytes();
            if (damaged) damage_bytes(random, bytes);
            if (page.fillOrder == 2) bytes = faxtest::lsb_first(bytes);
            entries.strips.push_back(bytes);
            fx.coded.back().push_back(strip);
        }
        fx.pages.push_back(page);
        about << (p ? "; " : "") << "page " << p << ": " << page.width << " x " << page.height << ", "
              << page.stripsPerImage << " strips of " << perStrip << ", photometric " << page.photometric
              << ", fill order " << page.fillOrder << (blankRuns ? ", blank rows alike" : "");
    }
    const uint32_t bases[] = {0, 1, 512};
    fx.baseOffset = bases[pick(random, 0, 2)];
    faxtest::Built built = builder.build(fx.baseOffset);
    for (size_t p = 0; p < fx.pages.size(); ++p) fx.pages[p].strips = built.stripPositions[p];
    fx.file = built.bytes;
    about << "; buffer " << fx.bufSize << ", base " << fx.baseOffset;
    fx.description = about.str();
    return fx;
}

// Where the host's file appears to end, inside one strip of page 0: inside
// a row, inside a code word, inside an EOL, right after one, at a word
// boundary, at an odd byte, at the buffer's end.
uint32_t random_cut(std::mt19937 &random, const Fixture &fx, std::string &how) {
    const PlainPage &page = fx.pages[0];
    const size_t s = static_cast<size_t>(pick(random, 0, static_cast<int>(page.strips.size()) - 1));
    const CodedStrip &strip = fx.coded[0][s];
    const uint32_t bytes = static_cast<uint32_t>((strip.w.bit_count() + 7) / 8);
    uint32_t offset = static_cast<uint32_t>(pick(random, 0, static_cast<int>(bytes)));
    switch (pick(random, 0, 8)) {
        case 0: how = "inside a row"; break;
        case 5: {
            how = "right after an EOL";
            std::vector<size_t> ends;
            for (const CodedStrip::Code &c : strip.codes)
                if (c.eol && (c.at + c.length) % 8 == 0) ends.push_back((c.at + c.length) / 8);
            if (!ends.empty()) offset = static_cast<uint32_t>(ends[pick_index(random, ends.size())]);
            break;
        }
        case 1: {
            how = "inside a code word";
            std::vector<size_t> straddling;
            for (const CodedStrip::Code &c : strip.codes)
                if ((c.at + c.length - 1) / 8 > c.at / 8) straddling.push_back(c.at / 8 + 1);
            if (!straddling.empty()) offset = static_cast<uint32_t>(straddling[pick_index(random, straddling.size())]);
            break;
        }
        case 6:
        case 7:
        case 8: {
            // Inside an EOL's 0 bits, most often at one of two edges: eight 0
            // bits where a row cut short expects a code word, the last bits
            // of the data; a zero-length white code and the eleven 0 bits
            // behind it.
            how = "inside an EOL";
            std::vector<size_t> inside, edges[2];
            for (const CodedStrip::Code &c : strip.codes) {
                if (!c.eol) continue;
                for (size_t bit = c.zerosAt + 1; bit < c.at + c.length; ++bit)
                    if (bit % 8 == 0) inside.push_back(bit / 8);
                if (c.afterShortRow && (c.zerosAt + 8) % 8 == 0) edges[0].push_back((c.zerosAt + 8) / 8);
                if (c.afterZeroWhite && (c.zerosAt + 11) % 8 == 0) edges[1].push_back((c.zerosAt + 11) / 8);
            }
            const std::vector<size_t> &edge = edges[pick(random, 0, 1)];
            if (!edge.empty() && chance(random, 80)) inside = edge;
            if (!inside.empty()) offset = static_cast<uint32_t>(inside[pick_index(random, inside.size())]);
            break;
        }
        case 2: how = "at a word boundary"; offset &= ~1u; break;
        case 3: how = "at an odd byte"; offset |= 1u; break;
        default:
            how = "at the buffer's end";
            offset = static_cast<uint32_t>(fx.bufSize * pick(random, 1, 2) - (chance(random, 50) ? 0 : 1));
            break;
    }
    how += " of strip " + std::to_string(s) + ", byte " + std::to_string(offset);
    return page.strips[s] + offset;
}

// The image block, read in place between calls.
class ImageBlock {
public:
    explicit ImageBlock(FaxHandle handle)
        : handle_(handle), ctx_(static_cast<const fax::ImageContext *>(fax_global_lock(handle))) {}
    ~ImageBlock() {
        if (ctx_) fax_global_unlock(handle_);
    }
    ImageBlock(const ImageBlock &) = delete;
    ImageBlock &operator=(const ImageBlock &) = delete;
    const fax::ImageContext *operator->() const { return ctx_; }
    explicit operator bool() const { return ctx_ != nullptr; }

private:
    FaxHandle handle_;
    const fax::ImageContext *ctx_;
};

std::string ranges_of(const std::set<uint32_t> &rows) {
    std::string out;
    for (auto it = rows.begin(); it != rows.end();) {
        uint32_t first = *it, last = first;
        while (++it != rows.end() && *it == last + 1) last = *it;
        out += (out.empty() ? "" : " ") + std::to_string(first) + "-" + std::to_string(last);
    }
    return out;
}

std::string ranges_of(const FaxPageDamage &d) {
    std::string out;
    for (uint32_t i = 0; i < d.rangeCount; ++i)
        out += (out.empty() ? "" : " ") + std::to_string(d.ranges[i].first) + "-" + std::to_string(d.ranges[i].last);
    return out;
}

// The first field in which the module and the model differ, or "".
std::string first_difference(FaxHandle handle, const PlainImage &model, const MemoryHost &host, bool filePlaced) {
    std::ostringstream out;
    auto differ = [&](const char *field, int64_t module, int64_t plain) {
        if (module == plain) return false;
        out << field << ": module " << module << " (0x" << std::hex << module << std::dec << "), model " << plain
            << " (0x" << std::hex << plain << std::dec << ")";
        return true;
    };
    const faxtest::PlainState &s = model.state();
    {
        ImageBlock ctx(handle);
        if (!ctx) return "the image block cannot be locked";
        if (differ("row", ctx->row, s.row) || differ("page", ctx->page, s.page) ||
            differ("bitCount", ctx->bitCount, s.bitCount) || differ("bitWindow", ctx->bitWindow, s.bitWindow) ||
            differ("bufPos", ctx->bufPos, s.bufPos) || differ("bufSize", ctx->bufSize, s.bufSize) ||
            differ("bufFilled", ctx->bufFilled, s.bufFilled) || differ("dataEnded", ctx->dataEnded, s.dataEnded) ||
            differ("padBits", ctx->padBits, s.padBits) || differ("lastRowEnd", ctx->lastRowEnd, s.lastRowEnd))
            return out.str();
    }
    if (filePlaced && differ("host file position", host.position, model.file_position())) return out.str();
    FaxPageDamage d{};
    if (fax_page_damage(handle, &d) != RC_OK) return "no damage report";
    const faxtest::PlainDamage &plain = model.damage();
    const std::string plainRanges = ranges_of(plain.rows);
    const bool joined = plain.joined != 0;
    if (differ("damage kinds", d.kinds, plain.kinds) ||
        differ("damage resynchronised", d.resynchronised, plain.resynchronised) ||
        differ("damage joined", d.joined, joined))
        return out.str();
    if (!joined && (d.rows != plain.rows.size() || ranges_of(d) != plainRanges))
        return "damaged rows: module " + ranges_of(d) + " (" + std::to_string(d.rows) + "), model " + plainRanges;
    return "";
}

struct Canceller {
    uint32_t reports = 0;
    uint32_t stopAt = 0;
};

int32_t FAX_API stop_at_report(FaxValue, uint32_t, FaxValue userData) {
    Canceller &c = *reinterpret_cast<Canceller *>(userData);
    return ++c.reports == c.stopAt ? 0 : 1;
}

// One VXDLread_rows in one of the ways a host calls it: straight into slots
// of the row's size, through the scratch row (a byte offset, or slots
// smaller than the row), or cancelled by the progress routine after some
// rows. The model decodes the rows the module delivered; "" when the
// pixels agree.
std::string read_and_compare(std::mt19937 &random, FaxHandle handle, PlainImage &model, const PlainPage &page,
                             uint32_t count, std::string &call) {
    const uint32_t decoded = (page.width + 7) / 8;
    const int shape = decoded >= 2 && count > 0 ? pick(random, 0, 9) : 0;
    const uint32_t byteOffset = shape == 1 ? 1 : 0;
    const uint32_t rowBytes = shape == 1 || shape == 2 ? decoded - 1 : decoded;
    Canceller canceller;
    ProgressInfo progress{};
    if (shape == 3) {
        canceller.stopAt = static_cast<uint32_t>(pick(random, 1, static_cast<int>(count)));
        progress.callback = stop_at_report;
        progress.total = 100;
        progress.userData = reinterpret_cast<FaxValue>(&canceller);
        call += ", cancelled after " + std::to_string(canceller.stopAt);
    }
    if (shape == 1) call += ", byte offset 1";
    if (shape == 2) call += ", slots of " + std::to_string(rowBytes) + " bytes";
    Bytes rows(static_cast<size_t>(count) * rowBytes, 0xAA);
    const int32_t rc = M.read_rows(handle, rows.data(), count, rowBytes, byteOffset, shape == 3 ? &progress : nullptr);
    const uint32_t delivered = shape == 3 ? canceller.stopAt : count;
    const std::vector<Bytes> expected = model.read_rows(delivered);
    if (rc != (shape == 3 ? RC_CANCELLED : RC_OK)) return "VXDLread_rows gave " + std::to_string(rc);
    for (uint32_t r = 0; r < delivered; ++r) {
        const auto slot = rows.begin() + static_cast<long>((count - 1 - r) * rowBytes);
        const Bytes got(slot, slot + rowBytes);
        const Bytes want(expected[r].begin() + byteOffset, expected[r].begin() + byteOffset + rowBytes);
        if (got != want) return "the pixels of its row " + std::to_string(r) + " differ";
    }
    return "";
}

// One file from one seed: a random sequence of calls, each compared.
class Session {
public:
    Session(uint32_t seed, bool damaged)
        : seed_(seed), random_(seed), damaged_(damaged), fx_(random_fixture(random_, damaged)),
          image_(fx_.file, fx_.baseOffset), model_(fx_.file, fx_.pages, fx_.bufSize), context_(fx_.description) {}

    // The first difference, with what it takes to find it again; "" for none.
    std::string run() {
        if (image_.status != RC_OK)
            return "seed " + std::to_string(seed_) + ": VXDLinit_image gave " + std::to_string(image_.status);
        model_.init_image();
        std::string call = "VXDLinit_image";
        const int calls = pick(random_, 8, 30);
        // Most damaged files end early, from a call in the first half on.
        const int cutAt = damaged_ && chance(random_, 70) ? pick(random_, 0, calls / 2) : -1;
        for (int i = 0;; ++i) {
            const std::string difference =
                call_status_.empty() ? first_difference(image_.handle, model_, image_.host, filePlaced_) : call_status_;
            if (!difference.empty())
                return "seed " + std::to_string(seed_) + " (" + context_ + "), page " + std::to_string(page_) +
                       ", call " + std::to_string(i) + " " + call + ": " + difference;
            if (i == calls) return "";
            call = i == cutAt ? cut_file() : next_call();
        }
    }

private:
    const PlainPage &page() const { return fx_.pages[static_cast<size_t>(page_)]; }
    uint32_t any_row(uint32_t past) { return static_cast<uint32_t>(pick_index(random_, page().height + past + 1)); }
    void expect(int32_t got, int32_t wanted, const char *entry) {
        if (got != wanted && call_status_.empty()) call_status_ = std::string(entry) + " gave " + std::to_string(got);
    }

    uint32_t rows_to_data_end() const {
        PlainImage probe = model_;
        uint32_t rows = 1;
        for (; rows < page().height + 4; ++rows) {
            probe.read_rows(1);
            if (probe.data_used_up()) break;
        }
        return rows;
    }

    // Makes one call on both; gives what it was.
    std::string next_call() {
        const int op = pick(random_, 0, 99);
        filePlaced_ = true;
        if (op < 60) {
            uint32_t count = chance(random_, 10) ? 0 : any_row(4);
            // Up to the row that uses the data up, or the row before it: how
            // the row before the end ended shows only when a call stops there.
            if (cut_ && chance(random_, 40)) count = rows_to_data_end() - (chance(random_, 50) ? 1 : 0);
            std::string call = "VXDLread_rows(" + std::to_string(count) + ")";
            call_status_ = read_and_compare(random_, image_.handle, model_, page(), count, call);
            return call;
        }
        if (op < 80) {
            const uint32_t now = model_.state().row;
            const int how = pick(random_, 0, 3);
            const uint32_t row = how == 0 ? now : how == 1 ? (now ? now - 1 : 0) : any_row(4);
            expect(M.set_row(image_.handle, row), RC_OK, "VXDLset_row");
            model_.set_row(row);
            return "VXDLset_row(" + std::to_string(row) + ")";
        }
        if (op < 88 && !cut_ && fx_.pages.size() > 1) return switch_page();
        if (op < 94) {
            // Reopened in the middle of a page: the window and the row stay.
            const bool keep = chance(random_, 50);
            if (keep) expect(M.close_keep(image_.handle), RC_OK, "VXDLclose_keep");
            expect(M.open(image_.handle, 0), RC_OK, "VXDLopen");
            model_.open();
            return keep ? "VXDLclose_keep, VXDLopen" : "VXDLopen";
        }
        std::string call = "VXDLread_rows(1)";
        call_status_ = read_and_compare(random_, image_.handle, model_, page(), 1, call);
        return call;
    }

    // From here on the host's file ends inside a strip of page 0, which
    // stays the page: its directory lies behind the cut.
    std::string cut_file() {
        if (page_ != 0) {
            page_ = 0;
            expect(M.set_page(image_.handle, 0), RC_OK, "VXDLset_page");
            model_.set_page(0);
        }
        std::string how;
        const uint32_t at = random_cut(random_, fx_, how);
        image_.host.endAt = at;
        model_.cut_file(at);
        cut_ = true;
        context_ += "; file cut " + how;
        expect(M.set_row(image_.handle, 0), RC_OK, "VXDLset_row");
        model_.set_row(0);
        return "the cut, VXDLset_row(0)";
    }

    // The file stands inside the new page's directory until a seek or a
    // reopen: compared there without the file's position, then again after.
    std::string switch_page() {
        page_ = pick(random_, 0, static_cast<int>(fx_.pages.size()) - 1);
        std::string call = "VXDLset_page(" + std::to_string(page_) + ")";
        expect(M.set_page(image_.handle, page_), RC_OK, "VXDLset_page");
        model_.set_page(page_);
        const std::string alone = first_difference(image_.handle, model_, image_.host, false);
        if (call_status_.empty() && !alone.empty()) call_status_ = "right after VXDLset_page, " + alone;
        if (chance(random_, 30)) {
            expect(M.open(image_.handle, 0), RC_OK, "VXDLopen");
            model_.open();
            return call + ", VXDLopen";
        }
        const uint32_t row = chance(random_, 50) ? 0 : any_row(0);
        expect(M.set_row(image_.handle, row), RC_OK, "VXDLset_row");
        model_.set_row(row);
        return call + ", VXDLset_row(" + std::to_string(row) + ")";
    }

    uint32_t seed_;
    std::mt19937 random_;
    bool damaged_;
    Fixture fx_;
    faxtest::TestImage image_;
    PlainImage model_;
    std::string context_;
    int32_t page_ = 0;
    bool cut_ = false;
    bool filePlaced_ = true;
    std::string call_status_;
};

// Clean pages and damaged ones: every call's stored state and rows equal
// the plain reader's. A failure names the seed that rebuilds the file.
TEST(ReaderState, StoredStateAndRowsAreThePlainReadersAfterEveryCall) {
    const uint32_t firstSeed = 20270102;
    int failures = 0;
    for (uint32_t k = 0; k < 500 && failures < 8; ++k) {
        const std::string difference = Session(firstSeed + k, k % 4 != 0).run();
        if (!difference.empty()) {
            ADD_FAILURE() << difference;
            ++failures;
        }
    }
}

}  // namespace
