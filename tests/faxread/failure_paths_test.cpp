// Failure paths end cleanly: inputs without end, folders that cannot be
// read, threads the system refuses, manifests and standard output that
// cannot be written, signals that end the run, outputs that are streams.
// Each fault is made in the test's own folder: a file size limit
// (RLIMIT_FSIZE, with SIGXFSZ ignored) stands for a full disk, a pipe fed or
// closed by the test for a reader, and a child without root's privileges
// (setpriv) for a user who cannot read a folder or start a thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "tests/faxread/harness.h"
#include "tests/support/fax_builder.h"

namespace {

using namespace fr;

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::string command_of(const std::vector<std::string> &args) {
    std::string command = quoted(FAXREAD_PROGRAM);
    for (const std::string &a : args) command += " " + quoted(a);
    return command;
}

// Root reads every folder: the run gives up the powers that let it, and so
// meets a folder it cannot read while it still reaches the build wherever
// it lies (a clone in a folder of root's alone).
std::string without_root_powers(const std::string &command) {
    return geteuid() == 0 ? "setpriv --bounding-set=-all --inh-caps=-all " + command : command;
}

// Root's processes are not counted against a process limit: the run
// becomes nobody, keeping only the power to search and read folders, so
// that it still reaches the build.
std::string as_nobody(const std::string &command) {
    return geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=+dac_read_search "
                            "--ambient-caps=+dac_read_search " + command
                          : command;
}

// Under a file size limit writes past it fail with EFBIG ("File too large").
std::string with_file_limit(uint64_t bytes, const std::string &command) {
    return "trap '' XFSZ; prlimit --fsize=" + std::to_string(bytes) + " " + command;
}

std::vector<std::string> part_files_under(const fs::path &folder) {
    std::vector<std::string> found;
    for (const auto &e : fs::recursive_directory_iterator(folder))
        if (has(e.path().filename().string(), ".part") || has(e.path().filename().string(), "faxread-"))
            found.push_back(e.path().string());
    return found;
}

// A fax file of `pages` Modified Huffman pages of 8 x 4 pixels, all white, by the fax builder.
void write_small_pages(const fs::path &path, int pages) {
    faxtest::FaxFileBuilder b;
    for (int i = 0; i < pages; ++i) b.page().size(8, 4).add(faxtest::short_tag(259, 3)).strips = {{0x9C, 0xE7, 0x30}};
    fs::create_directories(path.parent_path());
    write_bytes(path, b.bytes());
}

struct Fed {
    Outcome outcome;
    uint64_t written = 0;  // bytes the reader took before it closed the pipe
};

// faxread reading a pipe that the test feeds with `unit` over and over,
// up to `most` bytes: input without end as far as faxread can tell.
Fed faxread_fed(const std::vector<std::string> &args, const std::string &unit, uint64_t most) {
    ScratchDir tmp;
    std::string command = command_of(args) + " >" + quoted((tmp / "out").string()) + " 2>" + quoted((tmp / "err").string());
    Fed fed;
    signal(SIGPIPE, SIG_IGN);
    std::FILE *pipe = popen(command.c_str(), "w");
    if (!pipe) throw std::runtime_error("popen failed");
    std::string block;
    while (block.size() < 65536) block += unit;
    while (fed.written < most && std::fwrite(block.data(), 1, block.size(), pipe) == block.size()) fed.written += block.size();
    int status = pclose(pipe);
    signal(SIGPIPE, SIG_DFL);
    fed.outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    auto text = [](const fs::path &p) {
        std::vector<uint8_t> b = read_bytes(p);
        return std::string(b.begin(), b.end());
    };
    fed.outcome.out = text(tmp / "out");
    fed.outcome.err = text(tmp / "err");
    return fed;
}

constexpr uint64_t kGiB = uint64_t(1) << 30;

// Standard input that never ends is read up to what settles the answer.
TEST(InputWithoutEnd, ListNameLongerThanAnyPathIsRefused) {
    Fed fed = faxread_fed({"check", "--files-from", "-"}, "x", kGiB);
    EXPECT_EQ(fed.outcome.exitCode, 1);
    EXPECT_TRUE(has(fed.outcome.err, "faxread: standard input: entry 1 of the list is longer than any path")) << fed.outcome.err;
    EXPECT_LT(fed.written, 64u << 20);
}

TEST(InputWithoutEnd, StdinThatIsNoFaxFileIsNotCopied) {
    Fed fed = faxread_fed({"info", "-"}, std::string(1, '\0'), kGiB);
    EXPECT_EQ(fed.outcome.exitCode, 1);
    EXPECT_TRUE(has(fed.outcome.out, "standard input: not a fax file (marker 0x00")) << fed.outcome.out << fed.outcome.err;
    EXPECT_LT(fed.written, 64u << 20);
}

// Names of a list are taken between separators, whichever the separator.
TEST(InputWithoutEnd, ListsOfEitherSeparatorName) {
    ScratchDir dir;
    write_small_pages(dir / "a.fax", 1);
    std::string names = (dir / "a.fax").string() + "\r\n\n" + (dir / "a.fax").string();
    write_bytes(dir / "list.txt", std::vector<uint8_t>(names.begin(), names.end()));
    std::string zeroed = (dir / "a.fax").string() + std::string(2, '\0') + std::string(5000, 'y');
    write_bytes(dir / "list0", std::vector<uint8_t>(zeroed.begin(), zeroed.end()));
    Outcome lines = faxread({"check", "--files-from", (dir / "list.txt").string()});
    EXPECT_EQ(lines.exitCode, 0) << lines.err;
    EXPECT_TRUE(has(lines.out, "2 files checked: 2 clean")) << lines.out;
    Outcome nul = faxread({"check", "-0", "--files-from", (dir / "list0").string()});
    EXPECT_EQ(nul.exitCode, 1);
    EXPECT_TRUE(has(nul.err, "list0: entry 3 of the list is longer than any path")) << nul.err;
}

// A list of a million names that name nothing, one name at each end that
// meet in one output: what each says, within 64 MiB of address space past
// faxread's start (outside the sanitizers, which reserve terabytes, and
// take a tenth of the list), the spool leaving nothing in the temporary folder.
class MillionNames : public ::testing::Test {
protected:
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr int kNames = 100000;
    static std::string limit() { return ""; }
#else
    static constexpr int kNames = 1000000;
    static std::string limit() { return "prlimit --as=" + std::to_string(starting_address_space() + (64u << 20)) + " -- "; }
#endif
    void SetUp() override {
        fs::create_directories(dir_ / "tmp");
        std::string list = "cd " + quoted(dir_.path().string()) + " && awk 'BEGIN { print \"a/dup.fax\"; for (i = 0; i < " +
                           std::to_string(kNames) + "; i++) printf \"gone/n%07d.fax\\n\", i; print \"./a/dup.fax\" }' >list";
        ASSERT_EQ(shell(list).exitCode, 0);
    }
    // The command in the test's folder, TMPDIR its own.
    Outcome in_folder(const std::string &command) {
        return shell("cd " + quoted(dir_.path().string()) + " && export TMPDIR=\"$PWD/tmp\" && " + command);
    }
    std::string left_in_tmp() { return in_folder("ls -A tmp").out; }

