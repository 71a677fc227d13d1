// A whole archive in one call: nested month folders with the same file names
// in each, pages rendered from documents at fine and normal resolution,
// multi-page files, a file in each coding, and damaged files of every kind.
// One convert -d converts every good page to libtiff's pixels, mirrors the
// tree, names each damaged file's cause, writes a manifest whose hashes
// match, leaves nothing behind when interrupted, and the GNU parallel recipe
// of docs/archives.md gives the same files.
#include <gtest/gtest.h>

#include <map>

#include "tests/faxread/harness.h"

namespace {

using namespace fr;

// A file of the archive made from rendered pages by libtiff's tiffcp.
struct GoodFile {
    const char *path;  // under the archive
    std::vector<const char *> pages;  // make-pages names, NAME-RES
    const char *coding;               // tiffcp -c value
};

// Eleven pages in seven files. A file with several pages gives numbered outputs and a file with
// one page a plain name, so both naming rules are covered.
const std::vector<GoodFile> kGood = {
    {"2026-01/fax0001.fax", {"dense-text-fine"}, "g3"},
    {"2026-01/fax0002.fax", {"prose-fine", "figure-normal", "sparse-fine"}, "g3"},
    {"2026-02/fax0001.fax", {"medium-text-fine", "photo-normal"}, "g4"},
    {"2026-02/fax0002.fax", {"dense-text-normal"}, "g3:2d"},
    {"2026-02/late/fax0001.fax", {"figure-fine", "sparse-normal"}, "lzw"},
    {"2026-03/fax0001.fax", {"sparse-normal"}, "packbits"},
    {"2026-03/fax0002.fax", {"prose-normal"}, "none"},
};

// What the run says about each file that is not converted cleanly.
struct Damaged {
    // Relative to the archive, like GoodFile's path; the tests put the archive folder in front to
    // get the name faxread prints.
    const char *path;
    const char *status;  // in the manifest
    // Matched as a substring, so it may stop before the end of the real message. It is a
    // std::string because some causes hold sizes and offsets worked out while the files are made.
    std::string cause;   // in the manifest's error or warnings, and on stderr
};

class Archive : public ::testing::Test {
protected:
    // The order matters: the archive must be complete before the run, and damaged_ is filled
    // during the build.
    static void SetUpTestSuite() {
        dir_ = new ScratchDir;
        build();
        run_ = new Outcome(faxread({"convert", archive().string(), "-d", out().string(), "--format", "png", "-j", "4",
                                    "--report", (dir() / "manifest.jsonl").string()}));
    }
    static void TearDownTestSuite() {
        delete run_;
        delete dir_;
    }

    static fs::path dir() { return dir_->path(); }
    static fs::path archive() { return dir() / "archive"; }
    static fs::path out() { return dir() / "out"; }
    static const std::vector<Damaged> &damaged() { return damaged_; }

    // Renders the pages, joins them into TIFFs with tiffcp and turns those into fax files. It
    // returns void because gtest's ASSERT macros return from the function they stand in without a
    // value.
    static void build() {
        Outcome made = shell("bash " + quoted(FAXREAD_MAKE_PAGES) + " " + quoted((dir() / "pages").string()));
        ASSERT_EQ(made.exitCode, 0) << made.err;
        for (const GoodFile &g : kGood) {
            std::string sources;
            // The sources follow the order of g.pages, which becomes the page order of the joined
            // file.
            for (const char *p : g.pages)
                sources += " " + quoted(as_tiff(dir() / "pages" / (std::string(p) + ".fax"), dir() / "pages").string());
            fs::path target = archive() / g.path;
            fs::create_directories(target.parent_path());
            // -L forces little-endian output whatever the machine, so the file starts with the
            // marker II.
            Outcome c = shell("tiffcp -L -c " + std::string(g.coding) + sources + " " + quoted(target.string()));
            ASSERT_EQ(c.exitCode, 0) << c.err;
            std::vector<uint8_t> b = read_bytes(target);
            // Only the two marker bytes change, II to FF. The length stays the same, so the
            // offsets inside the file still hold.
            b[0] = b[1] = 'F';
            write_bytes(target, b);
        }
        // CCITT RLE, which tiffcp does not write: libtiff's encoder directly.
        FixturePage rle{netpbm_decode(dir() / "pages" / "medium-text-normal.pbm").at(0), 204, 98};
        rle.rowsPerStrip = 128;
        // 2 is TIFF's compression code for CCITT modified Huffman run-length coding.
        rle.compression = 2;
        write_fax(archive() / "2026-03" / "fax0003.fax", {rle});
        // Comes last because it derives its files from a finished good one and writes into month
        // folders created above.
        make_damaged();
    }

