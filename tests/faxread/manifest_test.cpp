// What a run's manifest and list of written files say: the order of the
// inputs whatever -j, and, when the run is interrupted, the lines of the
// files done, each naming outputs that exist with their hashes, and a last
// line saying how far it got.
#include <gtest/gtest.h>

#include <regex>

#include "tests/faxread/harness.h"

namespace {

using namespace fr;

std::string text_of(const fs::path &p) {
    std::vector<uint8_t> b = read_bytes(p);
    return std::string(b.begin(), b.end());
}

// Checks a manifest against the folder it was written in: prints "ok D" or
// what is wrong. Every line but the last names outputs that exist with
// their hashes, its inputs in the order of the sorted inputs.
const char kManifestCheck[] = R"PY(
import hashlib, json, os, sys
lines = [json.loads(l) for l in open(sys.argv[1], encoding='utf-8')]
os.chdir(os.path.dirname(sys.argv[1]))  # where the run's relative paths start
last = lines.pop()
inputs = [l['input'] for l in lines]
assert inputs == sorted(inputs), inputs
for l in lines:
    for o in l['outputs']:
        assert os.path.exists(o['path']), o['path']
        assert hashlib.sha256(open(o['path'], 'rb').read()).hexdigest() == o['sha256'], o['path']
assert set(last) == {'status', 'done', 'of'} and last['status'] == 'interrupted', last
assert last['done'] == len(lines), (last, len(lines))
print('ok', last['done'], last['of'])
)PY";

class Manifest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir;
        fs::create_directories(dir() / "in");
        // Pages enough that a run lasts a second or so after its first files.
        for (uint32_t i = 0; i < kFiles; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "fax%02u.fax", i);
            write_fax(dir() / "in" / name, {FixturePage{pattern(1728, 1100, i)}, FixturePage{pattern(1728, 1100, i + 50)},
                                            FixturePage{pattern(1728, 1100, i + 90)}});
        }
    }
    static void TearDownTestSuite() { delete dir_; }
    static fs::path dir() { return dir_->path(); }

    static constexpr uint32_t kFiles = 32;
    static ScratchDir *dir_;
};
ScratchDir *Manifest::dir_ = nullptr;

// Interrupted before any file is done, after one, and after several: the
// manifest is kept, its lines true, stderr ends with how far the run got.
TEST_F(Manifest, InterruptedRunKeepsTheLinesOfTheFilesDone) {
    std::string script = R"SH(
set -um  # job control: background jobs take SIGINT as a terminal's would
cd "$1"; faxread=$2; outputs=$3; signal=$4
coproc RUN { exec "$faxread" convert in -d out --format png -j 3 --report manifest.jsonl 2>err.txt; }
if [ "$outputs" = 0 ]; then
    for _ in $(seq 400); do ls -A | grep -q '^\.manifest\.jsonl\.part' && break; sleep 0.01; done
else
    for _ in $(seq "$outputs"); do read -r _ <&"${RUN[0]}"; done
fi
kill -"$signal" "$RUN_PID"; wait "$RUN_PID"; echo "exit $?"
)SH";
    write_bytes(dir() / "interrupt.sh", std::vector<uint8_t>(script.begin(), script.end()));
    for (const char *point : {"0 INT", "3 TERM", "24 INT"}) {
        SCOPED_TRACE(point);
        std::string outputs = std::string(point).substr(0, std::string(point).find(' '));
        std::string signal = std::string(point).substr(outputs.size() + 1);
        fs::remove_all(dir() / "out");
        fs::remove(dir() / "manifest.jsonl");
        Outcome r = shell("bash " + quoted((dir() / "interrupt.sh").string()) + " " + quoted(dir().string()) + " " +
                          quoted(FAXREAD_PROGRAM) + " " + outputs + " " + signal);
        ASSERT_EQ(r.out, "exit 130\n") << r.err;
        ASSERT_TRUE(fs::exists(dir() / "manifest.jsonl"));
        Outcome checked = python_on(dir(), kManifestCheck, text_of(dir() / "manifest.jsonl"));
        ASSERT_EQ(checked.exitCode, 0) << checked.err << text_of(dir() / "manifest.jsonl");
        size_t done = std::stoul(checked.out.substr(3));
        EXPECT_GE(done * 3, std::stoul(outputs)) << "each output read was listed once its file was done";
        EXPECT_LT(done, kFiles) << "the run was cut short";
        EXPECT_EQ(checked.out, "ok " + std::to_string(done) + " " + std::to_string(kFiles) + "\n");
        std::string err = text_of(dir() / "err.txt");
        std::string said = "faxread: interrupted: " + std::to_string(done) + " of " + std::to_string(kFiles) +
                           " files done; rerun with --skip-existing\n";
        EXPECT_TRUE(err.size() >= said.size() && err.compare(err.size() - said.size(), said.size(), said) == 0) << err;
        // No temporary file is left beside the outputs or the manifest.
        Outcome parts = shell("find " + quoted(dir().string()) + " -name '.*part*' | wc -l");
        EXPECT_EQ(parts.out, "0\n");
    }
}

