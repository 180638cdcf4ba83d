// Guarded deletion through the module functions, with roots registered
// directly: the order of removal, every refusal and its message, and what is
// left on disk afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "edclean.h"
#include "support/fixture.h"
#include "support/messages.h"

namespace {

using edtest::Paths;
using edtest::TempTree;

using edtest::lexists;
using edtest::register_roots;

int depth(const std::string &p) { return static_cast<int>(std::count(p.begin(), p.end(), '/')); }

// What one deletion call did: its result, the message left in the slot, and
// the array as the call left it.
struct Removal {
    int count = 0;
    std::string message;
    Paths order;
};

// Calls fn on an array of pointers to the strings of paths, starting from an
// empty error slot.
Removal call_on_array(const Paths &paths, const std::function<int(char **, int)> &fn) {
    std::vector<char *> arr;
    for (const std::string &p : paths) arr.push_back(const_cast<char *>(p.c_str()));
    ed_clear_error();
    Removal r;
    r.count = fn(arr.data(), static_cast<int>(arr.size()));
    r.message = edclean_last_error();
    for (char *p : arr) r.order.emplace_back(p);
    return r;
}

Removal remove_dirs(const Paths &paths, int include_hidden = 0) {
    return call_on_array(paths, [&](char **a, int n) { return ed_delete_dirs_list(a, n, include_hidden); });
}

Removal remove_files(const Paths &paths) {
    return call_on_array(paths, [](char **a, int n) { return ed_delete_files_list(a, n); });
}

// The registered tree R and a tree O outside every root.
struct Trees {
    TempTree in;
    TempTree out;