    ScratchDir dir_;
};

TEST_F(MillionNames, ConvertSaysWhatEachIsWithinItsMemory) {
    Outcome r = in_folder("timeout 120 " + limit() + quoted(FAXREAD_PROGRAM) +
                          " convert --files-from - -d out --format pbm -j1 <list 2>err; echo $?; " +
                          "grep -c '^faxread: gone/n[0-9]*\\.fax: cannot open: No such file or directory$' err; "
                          "grep -v 'cannot open: No such file' err");
    std::string total = std::to_string(kNames + 2);
    EXPECT_EQ(r.out, "1\n" + std::to_string(kNames) + "\n" +
                         "faxread: a/dup.fax and ./a/dup.fax would both be written as out/a/dup.pbm; neither is converted\n"
                         "faxread: a/dup.fax and ./a/dup.fax would both be written as out/a/dup.pbm; neither is converted\n" +
                         total + " files, 0 pages converted, 0 with warnings, " + total + " failed\n");
    EXPECT_EQ(left_in_tmp(), "");
}

// A temporary folder that takes no file: the list is refused with the cause.
TEST_F(MillionNames, SpoolThatCannotBeMadeIsTheRunsFailure) {
    fs::permissions(dir_ / "tmp", fs::perms::owner_read | fs::perms::owner_exec);
    Outcome r = in_folder(without_root_powers(quoted(FAXREAD_PROGRAM)) + " convert --files-from list -d out");
    fs::permissions(dir_ / "tmp", fs::perms::owner_all);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "faxread: a temporary file of the inputs: cannot create it: Permission denied\n");
}

