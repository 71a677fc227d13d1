// The input files of a run: files named on the command line, files found by
// walking directories, files listed by --files-from, and standard input.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "io/record_spool.h"

struct Input {
    std::string path;      // to open
    std::string shown;     // as messages name it
    std::string relative;  // its place under the output folder, its own name last
    bool fromTree = false;  // found in a directory or a list: a file of another kind is skipped, not failed
    std::string skipped;    // why a run leaves it, found in a tree (a link to a folder); empty for none
    std::string unreadable;  // a folder of the tree that cannot be read, and why: it fails
};

struct InputOptions {
    std::vector<std::string> operands;  // files, directories, "-" for standard input
    std::string filesFrom;              // a list of inputs, "-" for standard input; empty for none
    bool nulSeparated = false;          // the list's names end with NUL, not newline
    std::string glob;                   // walked files must match it by name; empty for all
    bool globIgnoresCase = false;       // --iglob: .FAX matches *.fax
    bool follow = false;                // links to folders are walked, each folder once
    std::string outputFolder;           // not walked: a run's earlier outputs are no inputs
};

// A run's inputs, spooled: a list may name millions, which only disk
// should hold; the run reads them back one at a time.
class InputList {
public:
    explicit InputList(size_t keptInMemory = RecordSpool::kKeptInMemory) : spool_("the inputs", keptInMemory) {}
    void add(const Input &in);
    size_t size() const { return spool_.size(); }
    bool empty() const { return spool_.empty(); }
    // From any thread; FaxError when the disk fails.
    Input operator[](size_t i) const;
    void for_each(const std::function<void(size_t, const Input &)> &take) const;
    bool reads_stdin() const { return readsStdin_; }

private:
    RecordSpool spool_;
    bool readsStdin_ = false;
};

// Every input in the order given, a directory's files sorted by path.
// Words that name nothing, and folders that cannot be read, go in as
// inputs, to fail with their cause. FaxError when the list cannot be read
// or holds a name longer than any path.
InputList gather_inputs(const InputOptions &o);

// Standard input copied to a temporary file, for the module's seeks; the
// copy goes when the object does. Input that does not begin as a fax file
// is not copied past its first bytes, nor any past 4 GiB.
class StdinCopy {
public:
    StdinCopy();  // FaxError when it cannot
    ~StdinCopy();
    StdinCopy(const StdinCopy &) = delete;
    StdinCopy &operator=(const StdinCopy &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// Whether the name matches the shell pattern (*, ?, [...]); ignoreCase: in
// any case, as Windows fax servers write .FAX.
bool name_matches(const std::string &pattern, const std::string &name, bool ignoreCase = false);