// On a terminal (script's) the progress line counts files and pages, and
// ends before the summary.
TEST_F(Manifest, ProgressLineCountsPagesAndEndsBeforeTheSummary) {
    fs::path typescript = dir() / "typescript";
    Outcome r = shell("cd " + quoted(dir().string()) + " && script -qec " +
                      quoted(quoted(FAXREAD_PROGRAM) + " convert in -d progress-out --format pbm -j 2") + " " +
                      quoted(typescript.string()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string seen = text_of(typescript);
    for (char &c : seen) c = c == '\r' ? '\n' : c;
    std::string last = " 100%  32/32 files  96 pages";
    size_t at = seen.rfind(last);
    ASSERT_NE(at, std::string::npos) << seen;
    size_t summary = seen.find("32 files, 96 pages converted, 0 with warnings, 0 failed", at);
    ASSERT_NE(summary, std::string::npos) << seen;
    EXPECT_EQ(seen.find("files ", summary + 10), std::string::npos) << "no bar after the summary: " << seen.substr(summary);
    // Each drawn line: the share, files, pages, then a rate and a time left once there is one to tell.
    std::regex line(R"(\] +[0-9]+%  [0-9]+/32 files  [0-9]+ pages?(  [0-9]+\.[0-9] pages/s)?(  [0-9]+:[0-9][0-9] left)?)");
    EXPECT_TRUE(std::regex_search(seen, line)) << seen;
}

// Under -j 8 the first file, much the largest, ends last; the list of
// written files and the manifest still follow the inputs, as with -j 1.
TEST_F(Manifest, FollowsTheInputsWhateverJobs) {
    ScratchDir local;
    fs::create_directories(local / "in");
    std::vector<FixturePage> big(12, FixturePage{pattern(1728, 2200, 3)});
    write_fax(local / "in" / "a-big.fax", big);
    for (int i = 0; i < 12; ++i)
        write_fax(local / "in" / ("b" + std::to_string(10 + i) + ".fax"), {FixturePage{pattern(200, 40, uint32_t(i))}});
    std::string runs[2], manifests[2];
    const char *jobs[2] = {"1", "8"};
    for (int k = 0; k < 2; ++k) {
        fs::path manifest = local / ("manifest-" + std::string(jobs[k]) + ".jsonl");
        Outcome r = faxread({"convert", (local / "in").string(), "-d", (local / ("out" + std::string(jobs[k]))).string(),
                             "--format", "pbm", "-j", jobs[k], "--report", manifest.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        runs[k] = r.out;
        manifests[k] = text_of(manifest);
        std::string out = "/out" + std::string(jobs[k]) + "/";
        for (std::string *s : {&runs[k], &manifests[k]})
            for (size_t at; (at = s->find(out)) != std::string::npos;) s->replace(at, out.size(), "/OUT/");
    }
    EXPECT_EQ(runs[1], runs[0]);
    EXPECT_EQ(manifests[1], manifests[0]);
    EXPECT_LT(runs[0].find("a-big-p12.pbm"), runs[0].find("b10.pbm")) << runs[0];
    EXPECT_LT(manifests[0].find("a-big.fax"), manifests[0].find("b10.fax"));
}

}  // namespace