    static void make_damaged() {
        fs::path good = archive() / "2026-01" / "fax0001.fax";
        std::vector<uint8_t> bytes = read_bytes(good);
        fs::create_directories(archive() / "2026-04");
        write_bytes(archive() / "2026-03" / "empty.fax", {});
        write_bytes(archive() / "2026-03" / "short.fax", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5));
        fs::copy_file(as_tiff(good, dir()), archive() / "2026-01" / "scan.tif");
        std::string pdf = "%PDF-1.4\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n";
        write_bytes(archive() / "2026-01" / "cover.pdf", std::vector<uint8_t>(pdf.begin(), pdf.end()));

        std::vector<uint8_t> far = bytes;
        set_header_directory(far, 100000000);
        write_bytes(archive() / "2026-04" / "fax0001.fax", far);

        FixturePage page{pattern(400, 120, 41)};
        page.rowsPerStrip = 120;
        write_fax(dir() / "whole.fax", {page});
        write_bytes(archive() / "2026-04" / "fax0002.fax", strip_past_the_end(dir() / "whole.fax"));

        write_fax(archive() / "2026-04" / "fax0003.fax", {page, FixturePage{pattern(200, 50, 42)}});
        std::vector<uint8_t> chain = read_bytes(archive() / "2026-04" / "fax0003.fax");
        set_next_directory(chain, 0, 0x7FFFFFF0u);
        write_bytes(archive() / "2026-04" / "fax0003.fax", chain);

        // Forty bytes inside a Group 4 page's strip overwritten, as a bad sector does.
        std::vector<uint8_t> spoilt = read_bytes(archive() / "2026-02" / "fax0001.fax");
        uint32_t strip = le32_at(spoilt, last_long_value(spoilt, 0, 273));
        std::fill(spoilt.begin() + strip + 20, spoilt.begin() + strip + 60, 0x55);
        write_bytes(archive() / "2026-04" / "spoilt.fax", spoilt);

        std::vector<uint8_t> huge = read_bytes(archive() / "2026-04" / "fax0002.fax");
        change_first_page_tag(huge, 256, [](uint32_t) { return uint32_t(0xFFFF); });
        change_first_page_tag(huge, 257, [](uint32_t) { return uint32_t(0xFFFF); });
        write_bytes(archive() / "2026-04" / "huge.fax", huge);

        damaged_ = {
            {"2026-03/empty.fax", "failed", "empty file"},
            {"2026-03/short.fax", "failed", "too short for a fax header (5 bytes)"},
            {"2026-01/cover.pdf", "skipped", "a PDF file"},
            {"2026-04/fax0001.fax", "failed",
             "page directory at offset 100000000 lies past the end (" + thousands(far.size()) + " bytes)"},
            {"2026-04/fax0002.fax", "converted", "page 1: the coded data runs past the end of the file (truncated file)"},
            {"2026-04/fax0003.fax", "converted", "the page chain breaks after page 1: page directory at offset " +
                                                     std::to_string(0x7FFFFFF0u) + " lies past the end"},
            {"2026-04/huge.fax", "failed", "page 1: 65535 x 65535 pixels is more than faxread takes on"},
            {"2026-04/spoilt.fax", "converted", "page 1: does not decode cleanly (libtiff: Fax4Decode: Bad code word"},
        };
    }

    // Groups digits by three: a comma goes before digit i when the digits left are a multiple of
    // three. For 12345 that is i = 2, with three left, giving 12,345. The test on i keeps a comma
    // from leading 123.
    static std::string thousands(size_t n) {
        std::string digits = std::to_string(n), s;
        for (size_t i = 0; i < digits.size(); ++i) s += (i && (digits.size() - i) % 3 == 0 ? "," : "") + digits.substr(i, 1);
        return s;
    }