// Interrupted in the run, or its reader gone: the spool goes too.
TEST_F(MillionNames, SignalsLeaveNoSpoolBehind) {
    std::string script = R"SH(
set -um  # job control: background jobs take SIGINT as a terminal's would
"$1" convert --files-from list -d out --format pbm -j2 2>err & pid=$!
for _ in $(seq 500); do [ "$(wc -l <err)" -gt 1000 ] && break; sleep 0.01; done
kill -INT $pid; wait $pid; echo "INT $? $(tail -n 1 err | cut -d' ' -f1-2) $(ls -A tmp | wc -l)"
"$1" check --files-from list 2>err | true
echo "PIPE ${PIPESTATUS[0]} $(wc -c <err) $(ls -A tmp | wc -l)"
)SH";
    write_bytes(dir_ / "signals.sh", std::vector<uint8_t>(script.begin(), script.end()));
    Outcome r = in_folder("bash signals.sh " + quoted(FAXREAD_PROGRAM));
    EXPECT_EQ(r.out, "INT 130 faxread: interrupted: 0\nPIPE 141 0 0\n") << r.err;
}

class UnreadableFolder : public ::testing::Test {
protected:
    void SetUp() override {
        write_small_pages(dir_ / "tree" / "a.fax", 1);
        fs::create_directories(dir_ / "tree" / "locked");
        write_small_pages(dir_ / "tree" / "locked" / "b.fax", 1);
        fs::permissions(dir_ / "tree" / "locked", fs::perms::none);
        fs::create_directories(out_);
    }
    void TearDown() override { fs::permissions(dir_ / "tree" / "locked", fs::perms::owner_all); }

    Outcome run(const std::vector<std::string> &args) { return shell(without_root_powers(command_of(args))); }

    ScratchDir dir_;
    fs::path out_ = dir_ / "out";
    std::string cause_ = (dir_ / "tree" / "locked").string() + ": cannot read the folder: Permission denied";
};

TEST_F(UnreadableFolder, FailsEveryCommandWithItsCause) {
    std::string tree = (dir_ / "tree").string(), manifest = (out_ / "manifest.jsonl").string();
    Outcome convert = run({"convert", tree, "-d", out_.string(), "--format", "pbm", "-v", "--report", manifest});
    EXPECT_EQ(convert.exitCode, 1);
    EXPECT_TRUE(has(convert.err, "faxread: " + cause_ + "\n")) << convert.err;
    EXPECT_TRUE(has(convert.err, "2 files, 1 page converted, 0 with warnings, 1 failed")) << convert.err;
    std::vector<uint8_t> bytes = read_bytes(manifest);
    std::string lines(bytes.begin(), bytes.end());
    // The manifest's error is the cause alone: its line names the folder.
    EXPECT_TRUE(has(lines, "\"status\": \"failed\", \"pages\": 0, \"outputs\": [], \"warnings\": [], "
                           "\"error\": \"cannot read the folder: Permission denied\""))
        << lines;
    EXPECT_TRUE(fs::exists(out_ / "a.pbm"));

    Outcome check = run({"check", tree});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_TRUE(has(check.out, cause_ + "\n")) << check.out;
    EXPECT_TRUE(has(check.out, "2 files checked: 1 clean, 1 with problems")) << check.out;
}