    // "R", "R/x", "O", "O/x" name the trees and entries in them (the rest of
    // the spelling kept as written); anything else is taken as written.
    std::string expand(const std::string &p) const {
        if (p.empty()) return p;
        const TempTree *t = p[0] == 'R' ? &in : p[0] == 'O' ? &out : nullptr;
        if (!t || (p.size() > 1 && p[1] != '/')) return p;
        return t->root() + p.substr(1);
    }
    Paths expand(const Paths &ps) const {
        Paths out_paths;
        for (const std::string &p : ps) out_paths.push_back(expand(p));
        return out_paths;
    }
};

using Setup = std::function<void(Trees &)>;

Setup dirs(const Paths &rel) {
    return [rel](Trees &t) {
        for (const std::string &r : rel) t.in.dir(r);
    };
}

Setup files(const Paths &rel) {
    return [rel](Trees &t) {
        for (const std::string &r : rel) t.in.file(r);
    };
}

void fifo(TempTree &t, const std::string &rel) {
    if (mkfifo(t.path(rel).c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
}

// One call on a small tree. Paths are written with the R/O shorthand.
struct Case {
    const char *name;
    Setup setup;
    Paths listed;
    int removed;
    const char *message;  // "" when nothing was refused
    Paths gone;           // must not exist afterwards
    Paths kept;           // must still exist afterwards
    int include_hidden = 0;
    const char *cwd = nullptr;   // the call runs here
    const char *home = nullptr;  // HOME during the call
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

std::string case_name(const testing::TestParamInfo<Case> &info) { return info.param.name; }

enum class Kind { Dirs, Files };

void run_case(const Case &c, Kind kind) {
    Trees t;
    c.setup(t);
    register_roots({t.in.root()});
    std::optional<edtest::HomeGuard> home;
    if (c.home) home.emplace(t.expand(c.home));
    Removal r;
    {
        std::optional<edtest::CwdGuard> cwd;
        if (c.cwd) cwd.emplace(t.expand(c.cwd));
        Paths listed = t.expand(c.listed);
        r = kind == Kind::Dirs ? remove_dirs(listed, c.include_hidden) : remove_files(listed);
    }
    EXPECT_EQ(r.count, c.removed);
    EXPECT_EQ(r.message, c.message);
    for (const std::string &g : c.gone) EXPECT_FALSE(lexists(t.expand(g))) << g << " still exists";
    for (const std::string &k : c.kept) EXPECT_TRUE(lexists(t.expand(k))) << k << " was removed";
}

using namespace edtest::messages;

// ---- directories --------------------------------------------------------

class DirCase : public testing::TestWithParam<Case> {};

TEST_P(DirCase, RemovesOrRefuses) { run_case(GetParam(), Kind::Dirs); }

const Case kDirCases[] = {
    // Order: deepest first, equal depths in descending byte order.
    {"EqualDepthChildBeforeParentSpelledWithSlash", dirs({"b/a"}), {"R/b/", "R/b/a"}, 2, kNone, {"R/b"}, {}},
    {"EqualDepthChildBeforeParentEitherOrder", dirs({"b/a"}), {"R/b/a", "R/b/"}, 2, kNone, {"R/b"}, {}},
    {"EqualDepthDescendingLastMessage", files({"a/x"}), {"R/a", "R/b"}, 0, kNotEmpty, {}, {"R/a/x"}},
    {"EqualDepthDescendingLastMessageEitherOrder", files({"a/x"}), {"R/b", "R/a"}, 0, kNotEmpty, {}, {"R/a/x"}},
    {"DoubledSlashParentTriedFirst", dirs({"a/b"}), {"R/a/b", "R/a//"}, 1, kRmdirFailed, {"R/a/b"}, {"R/a"}},
    // Spellings of a path that is inside the root.
    {"TrailingSlash", dirs({"e"}), {"R/e/"}, 1, kNone, {"R/e"}, {}},
    {"DoubledSlash", dirs({"e"}), {"R//e"}, 1, kNone, {"R/e"}, {}},
    {"RelativePaths", dirs({"e", "f", "sub/g"}), {"e", "./f", "sub/g"}, 3, kNone,
     {"R/e", "R/f", "R/sub/g"}, {"R/sub"}, 0, "R"},
    {"DotLastComponent", dirs({"e"}), {"R/e/."}, 0, kRmdirFailed, {}, {"R/e"}},
    {"DotRelative", dirs({"e"}), {"."}, 0, kRmdirFailed, {}, {"R/e"}, 0, "R/e"},
    {"ThroughLinkIntoRoot", [](Trees &t) { t.in.dir("e"); t.out.link("in", t.in.root()); },
     {"O/in/e"}, 1, kNone, {"R/e"}, {"O/in"}},
    {"ThroughLinkWithinRoot", [](Trees &t) { t.in.dir("real/e"); t.in.link("alias", t.in.path("real")); },
     {"R/alias/e"}, 1, kNone, {"R/real/e"}, {"R/alias", "R/real"}},
    {"ThroughLinkOutOfRoot", [](Trees &t) { t.out.dir("e"); t.in.link("out", t.out.root()); },
     {"R/out/e"}, 0, kOutside, {}, {"O/e", "R/out"}},
    // The root itself.
    {"RegisteredRootItself", dirs({}), {"R"}, 1, kNone, {"R"}, {}},
    {"RegisteredRootWithTrailingSlash", dirs({}), {"R/"}, 1, kNone, {"R"}, {}},
    {"NonEmptyRootRefused", dirs({"e"}), {"R"}, 0, kRmdirFailed, {}, {"R/e"}},
    // Emptiness at the moment of removal.
    {"GainedFileRestProceed", [](Trees &t) { t.in.file("z/x", "data"); t.in.dir("a"); },
     {"R/z", "R/a"}, 1, kNotEmpty, {"R/a"}, {"R/z/x"}},
    {"GainedZeroByteFile", files({"z/x"}), {"R/z"}, 0, kNotEmpty, {}, {"R/z/x"}},
    {"GainedLink", [](Trees &t) { t.in.link("z/l", "nowhere"); }, {"R/z"}, 0, kNotEmpty, {}, {"R/z/l"}},
    {"OnlyChildNonEmptyUnlisted", files({"p/c/x"}), {"R/p"}, 0, kNotEmpty, {}, {"R/p/c/x"}},
    {"TopOfChainOnly", dirs({"t/u/v"}), {"R/t"}, 0, kRmdirFailed, {}, {"R/t/u/v"}},
    {"WholeChain", dirs({"t/u/v"}), {"R/t", "R/t/u", "R/t/u/v"}, 3, kNone, {"R/t"}, {}},
    // Hidden entries.
    {"HiddenOnlyChildHiddenOff", dirs({"D/.h"}), {"R/D"}, 0, kNotEmpty, {}, {"R/D/.h"}, 0},
    {"HiddenOnlyChildHiddenOn", dirs({"D/.h"}), {"R/D"}, 0, kRmdirFailed, {}, {"R/D/.h"}, 1},
    {"HiddenOnlyChildAnyNonZeroIsOn", dirs({"D/.h"}), {"R/D"}, 0, kRmdirFailed, {}, {"R/D/.h"}, -7},
    {"HiddenChildListedHiddenOff", dirs({"D/.h"}), {"R/D", "R/D/.h"}, 2, kNone, {"R/D"}, {}, 0},
    {"HiddenChildListedHiddenOn", dirs({"D/.h"}), {"R/D", "R/D/.h"}, 2, kNone, {"R/D"}, {}, 1},
    {"HiddenNameOfListedPath", dirs({".h"}), {"R/.h"}, 1, kNone, {"R/.h"}, {}, 0},
    // Links as listed entries.
    {"LinkToOutsideDir", [](Trees &t) { t.in.link("l", t.out.dir("t")); }, {"R/l"}, 0, kOutside, {},
     {"R/l", "O/t"}},
    {"DanglingLink", [](Trees &t) { t.in.link("l", t.in.path("nowhere")); }, {"R/l"}, 0, kOutside, {},
     {"R/l"}},
    {"LinkToInsideDir", [](Trees &t) { t.in.link("l", t.in.dir("t")); }, {"R/l"}, 0, kSymlink, {},
     {"R/l", "R/t"}},
    {"LinkSlashToEmptyDirNeverRemovedThroughLink", [](Trees &t) { t.in.link("l", t.in.dir("t")); },
     {"R/l/"}, 0, kRmdirFailed, {}, {"R/l", "R/t"}},
    {"LinkSlashToNonEmptyDir", [](Trees &t) { t.in.link("l", t.in.dir("t")); t.in.file("t/x"); },
     {"R/l/"}, 0, kNotEmpty, {}, {"R/l", "R/t/x"}},
    {"LinkSlashToOutsideDir", [](Trees &t) { t.in.link("l", t.out.dir("t")); }, {"R/l/"}, 0, kOutside, {},
     {"R/l", "O/t"}},
    // Missing entries.
    {"GivenTwice", dirs({"e"}), {"R/e", "R/e"}, 1, kNotFound, {"R/e"}, {}},
    {"MissingParentExists", dirs({}), {"R/nx"}, 0, kNotFound, {}, {}},
    {"MissingParentMissing", dirs({}), {"R/nx/y"}, 0, kOutside, {}, {}},
    {"ParentIsAFile", files({"f"}), {"R/f/x"}, 0, kNotFound, {}, {"R/f"}},
    // Too long to name anything: judged by the parent of its first 4095 bytes.
    {"TooLongParentExists", dirs({}), {"R/" + std::string(5000, 'x')}, 0, kNotFound, {}, {}},
    {"TooLongParentMissing", dirs({}), {"R/nx/" + std::string(5000, 'x')}, 0, kOutside, {}, {}},
    // Wrong kinds, "..", outside.
    {"FileGivenToDirs", files({"f"}), {"R/f"}, 0, kNotDir, {}, {"R/f"}},
    {"FifoGivenToDirs", [](Trees &t) { fifo(t.in, "p"); }, {"R/p"}, 0, kNotDir, {}, {"R/p"}},
    {"DotDotInside", dirs({"e"}), {"R/e/../e"}, 0, kDotDot, {}, {"R/e"}},
    {"DotDotLast", dirs({"e"}), {"R/e/.."}, 0, kDotDot, {}, {"R/e"}},
    {"OutsideTree", [](Trees &t) { t.out.dir("e"); }, {"O/e"}, 0, kOutside, {}, {"O/e"}},
    // The home directory.
    {"HomeUnderRoot", dirs({"home"}), {"R/home"}, 0, kSystemRoot, {}, {"R/home"}, 0, nullptr, "R/home"},
    {"HomeWithTrailingSlash", dirs({"home"}), {"R/home/"}, 0, kSystemRoot, {}, {"R/home"}, 0, nullptr,
     "R/home"},
    {"HomeWithDoubledSlash", dirs({"home"}), {"R//home"}, 0, kSystemRoot, {}, {"R/home"}, 0, nullptr,
     "R/home"},
    {"HomeNamedThroughLink", [](Trees &t) { t.in.link("hl", t.in.dir("home")); }, {"R/home"}, 0, kSystemRoot,
     {}, {"R/home"}, 0, nullptr, "R/hl"},
    {"HomeSpelledWithSlash", dirs({"home"}), {"R/home"}, 0, kSystemRoot, {}, {"R/home"}, 0, nullptr,
     "R/home/"},
    {"HomeRelative", dirs({"home"}), {"."}, 0, kSystemRoot, {}, {"R/home"}, 0, "R/home", "R/home"},
    {"HomeElsewhere", dirs({"home"}), {"R/home"}, 1, kNone, {"R/home"}, {}, 0, nullptr, "O"},
    // The fixed Windows spellings are protected as written, wherever they lead.
    {"WindowsSpellingSlash", dirs({"C:/Windows"}), {"C:/Windows"}, 0, kSystemRoot, {}, {"R/C:/Windows"}, 0, "R"},
    {"WindowsSpellingLowerCase", dirs({"c:/windows"}), {"c:/windows"}, 0, kSystemRoot, {}, {"R/c:/windows"}, 0,
     "R"},
    {"WindowsSpellingBackslash", dirs({"C:\\Windows"}), {"C:\\Windows"}, 0, kSystemRoot, {}, {"R/C:\\Windows"},
     0, "R"},
    {"WindowsLookalikeNotProtected", dirs({"C:/windows"}), {"C:/windows"}, 1, kNone, {"R/C:/windows"}, {}, 0, "R"},
};

INSTANTIATE_TEST_SUITE_P(Table, DirCase, testing::ValuesIn(kDirCases), case_name);

// ---- files --------------------------------------------------------------

class FileCase : public testing::TestWithParam<Case> {};

TEST_P(FileCase, RemovesOrRefuses) { run_case(GetParam(), Kind::Files); }

const Case kFileCases[] = {
    {"ZeroByte", files({"z"}), {"R/z"}, 1, kNone, {"R/z"}, {}},
    {"HiddenZeroByte", files({".z"}), {"R/.z"}, 1, kNone, {"R/.z"}, {}},
    {"HiddenZeroByteInHiddenDir", files({".d/.z"}), {"R/.d/.z"}, 1, kNone, {"R/.d/.z"}, {"R/.d"}},
    // Files are taken in the given order: the message is the last one's.
    {"GivenOrderLastMessageSize", [](Trees &t) { t.in.file("big", "x"); }, {"R/nx", "R/big"}, 0, kNotZero,
     {}, {"R/big"}},
    {"GivenOrderLastMessageMissing", [](Trees &t) { t.in.file("big", "x"); }, {"R/big", "R/nx"}, 0,
     kNotFound, {}, {"R/big"}},
    {"RefusalDoesNotStopTheRest", [](Trees &t) { t.in.file("big", "x"); t.in.file("z"); },
     {"R/big", "R/z"}, 1, kNotZero, {"R/z"}, {"R/big"}},
    {"GivenTwice", files({"z"}), {"R/z", "R/z"}, 1, kNotFound, {"R/z"}, {}},
    {"MissingParentExists", dirs({}), {"R/nx"}, 0, kNotFound, {}, {}},
    {"MissingParentMissing", dirs({}), {"R/nx/y"}, 0, kOutside, {}, {}},
    {"TooLongParentExists", dirs({}), {"R/" + std::string(5000, 'x')}, 0, kNotFound, {}, {}},
    {"TooLongParentMissing", dirs({}), {"R/nx/" + std::string(5000, 'x')}, 0, kOutside, {}, {}},
    {"DirGivenToFiles", dirs({"d"}), {"R/d"}, 0, kNotRegular, {}, {"R/d"}},
    {"RootGivenToFiles", dirs({}), {"R"}, 0, kNotRegular, {}, {"R"}},
    {"DirDotGivenToFiles", dirs({"d"}), {"R/d/."}, 0, kNotRegular, {}, {"R/d"}},
    {"FifoGivenToFiles", [](Trees &t) { fifo(t.in, "p"); }, {"R/p"}, 0, kNotRegular, {}, {"R/p"}},
    {"LinkToInsideFile", [](Trees &t) { t.in.link("l", t.in.file("z")); }, {"R/l"}, 0, kSymlink, {},
     {"R/l", "R/z"}},
    {"LinkToOutsideFile", [](Trees &t) { t.in.link("l", t.out.file("z")); }, {"R/l"}, 0, kOutside, {},
     {"R/l", "O/z"}},
    {"DanglingLink", [](Trees &t) { t.in.link("l", t.in.path("nowhere")); }, {"R/l"}, 0, kOutside, {},
     {"R/l"}},
    {"LinkSlashToInsideDir", [](Trees &t) { t.in.link("l", t.in.dir("d")); }, {"R/l/"}, 0, kNotRegular, {},
     {"R/l", "R/d"}},
    {"FileWithTrailingSlash", files({"z"}), {"R/z/"}, 0, kNotFound, {}, {"R/z"}},
    {"FileWithDotComponent", files({"z"}), {"R/z/."}, 0, kNotFound, {}, {"R/z"}},
    {"DoubledSlash", files({"z"}), {"R//z"}, 1, kNone, {"R/z"}, {}},
    {"DotComponentInside", files({"z"}), {"R/./z"}, 1, kNone, {"R/z"}, {}},
    {"RelativePaths", files({"z", "y", "sub/x"}), {"z", "./y", "sub/x"}, 3, kNone, {"R/z", "R/y", "R/sub/x"},
     {"R/sub"}, 0, "R"},
    {"ThroughLinkIntoRoot", [](Trees &t) { t.in.file("z"); t.out.link("in", t.in.root()); }, {"O/in/z"}, 1,
     kNone, {"R/z"}, {"O/in"}},
    {"ThroughLinkOutOfRoot", [](Trees &t) { t.out.file("z"); t.in.link("out", t.out.root()); }, {"R/out/z"},
     0, kOutside, {}, {"O/z"}},
    {"DotDot", files({"sub/z"}), {"R/sub/../sub/z"}, 0, kDotDot, {}, {"R/sub/z"}},
    {"OutsideTree", [](Trees &t) { t.out.file("z"); }, {"O/z"}, 0, kOutside, {}, {"O/z"}},
    {"HomeIsNoConcernOfFiles", files({"z"}), {"R/z"}, 1, kNone, {"R/z"}, {}, 0, nullptr, "R/z"},
    {"ProtectedSpellingIsNoConcernOfFiles", files({"C:/Windows"}), {"C:/Windows"}, 1, kNone, {"R/C:/Windows"},
     {}, 0, "R"},
};

INSTANTIATE_TEST_SUITE_P(Table, FileCase, testing::ValuesIn(kFileCases), case_name);

// ---- order --------------------------------------------------------------

TEST(DeleteDirs, ChainGoesDeepestFirstWhateverTheOrderSent) {
    Paths rel = {"a", "a/b", "a/b/c"};
    std::sort(rel.begin(), rel.end());
    do {
        TempTree t;
        t.dir("a/b/c");
        register_roots({t.root()});
        Paths listed;
        for (const std::string &r : rel) listed.push_back(t.path(r));
        Removal r = remove_dirs(listed);
        EXPECT_EQ(r.count, 3) << rel[0] << " " << rel[1] << " " << rel[2];
        EXPECT_EQ(r.message, "");
        EXPECT_EQ(r.order, (Paths{t.path("a/b/c"), t.path("a/b"), t.path("a")})) << "the array is sorted in place";
        EXPECT_FALSE(t.exists("a"));
    } while (std::next_permutation(rel.begin(), rel.end()));
}

TEST(DeleteDirs, SortsByDepthThenDescendingBytes) {
    TempTree t;
    register_roots({t.root()});
    // Nothing of this exists: the order is all that is looked at.
    Paths listed = {"", t.path("a"), t.path("b/c"), t.path("\xc3\xa9"), t.path("B"), t.path("a//"),
                    t.path("b"), ""};
    Removal r = remove_dirs(listed);
    EXPECT_EQ(r.count, 0);
    Paths want = {t.path("a//"), t.path("b/c"), t.path("\xc3\xa9"), t.path("b"), t.path("a"), t.path("B"), "",
                  ""};
    EXPECT_EQ(r.order, want) << "bytes compare unsigned; \"\" has depth 0";
}

// A wide tree sent in random order: every directory goes, each after all of
// the listed directories below it.
TEST(DeleteDirs, ShuffledWideTreeIsRemovedWhole) {
    TempTree t;
    Paths listed;
    for (int i = 0; i < 10; i++) {
        std::string a = "d" + std::to_string(i);
        listed.push_back(t.dir(a));
        for (int j = 0; j < 10; j++) {
            std::string b = a + "/d" + std::to_string(j);
            listed.push_back(t.dir(b));
            for (int k = 0; k < 10; k++) listed.push_back(t.dir(b + "/d" + std::to_string(k)));
        }
    }
    register_roots({t.root()});
    std::mt19937 rng(12345);
    std::shuffle(listed.begin(), listed.end(), rng);
    Removal r = remove_dirs(listed);
    EXPECT_EQ(r.count, 1110);
    EXPECT_EQ(r.message, "");
    EXPECT_TRUE(std::is_sorted(r.order.begin(), r.order.end(),
                               [](const std::string &a, const std::string &b) { return depth(a) > depth(b); }));
    EXPECT_EQ(edtest::scan_tree(t.root()).empty_dirs, Paths{t.root()}) << "only the unlisted root is left";
}

// ---- unusable arrays ----------------------------------------------------

TEST(DeleteLists, NullArrayOrNegativeCountIsRefusedWhole) {
    char *one[] = {const_cast<char *>("/nowhere")};
    struct Row {
        char **arr;
        int count;
    };
    const Row rows[] = {{nullptr, 0}, {nullptr, 3}, {one, -1}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "count " << row.count << (row.arr ? " array" : " NULL"));
        ed_clear_error();
        EXPECT_EQ(ed_delete_dirs_list(row.arr, row.count, 0), -1);
        EXPECT_STREQ(edclean_last_error(), "invalid dirs list");
        ed_clear_error();
        EXPECT_EQ(ed_delete_files_list(row.arr, row.count), -1);
        EXPECT_STREQ(edclean_last_error(), "invalid files list");
    }
}

TEST(DeleteLists, EmptyCountAndEmptyElementsLeaveTheSlotAlone) {
    TempTree t;
    std::string e = t.dir("e");
    std::string z = t.file("z");
    register_roots({t.root()});
    char empty[] = "";
    char *none[] = {nullptr};
    char *blanks[] = {empty, nullptr, empty};
    char *mixed_dirs[] = {nullptr, empty, const_cast<char *>(e.c_str()), nullptr, empty};
    char *mixed_files[] = {empty, const_cast<char *>(z.c_str()), nullptr};

    ed_set_error("%s", "earlier");
    EXPECT_EQ(ed_delete_dirs_list(none, 0, 0), 0);
    EXPECT_EQ(ed_delete_files_list(none, 0), 0);
    EXPECT_EQ(ed_delete_dirs_list(blanks, 3, 0), 0);
    EXPECT_EQ(ed_delete_files_list(blanks, 3), 0);
    EXPECT_STREQ(edclean_last_error(), "earlier") << "nothing refused, so nothing written";

    EXPECT_EQ(ed_delete_dirs_list(mixed_dirs, 5, 0), 1);
    EXPECT_EQ(ed_delete_files_list(mixed_files, 3), 1);
    EXPECT_STREQ(edclean_last_error(), "earlier");
    EXPECT_FALSE(t.exists("e"));
    EXPECT_FALSE(t.exists("z"));
}

// ---- protected directories ----------------------------------------------

// "/" and "/usr" are never removed: refused as outside when no root covers
// them, as protected when one does. (Neither is empty, so nothing here can
// remove anything even if a check were missing.)
TEST(DeleteDirs, FileSystemRootAndUsr) {
    struct Row {
        Paths roots;
        const char *path;
        const char *message;
    };
    TempTree t;
    const Row rows[] = {
        {{t.root()}, "/", kOutside},
        {{t.root()}, "/usr", kOutside},
        {{t.root()}, "/usr/", kOutside},
        {{"/"}, "/", kSystemRoot},
        {{"/"}, "//", kSystemRoot},
        {{"/"}, "/usr", kOutside},  // a root of "/" covers only itself
        {{"/", "/usr"}, "/usr", kSystemRoot},
        {{"/", "/usr"}, "/usr/", kSystemRoot},
        {{"/", "/usr"}, "/usr//", kSystemRoot},
        {{"/", "/usr"}, "//usr", kSystemRoot},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        ed_clear_roots();
        for (const std::string &root : row.roots) register_roots({root});
        Removal r = remove_dirs({row.path});
        EXPECT_EQ(r.count, 0);
        EXPECT_EQ(r.message, row.message);
    }
    // A relative spelling is protected too.
    {
        edtest::CwdGuard cwd("/");
        Removal r = remove_dirs({"usr"});
        EXPECT_EQ(r.count, 0);
        EXPECT_EQ(r.message, kSystemRoot);
    }
    ed_clear_roots();
    EXPECT_TRUE(lexists("/usr"));
}

// ---- failures of the removal itself --------------------------------------

// Run by an unprivileged user: a directory it may not write keeps its
// entries ("rmdir failed", "unlink failed"), and one it may not search hides
// them ("path not found", which any failure to describe the entry gives).
TEST(DeleteLists, RemovalRefusedByPermissions) {
    TempTree t;
    chmod(t.root().c_str(), 0755);
    std::string e = t.dir("ro/e");
    std::string z = t.file("ro/z");
    std::string hidden_dir = t.dir("locked/e");
    std::string hidden_file = t.file("locked/z");
    chmod(t.path("ro").c_str(), 0555);
    chmod(t.path("locked").c_str(), 0);
    int status = edtest::as_unprivileged([&] {
        register_roots({t.root()});
        struct Row {
            Removal got;
            const char *want;
        };
        const Row rows[] = {
            {remove_dirs({e}), kRmdirFailed},
            {remove_files({z}), "unlink failed"},
            {remove_dirs({hidden_dir}), kNotFound},
            {remove_files({hidden_file}), kNotFound},
        };
        bool ok = true;
        for (const Row &row : rows) {
            if (row.got.count == 0 && row.got.message == row.want) continue;
            std::fprintf(stderr, "%s: got %d \"%s\", want 0 \"%s\"\n", row.got.order[0].c_str(), row.got.count,
                         row.got.message.c_str(), row.want);
            ok = false;
        }
        return ok;
    });
    ASSERT_NE(status, -1) << "cannot switch to an unprivileged user";
    EXPECT_EQ(status, 0);
    for (const std::string &p : {e, z, hidden_dir, hidden_file}) EXPECT_TRUE(lexists(p)) << p;
}

// ---- paths too long to name anything --------------------------------------

// Makes directories below t's root until their path is exactly len bytes
// long, and returns that path.
std::string dir_of_length(TempTree &t, size_t len) {
    std::string rel;
    while (t.root().size() + 1 + rel.size() < len) {
        size_t room = len - t.root().size() - 1 - rel.size() - (rel.empty() ? 0 : 1);
        if (!rel.empty()) rel += "/";
        rel += std::string(std::min<size_t>(room, 200), 'd');
        if (rel.back() == '/') rel.pop_back();
    }
    std::string p = t.dir(rel);
    if (p.size() != len) throw std::runtime_error("could not make a path of the length asked for");
    return p;
}

// An entry that exists but whose path is kPathMax bytes or more is kept with
// "path not found", as lstat of its path says; one byte less is removed.
TEST(DeleteLists, PathsOf4096BytesOrMoreAreNeverRemoved) {
    struct Row {
        size_t total;  // bytes in the listed path, NUL not counted
        bool dir;
    };
    const Row rows[] = {{4095, true}, {4095, false}, {4096, true}, {4096, false}, {4200, true}, {4200, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.total << (row.dir ? " dir" : " file"));
        TempTree t;
        // The parent's own path fits, so the entry is reachable through it.
        const std::string name(std::max<size_t>(10, row.total - 4000), row.dir ? 'e' : 'z');
        std::string parent = dir_of_length(t, row.total - 1 - name.size());
        std::string path = parent + "/" + name;
        ASSERT_EQ(path.size(), row.total);
        int pfd = open(parent.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(pfd, 0);
        if (row.dir) {
            ASSERT_EQ(mkdirat(pfd, name.c_str(), 0755), 0);
        } else {
            int fd = openat(pfd, name.c_str(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            close(fd);
        }
        register_roots({t.root()});
        Removal r = row.dir ? remove_dirs({path}) : remove_files({path});
        struct stat st;
        bool kept = fstatat(pfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        close(pfd);
        ed_clear_roots();
        if (row.total < 4096) {
            EXPECT_EQ(r.count, 1);
            EXPECT_EQ(r.message, kNone);
            EXPECT_FALSE(kept);
        } else {
            EXPECT_EQ(r.count, 0);
            EXPECT_EQ(r.message, kNotFound);
            EXPECT_TRUE(kept);
        }
    }
}

// ---- files in use ---------------------------------------------------------

// A second process that opens a file and holds it open until told to go on;
// then, if it may write, it appends to the file and exits.
class Holder {
public:
    Holder(const std::string &path, int flags) {
        int ready[2], go[2];
        if (pipe(ready) != 0 || pipe(go) != 0) throw std::runtime_error("pipe");
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            close(ready[0]);
            close(go[1]);
            int fd = open(path.c_str(), flags | O_CLOEXEC);
            char ok = fd >= 0 ? 'y' : 'n';
            if (write(ready[1], &ok, 1) != 1) _exit(2);
            char c;
            if (read(go[0], &c, 1) != 1) _exit(2);
            if ((flags & O_ACCMODE) != O_RDONLY && write(fd, "late", 4) != 4) _exit(1);
            _exit(0);
        }
        close(ready[1]);
        close(go[0]);
        go_ = go[1];
        char c = 'n';
        opened_ = read(ready[0], &c, 1) == 1 && c == 'y';
        close(ready[0]);
    }
    ~Holder() { finish(); }

    bool opened() const { return opened_; }
    // Lets it go on and waits for it; its exit status.
    int finish() {
        if (pid_ <= 0) return -1;
        if (write(go_, "g", 1) != 1) return -1;
        close(go_);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool opened_ = false;
};

std::string contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool same_times(const struct stat &a, const struct stat &b) {
    auto eq = [](const struct timespec &x, const struct timespec &y) {
        return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
    };
    return eq(a.st_atim, b.st_atim) && eq(a.st_mtim, b.st_mtim) && eq(a.st_ctim, b.st_ctim);
}

// A zero-byte file another process holds open for writing is a running
// program's fresh output: it is kept, untouched (not even its times), and
// what the program writes later is still there. Open only for reading, it
// goes.
TEST(DeleteFiles, AFileOpenForWritingElsewhereIsKept) {
    struct Row {
        const char *name;
        int flags;
        bool kept;
    };
    const Row rows[] = {
        {"write only", O_WRONLY, true},
        {"read and write", O_RDWR, true},
        {"appending", O_WRONLY | O_APPEND, true},
        {"read only", O_RDONLY, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TempTree t;
        std::string z = t.file("z");
        register_roots({t.root()});
        struct stat before, after;
        ASSERT_EQ(lstat(z.c_str(), &before), 0);
        Holder holder(z, row.flags);
        ASSERT_TRUE(holder.opened());
        Removal r = remove_files({z});
        EXPECT_EQ(r.count, row.kept ? 0 : 1);
        EXPECT_EQ(r.message, row.kept ? kInUse : kNone);
        if (row.kept) {
            ASSERT_EQ(lstat(z.c_str(), &after), 0);
            EXPECT_TRUE(same_times(before, after)) << "the checks changed the file's times";
        }
        EXPECT_EQ(holder.finish(), 0);
        if (row.kept) {
            EXPECT_EQ(contents(z), "late");
        }
        EXPECT_EQ(lexists(z), row.kept);
        ed_clear_roots();
    }
}

// A user who may remove a file but not lease it (not its owner), or not even
// read it, still has it removed when every other check passes; one it may
// not remove is kept.
TEST(DeleteFiles, WithoutALeaseTheOtherChecksStillDecide) {
    TempTree t;
    chmod(t.root().c_str(), 0755);
    std::string open_dir = t.dir("open");
    chmod(open_dir.c_str(), 0777);
    std::string readable = t.file("open/readable");
    std::string unreadable = t.file("open/unreadable");
    std::string full = t.file("open/full", "data");
    chmod(unreadable.c_str(), 0);
    int status = edtest::as_unprivileged([&] {
        register_roots({t.root()});
        Removal r = remove_files({readable, unreadable, full});
        if (r.count != 2 || r.message != kNotZero) {
            std::fprintf(stderr, "got %d \"%s\"\n", r.count, r.message.c_str());
            return false;
        }
        return true;
    });
    ASSERT_NE(status, -1) << "cannot switch to an unprivileged user";
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(lexists(readable));
    EXPECT_FALSE(lexists(unreadable));
    EXPECT_EQ(contents(full), "data");
}

}  // namespace