    // The outputs a good file gives: its pages in PNG under the mirrored folder.
    static std::vector<fs::path> outputs_of(const fs::path &folder, const std::string &rel, size_t pages) {
        // stem() drops the .fax, and the folder part is kept, so files of the same name in
        // different months do not collide.
        fs::path base = folder / fs::path(rel).parent_path() / fs::path(rel).stem();
        // 2026-01/fax0001.fax gives fax0001.png, while the three pages of 2026-01/fax0002.fax give
        // fax0002-p1.png to fax0002-p3.png.
        if (pages == 1) return {base.string() + ".png"};
        std::vector<fs::path> names;
        for (size_t p = 1; p <= pages; ++p) names.push_back(base.string() + "-p" + std::to_string(p) + ".png");
        return names;
    }

    // Lists regular files by their path relative to folder. Sorted, because directory iteration
    // has no fixed order and callers compare whole lists.
    static std::vector<std::string> files_under(const fs::path &folder) {
        std::vector<std::string> names;
        for (const auto &e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file()) names.push_back(e.path().lexically_relative(folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static ScratchDir *dir_;
    static Outcome *run_;
    static std::vector<Damaged> damaged_;
};

ScratchDir *Archive::dir_ = nullptr;
Outcome *Archive::run_ = nullptr;
std::vector<Damaged> Archive::damaged_;

std::vector<std::string> good_paths() {
    std::vector<std::string> paths;
    for (const GoodFile &g : kGood) paths.push_back(g.path);
    paths.push_back("2026-03/fax0003.fax");
    paths.push_back("2026-01/scan.tif");  // a plain TIFF fax, through libtiff
    return paths;
}

TEST_F(Archive, EveryGoodPageHasLibtiffsPixelsInTheMirroredTree) {
    EXPECT_EQ(run_->exitCode, 1) << "damaged files fail the run";
    std::vector<std::string> expected;
    for (const std::string &rel : good_paths()) {
        std::vector<Bitmap> pages = libtiff_pages(as_tiff(archive() / rel, dir()));
        std::vector<fs::path> outputs = outputs_of(out(), rel, pages.size());
        for (size_t p = 0; p < pages.size(); ++p) {
            ASSERT_TRUE(fs::exists(outputs[p])) << outputs[p] << "\n" << run_->err;
            EXPECT_EQ(netpbm_decode(outputs[p]), std::vector<Bitmap>{pages[p]}) << outputs[p];
            expected.push_back(outputs[p].lexically_relative(out()).string());
        }
    }
    // The damaged files that still convert: the cut page, the page before
    // the broken chain, and the pages of the spoilt Group 4 file.
    expected.push_back("2026-04/fax0002.png");
    expected.push_back("2026-04/fax0003.png");
    expected.push_back("2026-04/spoilt-p1.png");
    expected.push_back("2026-04/spoilt-p2.png");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_under(out()), expected) << "nothing else, no temporary file";
}

TEST_F(Archive, DamagedFilesAreReportedWithTheirCause) {
    for (const Damaged &d : damaged()) {
        std::string line = (archive() / d.path).string() + ": " + d.cause;
        std::string status = d.status;
        if (status == "failed") {
            EXPECT_NE(run_->err.find("faxread: " + line), std::string::npos) << line << "\n" << run_->err;
        } else if (status == "converted") {
            EXPECT_NE(run_->err.find("faxread: warning: " + line), std::string::npos) << line << "\n" << run_->err;
        }
    }
    size_t pages = 0;
    for (const GoodFile &g : kGood) pages += g.pages.size();
    pages += 1 + 1 + 2 + 2;  // the RLE page, the TIFF's, the cut page, the page before the broken chain, the spoilt file's
    EXPECT_NE(run_->err.find(std::to_string(good_paths().size() + damaged().size()) + " files, " +
                             std::to_string(pages) + " pages converted, 3 with warnings, 4 failed, 1 of other kinds skipped"),
              std::string::npos)
        << run_->err;
}

// check on the same archive: exit 0 exactly when no file has damage, every
// damaged page named, good pages in every coding no problem at all.
TEST_F(Archive, CheckFailsExactlyWhenAFileHasDamage) {
    const std::vector<std::pair<std::string, std::string>> found = {
        {"2026-03/empty.fax", ": empty file"},
        {"2026-03/short.fax", ": too short for a fax header (5 bytes)"},
        {"2026-04/fax0001.fax", "\n  page directory at offset 100000000 lies past the end"},
        {"2026-04/fax0002.fax", "\n  page 1: strip 1 runs past the end of the file"},
        {"2026-04/fax0003.fax", "\n  the page chain breaks after page 1: "},
        {"2026-04/huge.fax", "\n  page 1: 65535 x 65535 pixels is more than faxread takes on"},
        {"2026-04/spoilt.fax", "\n  page 1: does not decode cleanly (libtiff: Fax4Decode: Bad code word at line "},
    };
    Outcome all = faxread({"check", archive().string()});
    EXPECT_EQ(all.exitCode, 1);
    for (const auto &[path, said] : found) {
        size_t at = all.out.find((archive() / path).string() + ":");
        ASSERT_NE(at, std::string::npos) << path << "\n" << all.out;
        std::string report = all.out.substr(at, all.out.find("\n/", at) - at);  // up to the next file's
        EXPECT_NE(report.find(said), std::string::npos) << report;
    }
    EXPECT_NE(all.out.find(", 7 with problems"), std::string::npos) << all.out;

    fs::path clean = dir() / "clean-archive";
    fs::remove_all(clean);
    fs::copy(archive(), clean, fs::copy_options::recursive);
    for (const auto &entry : found) fs::remove(clean / entry.first);
    Outcome good = faxread({"check", clean.string()});
    EXPECT_EQ(good.exitCode, 0) << good.out;
    EXPECT_NE(good.out.find(" clean, 0 with problems, "), std::string::npos) << good.out;
    for (const auto &entry : found) {
        fs::copy_file(archive() / entry.first, clean / "damaged.fax");
        EXPECT_EQ(faxread({"check", clean.string()}).exitCode, 1) << entry.first;
        fs::remove(clean / "damaged.fax");
    }
}

// Python reads the manifest back: every output's hash against the file, and
// per input its status, pages, warnings and error. (The Windows build's
// paths have its own separators.)
const char kReadManifest[] = R"PY(
import hashlib, json, sys
def posix(path): return path.replace('\\', '/')
for line in open(sys.argv[1]):
    r = json.loads(line)
    for o in r['outputs']:
        digest = hashlib.sha256(open(posix(o['path']), 'rb').read()).hexdigest()
        if digest != o['sha256']:
            print('MISMATCH', o['path'])
    print('\t'.join([posix(r['input']), r['status'], str(r['pages']), ' | '.join(r['warnings']), r.get('error', ''),
                     ' '.join(str(p) for o in r['outputs'] for p in o['pages'])]))
)PY";

// folder: where the manifest's relative paths start.
std::map<std::string, std::vector<std::string>> read_manifest(const fs::path &manifest, const fs::path &folder) {
    fs::path script = manifest.parent_path() / "read_manifest.py";
    // The - 1 leaves out the array's terminating NUL, which Python must not find in the script.
    write_bytes(script, std::vector<uint8_t>(kReadManifest, kReadManifest + sizeof kReadManifest - 1));
    // Runs in folder because the script opens the output paths just as the manifest gives them.
    Outcome r = shell("cd " + quoted(folder.string()) + " && python3 " + quoted(script.string()) + " " +
                      quoted(manifest.string()));
    // EXPECT, not ASSERT, as this function returns a value.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("MISMATCH"), std::string::npos) << r.out;
    std::map<std::string, std::vector<std::string>> byInput;
    size_t start = 0;
    // Python's print ends each line with a newline, so the search for it succeeds while text is
    // left.
    while (start < r.out.size()) {
        size_t end = r.out.find('\n', start);
        std::string line = r.out.substr(start, end - start);
        std::vector<std::string> fields;
        // Splits at tabs and keeps empty fields, so the indexes stay fixed: 0 input, 1 status, 2
        // page count, 3 warnings, 4 error, 5 page numbers of the outputs. Without a further tab
        // the rest of the line is the last field.
        for (size_t a = 0;;) {
            size_t tab = line.find('\t', a);
            fields.push_back(line.substr(a, tab - a));
            if (tab == std::string::npos) break;
            a = tab + 1;
        }
        // Keyed by input, so an input listed twice counts once in the map's size.
        byInput[fields[0]] = fields;
        start = end + 1;
    }
    return byInput;
}

TEST_F(Archive, ManifestHashesMatchAndEveryFileIsInIt) {
    auto manifest = read_manifest(dir() / "manifest.jsonl", dir());
    // Checked before the lookups below, since operator[] adds an empty entry for a missing key and
    // would change the size.
    EXPECT_EQ(manifest.size(), good_paths().size() + damaged().size());
    for (const GoodFile &g : kGood) {
        const std::vector<std::string> &f = manifest[(archive() / g.path).string()];
        // A file missing from the manifest shows up here as 0 fields, before any field is read.
        ASSERT_EQ(f.size(), 6u) << g.path;
        EXPECT_EQ(f[1], "converted") << g.path;
        EXPECT_EQ(f[2], std::to_string(g.pages.size())) << g.path;
    }
    for (const Damaged &d : damaged()) {
        const std::vector<std::string> &f = manifest[(archive() / d.path).string()];
        ASSERT_EQ(f.size(), 6u) << d.path;
        EXPECT_EQ(f[1], d.status) << d.path;
        // A converted file carries its cause among the warnings; a failed or skipped one carries
        // it as the error.
        std::string said = f[1] == "converted" ? f[3] : f[4];
        EXPECT_NE(said.find(d.cause), std::string::npos) << d.path << ": " << said;
    }
}

// Ctrl-C at any moment: the run ends with 130 and leaves no temporary file,
// whether it was writing outputs, copying its standard output or reading
// standard input.
TEST_F(Archive, InterruptLeavesNoTemporaryFile) {
    // Catches three runs at a known moment. The first has printed a line, so it is under way. The
    // second writes to a fifo held open but never read, so its copy blocks once the pipe is full.
    // The third reads a fifo that gives three bytes and no end of file, so it keeps waiting.
    // wait_for_temp polls for up to about 10 seconds, and TMPDIR points to a folder of the
    // script's own, so other programs' files are not counted.
    std::string script = R"SH(
set -um  # job control: background jobs take SIGINT as a terminal's would
cd "$1"; faxread=$2
mkdir -p tmp; export TMPDIR=$PWD/tmp
wait_for_temp() { for _ in $(seq 400); do [ -n "$(ls -A tmp)" ] && return; sleep 0.025; done; }

coproc RUN { exec "$faxread" convert archive -d cut --format pbm -j 1; }
read -r first <&"${RUN[0]}"
kill -INT "$RUN_PID"; wait "$RUN_PID"; echo "tree $? $(find cut -name '.*part*' | wc -l)"

mkfifo out.fifo; exec 3<>out.fifo
"$faxread" convert archive/2026-01/fax0001.fax --format pbm -o - >out.fifo & pid=$!
wait_for_temp; sleep 0.2
kill -INT $pid; wait $pid; echo "stdout $? $(ls -A tmp | wc -l)"

mkfifo in.fifo; exec 4<>in.fifo; printf 'FF*' >&4
"$faxread" info - <in.fifo >/dev/null & pid=$!
wait_for_temp
kill -TERM $pid; wait $pid; echo "stdin $? $(ls -A tmp | wc -l)"
)SH";
    write_bytes(dir() / "interrupt.sh", std::vector<uint8_t>(script.begin(), script.end()));
    Outcome r = shell("bash " + quoted((dir() / "interrupt.sh").string()) + " " + quoted(dir().string()) + " " +
                      quoted(faxread_program()));
    EXPECT_EQ(r.out, "tree 130 0\nstdout 130 0\nstdin 130 0\n") << r.err;
}