// A run of several files whose manifest fills the disk part way: the
// failing write is a worker's.
TEST(WorkerFailures, ManifestThatCannotBeWrittenEndsTheRunCleanly) {
    ScratchDir dir;
    for (int i = 0; i < 60; ++i) write_small_pages(dir / "in" / ("f" + std::to_string(100 + i) + ".fax"), 1);
    fs::path out = dir / "out", manifest = dir / "manifest.jsonl";
    Outcome r = shell(with_file_limit(6000, command_of({"convert", (dir / "in").string(), "-d", out.string(), "--format",
                                                        "pbm", "-j", "4", "-q", "--report", manifest.string()})));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(has(r.err, "faxread: " + manifest.string() + ": cannot write: File too large\n")) << r.err;
    EXPECT_FALSE(has(r.err, "terminate")) << r.err;
    EXPECT_EQ(part_files_under(dir.path()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(manifest));
}

// With no thread to be had (as nobody, one process at most) the run is the
// calling thread's alone, and its signals are still caught.
TEST(WorkerFailures, RunWithoutThreadsGoesOnAlone) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the leak checker needs a thread of its own at exit";
#endif
    ScratchDir dir;
    for (int i = 0; i < 6; ++i) write_small_pages(dir / "in" / ("f" + std::to_string(i) + ".fax"), 2);
    fs::path out = dir / "out";
    fs::create_directories(out);
    ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
    Outcome r = shell(as_nobody("prlimit --nproc=1 " + command_of({"convert", (dir / "in").string(), "-d", out.string(),
                                                                      "--format", "pbm", "-j", "4", "-q"})));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    size_t written = 0;
    for (const auto &e : fs::recursive_directory_iterator(out)) written += e.is_regular_file();
    EXPECT_EQ(written, 12u);
}

// Signals that end the process leave no temporary file: the run blocks on
// a FIFO nobody reads while its standard output's copy is in the making.
TEST(Signals, HangUpAndQuitLeaveNoTemporaryFile) {
    ScratchDir dir;
    fs::copy_file(sample_file(), dir / "letter.fax");
    std::string script = R"SH(
cd "$1"; faxread=$2
mkdir -p tmp; export TMPDIR=$PWD/tmp
wait_for_temp() { for _ in $(seq 400); do [ -n "$(ls -A tmp)" ] && return; sleep 0.025; done; }
mkfifo out.fifo; exec 3<>out.fifo
for sig in HUP QUIT; do
    "$faxread" convert letter.fax --format pbm --page 1 -o - >out.fifo & pid=$!
    wait_for_temp; sleep 0.2
    kill -$sig $pid; wait $pid; echo "$sig $? $(ls -A tmp | wc -l)"
done
)SH";
    write_bytes(dir / "signals.sh", std::vector<uint8_t>(script.begin(), script.end()));
    Outcome r = shell("bash " + quoted((dir / "signals.sh").string()) + " " + quoted(dir.path().string()) + " " +
                      quoted(FAXREAD_PROGRAM));
    EXPECT_EQ(r.out, "HUP 129 0\nQUIT 131 0\n") << r.err;
}

// A reader that has gone before anything is written: each command ends
// quietly, as by SIGPIPE, and leaves nothing behind.
TEST(Signals, BrokenPipeIsAQuietExitAfterCleanup) {
    ScratchDir dir;
    fs::copy_file(sample_file(), dir / "letter.fax");
    fs::create_directories(dir / "tmp");
    std::string fax = (dir / "letter.fax").string(), out = (dir / "out").string();
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"convert", fax, "--format", "pbm", "--page", "2", "-o", "-"},
             {"convert", fax, "--format", "pbm", "-d", out},
             {"info", fax},
             {"check", fax}}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        close(fds[0]);
        fs::path err = dir / "err";
        pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(e, 2);
            setenv("TMPDIR", (dir / "tmp").c_str(), 1);
            std::vector<char *> argv{const_cast<char *>(FAXREAD_PROGRAM)};
            for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(FAXREAD_PROGRAM, argv.data());
            _exit(127);
        }
        close(fds[1]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << args[0] << " " << args.back() << ": " << status;
        std::vector<uint8_t> said = read_bytes(err);
        EXPECT_EQ(std::string(said.begin(), said.end()), "") << args[0];
        EXPECT_EQ(part_files_under(dir.path()), std::vector<std::string>{}) << args[0];
    }
}

