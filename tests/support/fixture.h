// Shared fixtures for the edclean tests: scratch trees, scan and JSON
// helpers, environment guards and child-process runners.
#ifndef EDCLEAN_TESTS_SUPPORT_FIXTURE_H
#define EDCLEAN_TESTS_SUPPORT_FIXTURE_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ed_scan/strlist.h"
#include "edclean_module.h"

namespace edtest {

using Paths = std::vector<std::string>;

// A scratch directory under /tmp, removed with everything in it at the end.
// root() is canonical, as a scan would report it.
class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree &) = delete;
    TempTree &operator=(const TempTree &) = delete;

    const std::string &root() const { return root_; }
    // root() + "/" + rel (rel may be empty: then root()).
    std::string path(const std::string &rel) const;

    // Each creates what is missing on the way (mkdir -p style) and returns
    // the absolute path of what it made.
    std::string dir(const std::string &rel);
    std::string file(const std::string &rel, const std::string &content = "");
    std::string link(const std::string &rel, const std::string &target);
    // A chain a/b/c/... of `levels` nested directories named `name` below
    // rel; returns the innermost path.
    std::string chain(const std::string &rel, int levels, const std::string &name = "d");

    // Directories of 200-byte names below rel down to one whose path is
    // exactly 4000 bytes, so that a name of 96 bytes or more inside it makes
    // a path past the 4096-byte limit; returns that path.
    std::string near_path_limit(const std::string &rel);

    bool exists(const std::string &rel) const;  // lstat succeeds, as for lexists

private:
    std::string root_;
};

// Creates the regular file at path, which must not exist yet, with size
// bytes (a hole: reading gives zeros). false when that fails.
bool make_sized_file(const std::string &path, long size);

// lstat of path succeeds: something (a dangling link included) is there.
bool lexists(const std::string &path);

// The names in the directory at path, "." and ".." left out (none when it
// cannot be read).
Paths names_in(const std::string &path);

// The paths of the lists that are left inside a directory of empty_dirs:
// none when removing zero_files and then empty_dirs removes all of it.
Paths left_inside_listed(const Paths &empty_dirs, const Paths &zero_files);

// paths in byte order.
Paths sorted(Paths paths);

// ed_register_roots of the given paths, as they are.
void register_roots(const Paths &roots);

// ed_scan_tree into fresh lists.
struct TreeScan {
    int rc = 0;
    Paths empty_dirs;
    Paths zero_files;
    int scanned = 0;
};
TreeScan scan_tree(const std::string &root, int include_hidden = 0, int include_zero_byte = 1);

// The strings of an ed_strlist.
Paths items(const ed_strlist &list);
Paths items(const ed::StrList &list);

// A JSON array of strings, built with yyjson (any bytes of valid UTF-8).
std::string json_array(const Paths &paths);

// edclean_scan: the document text, or nullopt with edclean_last_error() in
// *error (when error is given).
std::optional<std::string> scan_json(const char *dirs_json, const char *options_json = nullptr,
                                     std::string *error = nullptr);

// The document of a scan of these roots, or "NULL: <message>"; a scan that
// succeeds must leave the error slot empty.
std::string scan_of(const Paths &roots, const char *options = nullptr);
std::string scan_of(const Paths &roots, const std::string &options);

// A JSON array written out by hand: each path is the text that stands
// between its quotes.
std::string array_text(const Paths &paths);

// The expected result document, written out by hand likewise.
std::string doc_of(const Paths &empty_dirs, const Paths &zero_files, int scanned_dirs);

// A parsed result document.
struct ScanDoc {
    Paths empty_dirs;
    Paths zero_files;
    long scanned_dirs = -1;
    // A bounded scan's; empty when the document lacks them.
    Paths deferred;
    Paths undecided;
};
ScanDoc parse_doc(const std::string &doc);

// Sets (or, with nullopt, unsets) HOME for the scope.
class HomeGuard {
public:
    explicit HomeGuard(const std::optional<std::string> &value);
    ~HomeGuard();

private:
    std::optional<std::string> saved_;
};

// Runs fn in a forked child and returns its exit status (0 when fn returns
// true, 1 when false, 128+signal when killed). Use it for tests that need a
// pristine process (an empty registry) or a different user.
int in_child(const std::function<bool()> &fn);

// Like in_child, after switching the child to an unprivileged user (nobody).
// Returns -1 when that is impossible here.
int as_unprivileged(const std::function<bool()> &fn);

// Changes the working directory for the scope (for relative paths) and
// returns to the previous one afterwards.
class CwdGuard {
public:
    explicit CwdGuard(const std::string &dir);
    ~CwdGuard();
    CwdGuard(const CwdGuard &) = delete;
    CwdGuard &operator=(const CwdGuard &) = delete;

private:
    int saved_fd_ = -1;
};

// Makes openat2 fail with ENOSYS for the rest of the process, threads
// started later included, as on a kernel that lacks it. false when the
// platform refuses the filter. Setting EDCLEAN_TEST_NO_OPENAT2=1 in the
// environment of a test program does this before its first test.
bool disable_openat2();

// Makes every rename that asks not to replace anything (renameat2 with
// RENAME_NOREPLACE) fail with EINVAL for the rest of the process, threads
// started later included, as on a file system that cannot do it. false when
// the platform refuses the filter. Call it in a child (in_child).
bool refuse_rename_noreplace();

}  // namespace edtest

#endif