// The recipe of docs/archives.md: the archive's list split into batches by GNU
// parallel, each batch one faxread with its own manifest; ":" is this
// machine, where other hosts would be named.
TEST_F(Archive, GnuParallelRecipeGivesTheSameFiles) {
    std::string recipe = "cd " + quoted(archive().string()) +
                         " && find . -type f | parallel --will-cite --pipe -N 4 --sshlogin : --workdir . " + quoted(faxread_program()) +
                         " convert --files-from - -d ../parallel --format png -j 2 -q "
                         "--report ../parallel-manifest-{#}.jsonl";
    Outcome r = shell(recipe);
    EXPECT_NE(r.exitCode, 0) << "the damaged files fail their batches";
    std::vector<std::string> names = files_under(out());
    EXPECT_EQ(files_under(dir() / "parallel"), names);
    for (const std::string &n : names) EXPECT_EQ(read_bytes(dir() / "parallel" / n), read_bytes(out() / n)) << n;
    Outcome all = shell("cat " + quoted(dir().string()) + "/parallel-manifest-*.jsonl > " +
                        quoted((dir() / "parallel-manifest.jsonl").string()));
    ASSERT_EQ(all.exitCode, 0);
    auto manifest = read_manifest(dir() / "parallel-manifest.jsonl", archive());
    EXPECT_EQ(manifest.size(), good_paths().size() + damaged().size());
}

}  // namespace