// A FIFO is one stream: no page of a file is named after it, and a
// one-page format takes only one page there.
TEST(StreamOutputs, FifoNeverGrowsAPageNumber) {
    ScratchDir dir;
    write_small_pages(dir / "two.fax", 2);
    fs::path fifo = dir / "out.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Outcome one = faxread({"convert", (dir / "two.fax").string(), "--page", "1", "-o", fifo.string()});
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_TRUE(has(one.err, fifo.string() + " is a FIFO")) << one.err;
    Outcome all = faxread({"convert", (dir / "two.fax").string(), "--all", "-o", fifo.string()});
    EXPECT_EQ(all.exitCode, 1);
    EXPECT_TRUE(has(all.err, "two.fax: " + fifo.string() + " takes one page in PNG")) << all.err;
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"out.png", "two.fax"}));
}

// Standard output on a full disk: every command says so and fails.
TEST(StreamOutputs, FailedWriteToStandardOutputFails) {
    ScratchDir dir;
    write_small_pages(dir / "many.fax", 40);
    std::string fax = (dir / "many.fax").string();
    struct Case {
        std::vector<std::string> args;
        uint64_t limit;  // stderr's message fits, and outputs of 8 x 4 pixels; the report or list does not
    };
    for (const Case &c : std::vector<Case>{{{"info", fax}, 100},
                                           {{"check", fax}, 80},
                                           {{"convert", fax, "--format", "pbm", "-d", (dir / "out").string()}, 1000}}) {
        Outcome r = shell(with_file_limit(c.limit, command_of(c.args)));
        EXPECT_EQ(r.exitCode, 1) << c.args[0];
        EXPECT_TRUE(has(r.err, "faxread: standard output: cannot write: File too large\n")) << c.args[0] << ": " << r.err;
        EXPECT_EQ(part_files_under(dir.path()), std::vector<std::string>{}) << c.args[0];
    }
}

// libpng's writer failing says why, as the other formats do.
TEST(StreamOutputs, PngWriteErrorNamesItsCause) {
    ScratchDir dir;
    Outcome r = shell(with_file_limit(3000, command_of({"convert", sample_file().string(), "--page", "1", "-o",
                                                        (dir / "page.png").string()})));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.err, "cannot write: File too large\n")) << r.err;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

// A page's coded data meeting a full disk: the write that fails is made
// from within libtiff's Group 4 coder for a PDF, which must not end the
// run; every Group 4 output says why and leaves nothing behind.
TEST(StreamOutputs, Group4WriteErrorNamesItsCause) {
    ScratchDir dir;
    std::string letter = sample_file().string();
    for (const std::vector<std::string> &c :
         {std::vector<std::string>{"page.pdf"}, {"page.pdf", "--no-pdfa"}, {"page.tiff"}, {"page.pdf", "--merge", letter}}) {
        std::vector<std::string> args = {"convert", letter, "-o", (dir / c[0]).string()};
        args.insert(args.end(), c.begin() + 1, c.end());
        Outcome r = shell(with_file_limit(3000, command_of(args)));
        EXPECT_EQ(r.exitCode, 1) << args.back() << ": " << r.err;
        EXPECT_TRUE(has(r.err, ": cannot write: File too large\n")) << args.back() << ": " << r.err;
        std::string output = (dir / c[0]).string();
        size_t first = r.err.find(output);
        ASSERT_NE(first, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(output, first + 1), std::string::npos) << "the output named once: " << r.err;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{}) << args.back();
    }
}

}  // namespace
