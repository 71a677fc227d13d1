// Records and text spooled past their memory come back whole, in order and
// by number, and their scratch files leave nothing in the temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "io/record_spool.h"
#include "io/text_spool.h"
#include "run/inputs.h"
#include "tests/faxread/unit/scratch_file.h"

namespace {

namespace fs = std::filesystem;

// The system's temporary folder pointed at a folder of the test's own while it lives.
class OwnTempFolder {
public:
    // The scratch folder is made by the member initialiser, while the variable still names the
    // system's folder. Only then is the variable turned to "tmp" inside it, apart from the file
    // "keep", so entries() starts at 0.
    OwnTempFolder() : scratch_("keep", {}) {
        folder_ = scratch_.folder() / "tmp";
        fs::create_directories(folder_);
        set(folder_.string());
    }
    // This body runs before scratch_ is destroyed, so the variable has stopped naming the folder
    // by the time it is removed.
    ~OwnTempFolder() { set(saved_); }
    OwnTempFolder(const OwnTempFolder &) = delete;
    OwnTempFolder &operator=(const OwnTempFolder &) = delete;
    size_t entries() const { return size_t(std::distance(fs::directory_iterator(folder_), fs::directory_iterator())); }

private:
#if defined(_WIN32)
    static constexpr const char *kVariable = "TMP";
    static void set(const std::string &v) { _putenv_s(kVariable, v.c_str()); }
#else
    static constexpr const char *kVariable = "TMPDIR";
    static void set(const std::string &v) {
        // Empty stands for "was not set", so the variable is removed rather than left empty.
        if (v.empty()) unsetenv(kVariable);
        else setenv(kVariable, v.c_str(), 1);
    }
#endif
    std::string saved_ = std::getenv(kVariable) ? std::getenv(kVariable) : "";
    ScratchFile scratch_;
    fs::path folder_;
};

// The same i gives the same bytes, so a test can make a record again to compare: 7 gives an h, a
// zero byte, five more h and "7", while 300 gives just "300".
std::string record_number(size_t i) {
    // Lengths from none to a few hundred bytes, with zero bytes inside.
    std::string r(i % 300, char('a' + i % 26));
    if (r.size() > 2) r[1] = '\0';
    return r + std::to_string(i);
}

TEST(RecordSpool, RecordsPastTheBudgetComeBackInOrderAndByNumber) {
    OwnTempFolder tmp;
    {
        // The 5000 records come to some 756,000 bytes, far past this budget of 4096.
        RecordSpool spool("the test's records", 4096);
        std::vector<std::string> added;
        for (size_t i = 0; i < 5000; ++i) {
            // record_number always ends in a number and is never empty, so the empty record is put
            // in by hand.
            added.push_back(i == 7 ? std::string() : record_number(i));
            spool.add(added.back());
        }
        ASSERT_TRUE(spool.on_disk());
#if defined(_WIN32)
        // Its files lie in the temporary folder while it lives (on Linux they have no name).
        EXPECT_EQ(tmp.entries(), 2u);
#endif
        ASSERT_EQ(spool.size(), added.size());
        size_t seen = 0;
        spool.for_each([&](const std::string &r) { EXPECT_EQ(r, added[seen++]); });
        // A pass that stopped early would match in every record it gave; only the count shows it.
        EXPECT_EQ(seen, added.size());
        // Out of order, then on from there, then after more were added.
        for (size_t i : {4999u, 0u, 1u, 2u, 2500u, 7u, 8u, 4998u}) EXPECT_EQ(spool.at(i), added[i]) << i;
        // An add after reads must neither land on old records nor lose its number: 0 to 4999 are
        // taken, so this is 5000.
        spool.add("last");
        EXPECT_EQ(spool.at(5000), "last");
        EXPECT_EQ(spool.at(3), added[3]);
        RecordSpool moved = std::move(spool);
        EXPECT_EQ(moved.at(4), added[4]);
    }
    EXPECT_EQ(tmp.entries(), 0u);
}

TEST(RecordSpool, FewRecordsStayInMemory) {
    // These records take 5140 bytes, more than the budget given above, so this holds only under
    // the larger default.
    RecordSpool spool("the test's records");
    for (size_t i = 0; i < 100; ++i) spool.add(record_number(i));
    EXPECT_FALSE(spool.on_disk());
    EXPECT_EQ(spool.at(99), record_number(99));
}

TEST(TextSpool, TextPastItsMemoryComesBackWholeFromTheTemporaryFolder) {
    OwnTempFolder tmp;
    std::string added;
    {
        TextSpool spool;
        for (size_t i = 0; added.size() < (size_t(3) << 20); ++i) {
            added += record_number(i) + "\n";
            spool.add(record_number(i) + "\n");
        }
#if defined(_WIN32)
        EXPECT_EQ(tmp.entries(), 1u);
#endif
        std::string back;
        spool.for_each_chunk([&](const char *bytes, size_t n) { back.append(bytes, n); });
        // Compared outside EXPECT_EQ so that a failure prints two sizes, not megabytes of text.
        EXPECT_TRUE(back == added) << back.size() << " bytes back of " << added.size();
    }
    EXPECT_EQ(tmp.entries(), 0u);
}

TEST(InputList, EveryFieldOfAnInputSurvivesTheDisk) {
    InputList list(256);
    for (size_t i = 0; i < 200; ++i) {
        Input in;
        in.path = "dir/" + std::to_string(i) + ".fax";
        // Input 5 alone is shown under another name than its path, so a mix-up of the two fields
        // would be seen.
        in.shown = i == 5 ? "standard input" : in.path;
        in.relative = std::to_string(i) + ".fax";
        // Steps of 2, 3 and 5 bring every mix of the three fields: input 0 has both messages, 3
        // only the first, 5 only the second.
        in.fromTree = i % 2;
        in.skipped = i % 3 ? "" : "a link to a folder";
        in.unreadable = i % 5 ? "" : "cannot read the folder";
        list.add(in);
    }
    ASSERT_EQ(list.size(), 200u);
    // Input 5 is shown as "standard input" but has an ordinary path, which must not count; the
    // path "-" below does.
    EXPECT_FALSE(list.reads_stdin());
    list.for_each([](size_t i, const Input &in) {
        EXPECT_EQ(in.path, "dir/" + std::to_string(i) + ".fax");
        EXPECT_EQ(in.shown, i == 5 ? "standard input" : in.path);
        EXPECT_EQ(in.relative, std::to_string(i) + ".fax");
        EXPECT_EQ(in.fromTree, i % 2 == 1);
        EXPECT_EQ(in.skipped, i % 3 ? "" : "a link to a folder");
        EXPECT_EQ(in.unreadable, i % 5 ? "" : "cannot read the folder");
    });
    Input stdinput;
    stdinput.path = "-";
    list.add(stdinput);
    EXPECT_TRUE(list.reads_stdin());
    EXPECT_EQ(list[200].path, "-");
}

}  // namespace
