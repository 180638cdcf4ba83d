// The program's path rules: where one path lies relative to another, as
// every part of the program asks it (a shared prefix of bytes is not
// enough, and "/" holds everything), and a path as a person typed it,
// resolved on the disk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include <string>
#include <string_view>
#include <vector>

#include "path_tree.h"
#include "support/fixture.h"

namespace {

struct Case {
    const char *path;
    const char *top;
    bool at_or_under;
    bool strictly_under;
};

constexpr Case kCases[] = {
    {"/a", "/a", true, false},
    {"/a/b", "/a", true, true},
    {"/a/b/c", "/a", true, true},
    {"/ab", "/a", false, false},   // a longer name, not a child
    {"/a", "/a/b", false, false},  // the parent is not under its child
    {"/", "/", true, false},
    {"/a", "/", true, true},
    {"/a/b", "/", true, true},
    {"var/tmp", "var", true, true},  // relative paths alike
    {"var/tmpx", "var/tmp", false, false},
    {"var", "var/tmp", false, false},
    {"/a/b", "/a/", true, true},  // a top ending in '/' holds what starts with it
    {"/a/", "/a/", true, false},
    {"/a", "/a/", false, false},
    {"/a", "", false, false},  // an empty top holds nothing
    {"", "", false, false},
};

TEST(PathTree, TellsWhetherAPathIsAtOrUnderAnother) {
    for (const Case &c : kCases) {
        EXPECT_EQ(cli::at_or_under(c.path, c.top), c.at_or_under) << c.path << " in " << c.top;
        EXPECT_EQ(cli::strictly_under(c.path, c.top), c.strictly_under) << c.path << " in " << c.top;
    }
}

// What holds a path and the name it has there, as the restore and the
// removal open a parent and then the entry by its name.
struct Split {
    const char *path;
    const char *parent;
    const char *name;
};

constexpr Split kSplits[] = {
    {"/a/b", "/a", "b"},  // parted at the last '/'
    {"/a", "/", "a"},     // a top-level entry lies in "/"
    {"/", "/", ""},       // "/" has no name in a parent
    {"a/b", "a", "b"},    // relative paths alike
    {"b", ".", "b"},      // a bare name lies in the working directory
};

TEST(PathTree, SplitsAPathIntoItsParentAndItsName) {
    for (const Split &c : kSplits) {
        EXPECT_EQ(cli::parent_of(c.path), c.parent) << c.path;
        EXPECT_EQ(cli::base_name(c.path), c.name) << c.path;
    }
}

// The directories above a path, as the clean and the restore collect
// those that hold what they handle.
struct Above {
    const char *path;
    std::vector<std::string> ancestors;  // nearest first
};

const Above kAbove[] = {
    {"/a/b/c", {"/a/b", "/a"}},  // "/" is above everything, so never named
    {"/a", {}},
    {"/", {}},
    {"", {}},
    {"a/b/c", {"a/b", "a"}},  // relative paths alike
    {"a", {}},
    {"/a/b/", {"/a/b", "/a"}},  // the empty name after a trailing '/' lies in "/a/b"
};

TEST(PathTree, NamesTheDirectoriesAboveAPathNearestFirst) {
    for (const Above &c : kAbove) {
        const std::string path = c.path;
        std::vector<std::string> got;
        for (std::string_view up : cli::ancestors(path)) got.emplace_back(up);
        EXPECT_EQ(got, c.ancestors) << c.path;
    }
}

TEST(PathTree, CountsDepthBySlashes) {
    EXPECT_EQ(cli::depth("/"), 1u);
    EXPECT_EQ(cli::depth("/a"), 1u);
    EXPECT_EQ(cli::depth("/a/b"), 2u);
    EXPECT_EQ(cli::depth("/a/b/c"), 3u);
}

// A typed path, relative to a tree that holds a directory d and a link to
// it; want is relative to the tree's canonical root ("" for the
// root itself, nullptr for a failure with the errno given).
struct Typed {
    const char *typed;
    cli::Resolve how;
    const char *want;
    int error;
};

constexpr cli::Resolve kScan = cli::Resolve::all_but_last, kJournal = cli::Resolve::what_exists;

const Typed kTyped[] = {
    {"d", kScan, "/d", 0},
    {"link", kScan, "/link", 0},   // a DIR that is a link stays one, to be refused as such
    {"link/x", kScan, "/d/x", 0},  // a link on the way is resolved
    {"link/..", kScan, "", 0},     // ".." last is resolved as the kernel does: above d
    {"./d//", kScan, "/d", 0},
    {".", kScan, "", 0},
    {"gone/x", kScan, nullptr, ENOENT},  // what holds the last component must exist
    {"d", kJournal, "/d", 0},
    {"link", kJournal, "/d", 0},                // links followed, as the journal's canonical paths were
    {"link/gone/x", kJournal, "/d/gone/x", 0},  // the part that exists resolved, the rest kept
    {"gone/x/../y/.", kJournal, "/gone/y", 0},  // the rest taken by its bytes
    {"", kJournal, "", 0},                      // the working directory
};

TEST(PathTree, ResolvesATypedPathAsItsUseAsks) {
    edtest::TempTree t;
    t.dir("d");
    t.link("link", "d");
    char real[PATH_MAX];
    ASSERT_NE(realpath(t.root().c_str(), real), nullptr);
    const std::string root = real;
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);
    for (const Typed &c : kTyped) {
        errno = 0;
        std::optional<std::string> got = cli::resolve_typed(c.typed, c.how);
        int error = errno;
        SCOPED_TRACE(std::string("'") + c.typed + "', " + (c.how == kScan ? "a DIR to scan" : "a journal's path"));
        if (c.want) {
            EXPECT_EQ(got, root + c.want);
        } else {
            EXPECT_EQ(got, std::nullopt);
            EXPECT_EQ(error, c.error);
        }
        if (c.typed[0] != '\0') {  // the same typed as an absolute path
            EXPECT_EQ(cli::resolve_typed(root + "/" + c.typed, c.how), got);
        }
    }
    EXPECT_EQ(cli::resolve_typed("/", kScan), "/");
    EXPECT_EQ(cli::resolve_typed("/..", kJournal), "/");
    ASSERT_EQ(chdir(cwd), 0);
}

TEST(PathTree, SortsDirectoriesDeepestFirstThenInDescendingByteOrder) {
    cli::Paths dirs = {"/r/a", "/r/a/b", "/r/b", "/r/a/b/c", "/r/ab", "/r/a/c"};
    cli::sort_for_removal(&dirs);
    const cli::Paths want = {"/r/a/b/c", "/r/a/c", "/r/a/b", "/r/b", "/r/ab", "/r/a"};
    EXPECT_EQ(dirs, want);
}

}  // namespace
