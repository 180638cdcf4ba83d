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

// Counts slashes, not path components, so a trailing or doubled slash adds depth: "/r/b/" and
// "/r/b/a" both count 3, and "/r/a//" counts 4. The order checks below depend on this way of
// counting.
int depth(const std::string &p) { return static_cast<int>(std::count(p.begin(), p.end(), '/')); }

// What one deletion call did: its result, the message left in the slot, and
// the array as the call left it.
struct Removal {
    int count = 0;
    std::string message;
    // The strings in the order the call left their pointers, not the order sent. This is how a
    // test sees that a list of directories was sorted in place.
    Paths order;
};

// Calls fn on an array of pointers to the strings of paths, starting from an
// empty error slot.
Removal call_on_array(const Paths &paths, const std::function<int(char **, int)> &fn) {
    // The array borrows the strings of paths, which must stay alive and unchanged until the call
    // has returned and the order has been copied. The const_cast fits the char ** parameter; the
    // calls may reorder pointers, but the text is shared with the caller. An empty string becomes
    // a pointer to "", not a null pointer.
    std::vector<char *> arr;
    for (const std::string &p : paths) arr.push_back(const_cast<char *>(p.c_str()));
    // A call that refuses nothing leaves the slot as it was, so without this step the message of
    // an earlier call would be taken for one of this call.
    ed_clear_error();
    Removal r;
    r.count = fn(arr.data(), static_cast<int>(arr.size()));
    // Copied into a string of its own, so that a later call which writes the slot cannot change a
    // result already taken.
    r.message = edclean_last_error();
    for (char *p : arr) r.order.emplace_back(p);
    return r;
}

// include_hidden goes through as a plain int, not a bool, so a table row can show that a value
// such as -7 counts as on.
Removal remove_dirs(const Paths &paths, int include_hidden = 0) {
    return call_on_array(paths, [&](char **a, int n) { return ed_delete_dirs_list(a, n, include_hidden); });
}

// Same steps as remove_dirs, but with no hidden setting, since the list call for files takes none.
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
        // An empty string stays empty instead of turning into a root, so it can still stand for an
        // empty element.
        if (p.empty()) return p;
        const TempTree *t = p[0] == 'R' ? &in : p[0] == 'O' ? &out : nullptr;
        // A letter R or O counts as shorthand only when it stands alone or a slash follows: "Rx"
        // stays "Rx". "R//e" becomes the root followed by "//e", so the doubled slash under test
        // survives. Spellings such as ".", "./f" and "C:/Windows" pass through unchanged and are
        // resolved from the working directory.
        if (!t || (p.size() > 1 && p[1] != '/')) return p;
        return t->root() + p.substr(1);
    }
    // Keeps order and duplicates, which the cases on removal order and on a path given twice rely
    // on.
    Paths expand(const Paths &ps) const {
        Paths out_paths;
        for (const std::string &p : ps) out_paths.push_back(expand(p));
        return out_paths;
    }
};

using Setup = std::function<void(Trees &)>;

// The list is captured by value because the closure is stored in a static table and runs long
// after the argument has gone. An empty list leaves a tree with nothing but its root.
Setup dirs(const Paths &rel) {
    return [rel](Trees &t) {
        for (const std::string &r : rel) t.in.dir(r);
    };
}

// Files are made without content, so they have zero bytes. A row that needs a file with data
// writes its own lambda and passes the text.
Setup files(const Paths &rel) {
    return [rel](Trees &t) {
        for (const std::string &r : rel) t.in.file(r);
    };
}

// Throws when the FIFO cannot be made. Otherwise the row would run on a missing path and fail with
// a misleading "path not found" instead of pointing at the setup.
void fifo(TempTree &t, const std::string &rel) {
    if (mkfifo(t.path(rel).c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
}

// One call on a small tree. Paths are written with the R/O shorthand.
struct Case {
    // Becomes part of the test's name, so it must be unique within its table and made of letters
    // and digits, as GoogleTest requires of parameter names.
    const char *name;
    Setup setup;
    // Sent in this order. For directories the call sorts the list itself; for files the order
    // decides which refusal comes last.
    Paths listed;
    int removed;
    // The slot keeps one message, so with several refusals this is the last one in processing
    // order, not the first and not a list.
    const char *message;  // "" when nothing was refused
    Paths gone = {};      // must not exist afterwards
    Paths kept = {};      // must still exist afterwards
    // Used for directories; run_case does not pass it on for files.
    int include_hidden = 0;
    // Null leaves the working directory as it is. The R/O shorthand works here too, and rows with
    // relative paths need this set, or their paths would be looked up wherever the test program
    // was started.
    const char *cwd = nullptr;   // the call runs here
    // Null leaves HOME as the test program found it. A value is expanded but otherwise kept as
    // spelled, so a link or a trailing slash in HOME reaches the code under test.
    const char *home = nullptr;  // HOME during the call
};

// GoogleTest finds this overload by argument lookup and prints the row's name in failure reports
// instead of a dump of the struct's bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

std::string case_name(const testing::TestParamInfo<Case> &info) { return info.param.name; }

enum class Kind { Dirs, Files };

// Builds the trees, registers only the inner one as a root, makes one call and then compares
// count, message and disk. The outer tree stays unregistered, so an entry in it can be removed
// only through a path that resolves into the inner tree.
void run_case(const Case &c, Kind kind) {
    // Declared first so that it outlives the HOME and working directory guards, which may point
    // into these trees.
    Trees t;
    c.setup(t);
    register_roots({t.in.root()});
    std::optional<edtest::HomeGuard> home;
    if (c.home) home.emplace(t.expand(c.home));
    Removal r;
    {
        // The inner scope ends the guard before the checks run, so the changed working directory
        // covers the deletion and nothing else.
        std::optional<edtest::CwdGuard> cwd;
        if (c.cwd) cwd.emplace(t.expand(c.cwd));
        Paths listed = t.expand(c.listed);
        r = kind == Kind::Dirs ? remove_dirs(listed, c.include_hidden) : remove_files(listed);
    }
    // These are EXPECT checks, so a failing row reports a wrong count, a wrong message and wrong
    // leftovers together instead of stopping at the first.
    EXPECT_EQ(r.count, c.removed);
    EXPECT_EQ(r.message, c.message);
    for (const std::string &g : c.gone) EXPECT_FALSE(lexists(t.expand(g))) << g << " still exists";
    // The check looks at the name itself and not at what a link points to. That is why a dangling
    // link can be listed as kept.
    for (const std::string &k : c.kept) EXPECT_TRUE(lexists(t.expand(k))) << k << " was removed";
}

using namespace edtest::messages;

// ---- directories --------------------------------------------------------

class DirCase : public testing::TestWithParam<Case> {};

// Order decides several rows. "R/b/" and "R/b/a" have equal depth, and descending bytes put the
// longer one first, so the child goes before its parent and both are removed. "R/a//" is one slash
// deeper than "R/a/b", so there the parent is tried while its child still exists: it fails, the
// child goes, and the count is 1.
TEST_P(DirCase, RemovesOrRefuses) { run_case(GetParam(), Kind::Dirs); }

// A table of cases, one to a row or two: the formatter would spread each over many lines.
// clang-format off
const Case kDirCases[] = {
    // Order: deepest first, equal depths in descending byte order.
    {.name = "EqualDepthChildBeforeParentSpelledWithSlash", .setup = dirs({"b/a"}), .listed = {"R/b/", "R/b/a"},
     .removed = 2, .message = kNone, .gone = {"R/b"}},
    {.name = "EqualDepthChildBeforeParentEitherOrder", .setup = dirs({"b/a"}), .listed = {"R/b/a", "R/b/"},
     .removed = 2, .message = kNone, .gone = {"R/b"}},
    {.name = "EqualDepthDescendingLastMessage", .setup = files({"a/x"}), .listed = {"R/a", "R/b"}, .removed = 0,
     .message = kNotEmpty, .kept = {"R/a/x"}},
    {.name = "EqualDepthDescendingLastMessageEitherOrder", .setup = files({"a/x"}), .listed = {"R/b", "R/a"},
     .removed = 0, .message = kNotEmpty, .kept = {"R/a/x"}},
    {.name = "DoubledSlashParentTriedFirst", .setup = dirs({"a/b"}), .listed = {"R/a/b", "R/a//"}, .removed = 1,
     .message = kRmdirFailed, .gone = {"R/a/b"}, .kept = {"R/a"}},
    // Spellings of a path that is inside the root.
    {.name = "TrailingSlash", .setup = dirs({"e"}), .listed = {"R/e/"}, .removed = 1, .message = kNone,
     .gone = {"R/e"}},
    {.name = "DoubledSlash", .setup = dirs({"e"}), .listed = {"R//e"}, .removed = 1, .message = kNone, .gone = {"R/e"}},
    {.name = "RelativePaths", .setup = dirs({"e", "f", "sub/g"}), .listed = {"e", "./f", "sub/g"}, .removed = 3,
     .message = kNone, .gone = {"R/e", "R/f", "R/sub/g"}, .kept = {"R/sub"}, .cwd = "R"},
    {.name = "DotLastComponent", .setup = dirs({"e"}), .listed = {"R/e/."}, .removed = 0, .message = kRmdirFailed,
     .kept = {"R/e"}},
    {.name = "DotRelative", .setup = dirs({"e"}), .listed = {"."}, .removed = 0, .message = kRmdirFailed,
     .kept = {"R/e"}, .cwd = "R/e"},
    {.name = "ThroughLinkIntoRoot", .setup = [](Trees &t) { t.in.dir("e"); t.out.link("in", t.in.root()); },
     .listed = {"O/in/e"}, .removed = 1, .message = kNone, .gone = {"R/e"}, .kept = {"O/in"}},
    {.name = "ThroughLinkWithinRoot",
     .setup = [](Trees &t) { t.in.dir("real/e"); t.in.link("alias", t.in.path("real")); }, .listed = {"R/alias/e"},
     .removed = 1, .message = kNone, .gone = {"R/real/e"}, .kept = {"R/alias", "R/real"}},
    {.name = "ThroughLinkOutOfRoot", .setup = [](Trees &t) { t.out.dir("e"); t.in.link("out", t.out.root()); },
     .listed = {"R/out/e"}, .removed = 0, .message = kOutside, .kept = {"O/e", "R/out"}},
    // The root itself.
    {.name = "RegisteredRootItself", .setup = dirs({}), .listed = {"R"}, .removed = 1, .message = kNone, .gone = {"R"}},
    {.name = "RegisteredRootWithTrailingSlash", .setup = dirs({}), .listed = {"R/"}, .removed = 1, .message = kNone,
     .gone = {"R"}},
    {.name = "NonEmptyRootRefused", .setup = dirs({"e"}), .listed = {"R"}, .removed = 0, .message = kRmdirFailed,
     .kept = {"R/e"}},
    // Emptiness at the moment of removal.
    {.name = "GainedFileRestProceed", .setup = [](Trees &t) { t.in.file("z/x", "data"); t.in.dir("a"); },
     .listed = {"R/z", "R/a"}, .removed = 1, .message = kNotEmpty, .gone = {"R/a"}, .kept = {"R/z/x"}},
    {.name = "GainedZeroByteFile", .setup = files({"z/x"}), .listed = {"R/z"}, .removed = 0, .message = kNotEmpty,
     .kept = {"R/z/x"}},
    {.name = "GainedLink", .setup = [](Trees &t) { t.in.link("z/l", "nowhere"); }, .listed = {"R/z"}, .removed = 0,
     .message = kNotEmpty, .kept = {"R/z/l"}},
    {.name = "OnlyChildNonEmptyUnlisted", .setup = files({"p/c/x"}), .listed = {"R/p"}, .removed = 0,
     .message = kNotEmpty, .kept = {"R/p/c/x"}},
    {.name = "TopOfChainOnly", .setup = dirs({"t/u/v"}), .listed = {"R/t"}, .removed = 0, .message = kRmdirFailed,
     .kept = {"R/t/u/v"}},
    {.name = "WholeChain", .setup = dirs({"t/u/v"}), .listed = {"R/t", "R/t/u", "R/t/u/v"}, .removed = 3,
     .message = kNone, .gone = {"R/t"}},
    // Hidden entries.
    {.name = "HiddenOnlyChildHiddenOff", .setup = dirs({"D/.h"}), .listed = {"R/D"}, .removed = 0, .message = kNotEmpty,
     .kept = {"R/D/.h"}, .include_hidden = 0},
    {.name = "HiddenOnlyChildHiddenOn", .setup = dirs({"D/.h"}), .listed = {"R/D"}, .removed = 0,
     .message = kRmdirFailed, .kept = {"R/D/.h"}, .include_hidden = 1},
    {.name = "HiddenOnlyChildAnyNonZeroIsOn", .setup = dirs({"D/.h"}), .listed = {"R/D"}, .removed = 0,
     .message = kRmdirFailed, .kept = {"R/D/.h"}, .include_hidden = -7},
    {.name = "HiddenChildListedHiddenOff", .setup = dirs({"D/.h"}), .listed = {"R/D", "R/D/.h"}, .removed = 2,
     .message = kNone, .gone = {"R/D"}, .include_hidden = 0},
    {.name = "HiddenChildListedHiddenOn", .setup = dirs({"D/.h"}), .listed = {"R/D", "R/D/.h"}, .removed = 2,
     .message = kNone, .gone = {"R/D"}, .include_hidden = 1},
    {.name = "HiddenNameOfListedPath", .setup = dirs({".h"}), .listed = {"R/.h"}, .removed = 1, .message = kNone,
     .gone = {"R/.h"}, .include_hidden = 0},
    // Links as listed entries.
    {.name = "LinkToOutsideDir", .setup = [](Trees &t) { t.in.link("l", t.out.dir("t")); }, .listed = {"R/l"},
     .removed = 0, .message = kOutside, .kept = {"R/l", "O/t"}},
    {.name = "DanglingLink", .setup = [](Trees &t) { t.in.link("l", t.in.path("nowhere")); }, .listed = {"R/l"},
     .removed = 0, .message = kOutside, .kept = {"R/l"}},
    {.name = "LinkToInsideDir", .setup = [](Trees &t) { t.in.link("l", t.in.dir("t")); }, .listed = {"R/l"},
     .removed = 0, .message = kSymlink, .kept = {"R/l", "R/t"}},
    {.name = "LinkSlashToEmptyDirNeverRemovedThroughLink", .setup = [](Trees &t) { t.in.link("l", t.in.dir("t")); },
     .listed = {"R/l/"}, .removed = 0, .message = kRmdirFailed, .kept = {"R/l", "R/t"}},
    {.name = "LinkSlashToNonEmptyDir", .setup = [](Trees &t) { t.in.link("l", t.in.dir("t")); t.in.file("t/x"); },
     .listed = {"R/l/"}, .removed = 0, .message = kNotEmpty, .kept = {"R/l", "R/t/x"}},
    {.name = "LinkSlashToOutsideDir", .setup = [](Trees &t) { t.in.link("l", t.out.dir("t")); }, .listed = {"R/l/"},
     .removed = 0, .message = kOutside, .kept = {"R/l", "O/t"}},
    // Missing entries.
    {.name = "GivenTwice", .setup = dirs({"e"}), .listed = {"R/e", "R/e"}, .removed = 1, .message = kNotFound,
     .gone = {"R/e"}},
    {.name = "MissingParentExists", .setup = dirs({}), .listed = {"R/nx"}, .removed = 0, .message = kNotFound},
    {.name = "MissingParentMissing", .setup = dirs({}), .listed = {"R/nx/y"}, .removed = 0, .message = kOutside},
    {.name = "ParentIsAFile", .setup = files({"f"}), .listed = {"R/f/x"}, .removed = 0, .message = kNotFound,
     .kept = {"R/f"}},
    // Too long to name anything: judged by the parent of its first 4095 bytes.
    {.name = "TooLongParentExists", .setup = dirs({}), .listed = {"R/" + std::string(5000, 'x')}, .removed = 0,
     .message = kNotFound},
    {.name = "TooLongParentMissing", .setup = dirs({}), .listed = {"R/nx/" + std::string(5000, 'x')}, .removed = 0,
     .message = kOutside},
    // Wrong kinds, "..", outside.
    {.name = "FileGivenToDirs", .setup = files({"f"}), .listed = {"R/f"}, .removed = 0, .message = kNotDir,
     .kept = {"R/f"}},
    {.name = "FifoGivenToDirs", .setup = [](Trees &t) { fifo(t.in, "p"); }, .listed = {"R/p"}, .removed = 0,
     .message = kNotDir, .kept = {"R/p"}},
    {.name = "DotDotInside", .setup = dirs({"e"}), .listed = {"R/e/../e"}, .removed = 0, .message = kDotDot,
     .kept = {"R/e"}},
    {.name = "DotDotLast", .setup = dirs({"e"}), .listed = {"R/e/.."}, .removed = 0, .message = kDotDot,
     .kept = {"R/e"}},
    {.name = "OutsideTree", .setup = [](Trees &t) { t.out.dir("e"); }, .listed = {"O/e"}, .removed = 0,
     .message = kOutside, .kept = {"O/e"}},
    // The home directory.
    {.name = "HomeUnderRoot", .setup = dirs({"home"}), .listed = {"R/home"}, .removed = 0, .message = kSystemRoot,
     .kept = {"R/home"}, .home = "R/home"},
    {.name = "HomeWithTrailingSlash", .setup = dirs({"home"}), .listed = {"R/home/"}, .removed = 0,
     .message = kSystemRoot, .kept = {"R/home"}, .home = "R/home"},
    {.name = "HomeWithDoubledSlash", .setup = dirs({"home"}), .listed = {"R//home"}, .removed = 0,
     .message = kSystemRoot, .kept = {"R/home"}, .home = "R/home"},
    {.name = "HomeNamedThroughLink", .setup = [](Trees &t) { t.in.link("hl", t.in.dir("home")); }, .listed = {"R/home"},
     .removed = 0, .message = kSystemRoot, .kept = {"R/home"}, .home = "R/hl"},
    {.name = "HomeSpelledWithSlash", .setup = dirs({"home"}), .listed = {"R/home"}, .removed = 0,
     .message = kSystemRoot, .kept = {"R/home"}, .home = "R/home/"},
    {.name = "HomeRelative", .setup = dirs({"home"}), .listed = {"."}, .removed = 0, .message = kSystemRoot,
     .kept = {"R/home"}, .cwd = "R/home", .home = "R/home"},
    {.name = "HomeElsewhere", .setup = dirs({"home"}), .listed = {"R/home"}, .removed = 1, .message = kNone,
     .gone = {"R/home"}, .home = "O"},
    // The fixed Windows spellings are protected as written, wherever they lead.
    {.name = "WindowsSpellingSlash", .setup = dirs({"C:/Windows"}), .listed = {"C:/Windows"}, .removed = 0,
     .message = kSystemRoot, .kept = {"R/C:/Windows"}, .cwd = "R"},
    {.name = "WindowsSpellingLowerCase", .setup = dirs({"c:/windows"}), .listed = {"c:/windows"}, .removed = 0,
     .message = kSystemRoot, .kept = {"R/c:/windows"}, .cwd = "R"},
    {.name = "WindowsSpellingBackslash", .setup = dirs({"C:\\Windows"}), .listed = {"C:\\Windows"}, .removed = 0,
     .message = kSystemRoot, .kept = {"R/C:\\Windows"}, .cwd = "R"},
    {.name = "WindowsLookalikeNotProtected", .setup = dirs({"C:/windows"}), .listed = {"C:/windows"}, .removed = 1,
     .message = kNone, .gone = {"R/C:/windows"}, .cwd = "R"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, DirCase, testing::ValuesIn(kDirCases), case_name);

// ---- files --------------------------------------------------------------

class FileCase : public testing::TestWithParam<Case> {};

// Shares run_case with the directory table; Kind::Files picks the list call for files, so
// identical trees can be judged by both sets of rules.
TEST_P(FileCase, RemovesOrRefuses) { run_case(GetParam(), Kind::Files); }

// A table of cases, one to a row or two: the formatter would spread each over many lines.
// clang-format off
const Case kFileCases[] = {
    {.name = "ZeroByte", .setup = files({"z"}), .listed = {"R/z"}, .removed = 1, .message = kNone, .gone = {"R/z"}},
    {.name = "HiddenZeroByte", .setup = files({".z"}), .listed = {"R/.z"}, .removed = 1, .message = kNone,
     .gone = {"R/.z"}},
    {.name = "HiddenZeroByteInHiddenDir", .setup = files({".d/.z"}), .listed = {"R/.d/.z"}, .removed = 1,
     .message = kNone, .gone = {"R/.d/.z"}, .kept = {"R/.d"}},
    // Files are taken in the given order: the message is the last one's.
    {.name = "GivenOrderLastMessageSize", .setup = [](Trees &t) { t.in.file("big", "x"); }, .listed = {"R/nx", "R/big"},
     .removed = 0, .message = kNotZero, .kept = {"R/big"}},
    {.name = "GivenOrderLastMessageMissing", .setup = [](Trees &t) { t.in.file("big", "x"); },
     .listed = {"R/big", "R/nx"}, .removed = 0, .message = kNotFound, .kept = {"R/big"}},
    {.name = "RefusalDoesNotStopTheRest", .setup = [](Trees &t) { t.in.file("big", "x"); t.in.file("z"); },
     .listed = {"R/big", "R/z"}, .removed = 1, .message = kNotZero, .gone = {"R/z"}, .kept = {"R/big"}},
    {.name = "GivenTwice", .setup = files({"z"}), .listed = {"R/z", "R/z"}, .removed = 1, .message = kNotFound,
     .gone = {"R/z"}},
    {.name = "MissingParentExists", .setup = dirs({}), .listed = {"R/nx"}, .removed = 0, .message = kNotFound},
    {.name = "MissingParentMissing", .setup = dirs({}), .listed = {"R/nx/y"}, .removed = 0, .message = kOutside},
    {.name = "TooLongParentExists", .setup = dirs({}), .listed = {"R/" + std::string(5000, 'x')}, .removed = 0,
     .message = kNotFound},
    {.name = "TooLongParentMissing", .setup = dirs({}), .listed = {"R/nx/" + std::string(5000, 'x')}, .removed = 0,
     .message = kOutside},
    {.name = "DirGivenToFiles", .setup = dirs({"d"}), .listed = {"R/d"}, .removed = 0, .message = kNotRegular,
     .kept = {"R/d"}},
    {.name = "RootGivenToFiles", .setup = dirs({}), .listed = {"R"}, .removed = 0, .message = kNotRegular,
     .kept = {"R"}},
    {.name = "DirDotGivenToFiles", .setup = dirs({"d"}), .listed = {"R/d/."}, .removed = 0, .message = kNotRegular,
     .kept = {"R/d"}},
    {.name = "FifoGivenToFiles", .setup = [](Trees &t) { fifo(t.in, "p"); }, .listed = {"R/p"}, .removed = 0,
     .message = kNotRegular, .kept = {"R/p"}},
    {.name = "LinkToInsideFile", .setup = [](Trees &t) { t.in.link("l", t.in.file("z")); }, .listed = {"R/l"},
     .removed = 0, .message = kSymlink, .kept = {"R/l", "R/z"}},
    {.name = "LinkToOutsideFile", .setup = [](Trees &t) { t.in.link("l", t.out.file("z")); }, .listed = {"R/l"},
     .removed = 0, .message = kOutside, .kept = {"R/l", "O/z"}},
    {.name = "DanglingLink", .setup = [](Trees &t) { t.in.link("l", t.in.path("nowhere")); }, .listed = {"R/l"},
     .removed = 0, .message = kOutside, .kept = {"R/l"}},
    {.name = "LinkSlashToInsideDir", .setup = [](Trees &t) { t.in.link("l", t.in.dir("d")); }, .listed = {"R/l/"},
     .removed = 0, .message = kNotRegular, .kept = {"R/l", "R/d"}},
    {.name = "FileWithTrailingSlash", .setup = files({"z"}), .listed = {"R/z/"}, .removed = 0, .message = kNotFound,
     .kept = {"R/z"}},
    {.name = "FileWithDotComponent", .setup = files({"z"}), .listed = {"R/z/."}, .removed = 0, .message = kNotFound,
     .kept = {"R/z"}},
    {.name = "DoubledSlash", .setup = files({"z"}), .listed = {"R//z"}, .removed = 1, .message = kNone,
     .gone = {"R/z"}},
    {.name = "DotComponentInside", .setup = files({"z"}), .listed = {"R/./z"}, .removed = 1, .message = kNone,
     .gone = {"R/z"}},
    {.name = "RelativePaths", .setup = files({"z", "y", "sub/x"}), .listed = {"z", "./y", "sub/x"}, .removed = 3,
     .message = kNone, .gone = {"R/z", "R/y", "R/sub/x"}, .kept = {"R/sub"}, .cwd = "R"},
    {.name = "ThroughLinkIntoRoot", .setup = [](Trees &t) { t.in.file("z"); t.out.link("in", t.in.root()); },
     .listed = {"O/in/z"}, .removed = 1, .message = kNone, .gone = {"R/z"}, .kept = {"O/in"}},
    {.name = "ThroughLinkOutOfRoot", .setup = [](Trees &t) { t.out.file("z"); t.in.link("out", t.out.root()); },
     .listed = {"R/out/z"}, .removed = 0, .message = kOutside, .kept = {"O/z"}},
    {.name = "DotDot", .setup = files({"sub/z"}), .listed = {"R/sub/../sub/z"}, .removed = 0, .message = kDotDot,
     .kept = {"R/sub/z"}},
    {.name = "OutsideTree", .setup = [](Trees &t) { t.out.file("z"); }, .listed = {"O/z"}, .removed = 0,
     .message = kOutside, .kept = {"O/z"}},
    {.name = "HomeIsNoConcernOfFiles", .setup = files({"z"}), .listed = {"R/z"}, .removed = 1, .message = kNone,
     .gone = {"R/z"}, .home = "R/z"},
    {.name = "ProtectedSpellingIsNoConcernOfFiles", .setup = files({"C:/Windows"}), .listed = {"C:/Windows"},
     .removed = 1, .message = kNone, .gone = {"R/C:/Windows"}, .cwd = "R"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, FileCase, testing::ValuesIn(kFileCases), case_name);

// ---- order --------------------------------------------------------------

TEST(DeleteDirs, ChainGoesDeepestFirstWhateverTheOrderSent) {
    Paths rel = {"a", "a/b", "a/b/c"};
    // next_permutation stops after the last permutation in ascending order, so the loop meets all
    // six orders only when it starts from the sorted one.
    std::sort(rel.begin(), rel.end());
    do {
        // A new tree for every round, since a successful round has removed the whole chain.
        TempTree t;
        t.dir("a/b/c");
        register_roots({t.root()});
        Paths listed;
        for (const std::string &r : rel) listed.push_back(t.path(r));
        Removal r = remove_dirs(listed);
        EXPECT_EQ(r.count, 3) << rel[0] << " " << rel[1] << " " << rel[2];
        EXPECT_EQ(r.message, "");
        // Checked on the array itself and not just on the disk, so callers may rely on reading the
        // processing order from the list they sent.
        EXPECT_EQ(r.order, (Paths{t.path("a/b/c"), t.path("a/b"), t.path("a")})) << "the array is sorted in place";
        EXPECT_FALSE(t.exists("a"));
    } while (std::next_permutation(rel.begin(), rel.end()));
}

TEST(DeleteDirs, SortsByDepthThenDescendingBytes) {
    TempTree t;
    register_roots({t.root()});
    // Nothing of this exists: the order is all that is looked at.
    Paths listed = {"", t.path("a"), t.path("b/c"), t.path("\xc3\xa9"), t.path("B"), t.path("a//"), t.path("b"), ""};
    Removal r = remove_dirs(listed);
    EXPECT_EQ(r.count, 0);
    Paths want = {t.path("a//"), t.path("b/c"), t.path("\xc3\xa9"), t.path("b"), t.path("a"), t.path("B"), "", ""};
    EXPECT_EQ(r.order, want) << "bytes compare unsigned; \"\" has depth 0";
}

// A wide tree sent in random order: every directory goes, each after all of
// the listed directories below it.
TEST(DeleteDirs, ShuffledWideTreeIsRemovedWhole) {
    TempTree t;
    Paths listed;
    // Ten directories, ten in each of those and ten in each of these make 10 + 100 + 1000 = 1110
    // entries, the count expected below. The root is left out of the list on purpose.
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
    // A fixed seed gives the same shuffle on every run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 rng(12345);
    std::shuffle(listed.begin(), listed.end(), rng);
    Removal r = remove_dirs(listed);
    EXPECT_EQ(r.count, 1110);
    EXPECT_EQ(r.message, "");
    // Compares depth alone, which is enough for children to precede parents here, as no path has
    // extra slashes. The byte order among equals is left to the test above.
    EXPECT_TRUE(std::is_sorted(r.order.begin(), r.order.end(),
                               [](const std::string &a, const std::string &b) { return depth(a) > depth(b); }));
    // The root counts as empty only if nothing at all is left below it, so this one comparison
    // also rules out a surviving directory at any level.
    EXPECT_EQ(edtest::scan_tree(t.root()).empty_dirs, Paths{t.root()}) << "only the unlisted root is left";
}

// ---- unusable arrays ----------------------------------------------------

TEST(DeleteLists, NullArrayOrNegativeCountIsRefusedWhole) {
    // A real element behind a negative count: the call has to be refused for the count before the
    // array is read.
    char *one[] = {const_cast<char *>("/nowhere")};
    struct Row {
        char **arr;
        int count;
    };
    // A null array is refused even with count 0, while the next test shows that a non-null array
    // with count 0 is a valid empty list.
    const Row rows[] = {{nullptr, 0}, {nullptr, 3}, {one, -1}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "count " << row.count << (row.arr ? " array" : " NULL"));
        ed_clear_error();
        // The result -1 marks a list that was refused whole; 0 would mean a usable list from which
        // nothing was removed.
        EXPECT_EQ(ed_delete_dirs_list(row.arr, row.count, 0), -1);
        EXPECT_STREQ(edclean_last_error(), "invalid dirs list");
        // Cleared between the two calls so that the second message must come from the second call.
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
    // One null element, sent with count 0, so the call has nothing to look at although the array
    // pointer itself is valid.
    char *none[] = {nullptr};
    char *blanks[] = {empty, nullptr, empty};
    // The one real path sits among null and empty elements, so the sort by depth has to cope with
    // null pointers as well.
    char *mixed_dirs[] = {nullptr, empty, const_cast<char *>(e.c_str()), nullptr, empty};
    char *mixed_files[] = {empty, const_cast<char *>(z.c_str()), nullptr};

    // A marker that has to survive all six calls. It also shows that success does not clear the
    // slot: a caller must clear it beforehand to tell an old message from a new one.
    ed_set_error("%s", "earlier");
    EXPECT_EQ(ed_delete_dirs_list(none, 0, 0), 0);
    EXPECT_EQ(ed_delete_files_list(none, 0), 0);
    EXPECT_EQ(ed_delete_dirs_list(blanks, 3, 0), 0);
    EXPECT_EQ(ed_delete_files_list(blanks, 3), 0);
    EXPECT_STREQ(edclean_last_error(), "earlier") << "nothing refused, so nothing written";

    // Of five elements one is removed, and the four blanks count neither as removed nor as
    // refused.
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
        {{"/"}, "/usr/", kOutside},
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

// A root registered with a trailing slash, or "/" itself, is compared as
// stored: nothing that resolves lies below it, so what is there is refused
// as outside and stays.
TEST(DeleteLists, ARootEndingInASlashRemovesNothingBelowIt) {
    TempTree t;
    t.file("in/f");
    t.dir("in/d");
    for (const std::string &root : {t.path("in") + "/", std::string("/")}) {
        SCOPED_TRACE(root);
        ed_clear_roots();
        register_roots({root});
        Removal files = remove_files({t.path("in/f")});
        EXPECT_EQ(files.count, 0);
        EXPECT_EQ(files.message, kOutside);
        Removal dirs = remove_dirs({t.path("in/d")});
        EXPECT_EQ(dirs.count, 0);
        EXPECT_EQ(dirs.message, kOutside);
        EXPECT_TRUE(t.exists("in/f"));
        EXPECT_TRUE(t.exists("in/d"));
    }
    ed_clear_roots();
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
    // A test run by an ordinary user cannot look into "locked" either.
    chmod(t.path("locked").c_str(), 0755);
    for (const std::string &p : {e, z, hidden_dir, hidden_file}) EXPECT_TRUE(lexists(p)) << p;
}

// ---- paths too long to name anything --------------------------------------

// Makes directories below t's root until their path is exactly len bytes
// long, and returns that path.
std::string dir_of_length(TempTree &t, size_t len) {
    std::string rel;
    while (t.root().size() + 1 + rel.size() < len) {
        // One byte goes to the slash after the root and, from the second component on, one more to
        // the separator. With a root of 20 bytes and len 300, the first pass has room for 279 and
        // adds 200; the second has room for 78, and 20 + 1 + 200 + 1 + 78 = 300.
        size_t room = len - t.root().size() - 1 - rel.size() - (rel.empty() ? 0 : 1);
        if (!rel.empty()) rel += "/";
        // Components stop at 200 bytes because common Linux file systems refuse names longer than
        // 255.
        rel += std::string(std::min<size_t>(room, 200), 'd');
        if (rel.back() == '/') rel.pop_back();
    }
    std::string p = t.dir(rel);
    // The tests turn on a single byte at the limit, so a path of nearly the right length must stop
    // the test and not quietly check something else.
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
    // Linux allows 4096 bytes for a path including its NUL, so 4095 is the longest that can be
    // used and 4096 the first that cannot. The rows at 4200 lie well past the edge.
    const Row rows[] = {{4095, true}, {4095, false}, {4096, true}, {4096, false}, {4200, true}, {4200, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.total << (row.dir ? " dir" : " file"));
        TempTree t;
        // The parent's own path fits, so the entry is reachable through it.
        const std::string name(std::max<size_t>(10, row.total - 4000), row.dir ? 'e' : 'z');
        // The name takes up what the parent leaves: 95 bytes for a total of 4095, 96 for 4096 and
        // 200 for 4200. The parent is 3999 bytes long in every row, so it can be opened by path.
        std::string parent = dir_of_length(t, row.total - 1 - name.size());
        std::string path = parent + "/" + name;
        ASSERT_EQ(path.size(), row.total);
        // The entry is made and later looked up relative to this descriptor with its short name,
        // because a system call given the full path would fail with ENAMETOOLONG in the longer
        // rows.
        int pfd = open(parent.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(pfd, 0);
        if (row.dir) {
            ASSERT_EQ(mkdirat(pfd, name.c_str(), 0755), 0);
        } else {
            int fd = openat(pfd, name.c_str(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            // Closed at once so that no open descriptor makes the file look in use when the
            // deletion checks it.
            close(fd);
        }
        register_roots({t.root()});
        Removal r = row.dir ? remove_dirs({path}) : remove_files({path});
        struct stat st;
        // Asked through the parent's descriptor, since lstat of a path that is too long fails
        // whether or not the entry exists and would prove nothing about its being kept.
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
    // Uses two pipes: the child reports on ready whether its open worked, then blocks on go. The
    // constructor returns after that report, so a test that sees opened() knows the file is held
    // before it starts the deletion.
    Holder(const std::string &path, int flags) {
        int ready[2], go[2];
        if (pipe(ready) != 0 || pipe(go) != 0) throw std::runtime_error("pipe");
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            close(ready[0]);
            // The child drops its own copy of the writing end, so if the parent dies its read can
            // end with 0 bytes and it exits with 2 instead of waiting on itself for ever.
            close(go[1]);
            int fd = open(path.c_str(), flags | O_CLOEXEC);
            char ok = fd >= 0 ? 'y' : 'n';
            if (write(ready[1], &ok, 1) != 1) _exit(2);
            char c;
            if (read(go[0], &c, 1) != 1) _exit(2);
            // The access mode is a masked value, not a bit of its own: O_RDONLY is 0 on Linux, and
            // O_WRONLY | O_APPEND masks to O_WRONLY. A short or failed write exits with 1, which
            // the test sees through finish().
            if ((flags & O_ACCMODE) != O_RDONLY && write(fd, "late", 4) != 4) _exit(1);
            // _exit skips the destructors and exit handlers the child inherited, which belong to
            // the test program.
            _exit(0);
        }
        // With the parent's copy of the writing end closed, a child that dies before reporting
        // makes the read below return 0 and not block; c then stays 'n'.
        close(ready[1]);
        close(go[0]);
        go_ = go[1];
        char c = 'n';
        opened_ = read(ready[0], &c, 1) == 1 && c == 'y';
        close(ready[0]);
    }
    // Lets the child go when a failed ASSERT leaves the test early. After an explicit finish()
    // this second call does nothing.
    ~Holder() { finish(); }

    bool opened() const { return opened_; }
    // Lets it go on and waits for it; its exit status.
    int finish() {
        // pid_ goes back to -1 after the wait, so a repeated call sends nothing and returns -1.
        if (pid_ <= 0) return -1;
        if (write(go_, "g", 1) != 1) return -1;
        close(go_);
        int status = 0;
        // Waiting for the exit also means that the child's late write is complete before the
        // caller reads the file.
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool opened_ = false;
};

// A file that is missing or cannot be opened gives "" just like an empty one, so a test that
// expects "" needs another check that the file exists.
std::string contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compares down to the nanosecond. The access time would show a read and the modification time a
// write, while the change time reveals changes to the inode such as a new mode or link count.
bool same_times(const struct stat &a, const struct stat &b) {
    auto eq = [](const struct timespec &x, const struct timespec &y) {
        return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
    };
    return eq(a.st_atim, b.st_atim) && eq(a.st_mtim, b.st_mtim) && eq(a.st_ctim, b.st_ctim);
}

// A zero-byte file another process holds open for writing is a running
// program's fresh output: it is kept, untouched (not even its times), and
// what the program writes later is still there. Open only for reading, it
// is kept as well: it may be a lock file (see delete_lock_test.cpp).
TEST(DeleteFiles, AFileOpenForWritingElsewhereIsKept) {
    struct Row {
        const char *name;
        int flags;
        const char *later;  // what the file holds once the holder is done
    };
    const Row rows[] = {
        {"write only", O_WRONLY, "late"},
        {"read and write", O_RDWR, "late"},
        {"appending", O_WRONLY | O_APPEND, "late"},
        {"read only", O_RDONLY, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TempTree t;
        std::string z = t.file("z");
        register_roots({t.root()});
        struct stat before, after;
        // Taken before the holder opens the file, so the comparison covers the whole deletion
        // attempt.
        ASSERT_EQ(lstat(z.c_str(), &before), 0);
        Holder holder(z, row.flags);
        ASSERT_TRUE(holder.opened());
        Removal r = remove_files({z});
        EXPECT_EQ(r.count, 0);
        EXPECT_EQ(r.message, kInUse);
        // Has to come before finish(), because the holder's late write changes the times itself.
        ASSERT_EQ(lstat(z.c_str(), &after), 0);
        EXPECT_TRUE(same_times(before, after)) << "the checks changed the file's times";
        EXPECT_EQ(holder.finish(), 0);
        // Reads the file by name. Had the deletion removed or replaced it, the holder's "late"
        // would have gone to a file without this name, and the text would be missing here.
        EXPECT_EQ(contents(z), row.later);
        ed_clear_roots();
    }
}

// Where the file system cannot move a name aside without replacing what may
// be there (FUSE, some network file systems), the last check and the
// removal could only be made on the name, and a file exchanged into it in
// between would be removed: zero-byte files are kept there. Directories,
// which rmdir removes only when empty, are removed as anywhere.
TEST(DeleteFiles, WhereNothingCanBeMovedAsideSafelyFilesAreKept) {
    TempTree t;
    std::string z = t.file("z");
    std::string d = t.dir("d");
    // A seccomp filter cannot be taken off a process once it is installed, so it goes into a child
    // and the tests that follow run without it.
    int status = edtest::in_child([&] {
        if (!edtest::refuse_rename_noreplace()) {
            std::perror("seccomp filter");
            return false;
        }
        // Registered inside the child, whose list of roots is its own; the parent's list is not
        // touched.
        register_roots({t.root()});
        Removal files = remove_files({z});
        int dirs = edclean_delete_dirs(edtest::json_array({d}).c_str());
        // The child tells the parent about success through its return value, and the details go to
        // stderr. The file's message was copied before the directory call, so the two results
        // cannot mix.
        if (files.count != 0 || files.message != kCannotRemoveSafely || dirs != 1) {
            std::fprintf(stderr, "files: %d \"%s\", dirs: %d\n", files.count, files.message.c_str(), dirs);
            return false;
        }
        return true;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(lexists(z));
    EXPECT_FALSE(lexists(d));
}

// A user who may remove a file but not lease it (not its owner), or not even
// read it, still has it removed when every other check passes; one it may
// not remove is kept.
TEST(DeleteFiles, WithoutALeaseTheOtherChecksStillDecide) {
    TempTree t;
    chmod(t.root().c_str(), 0755);
    std::string open_dir = t.dir("open");
    // Removing a name needs write and search permission on its directory, not on the file, so this
    // mode lets the other user delete files it does not own.
    chmod(open_dir.c_str(), 0777);
    std::string readable = t.file("open/readable");
    std::string unreadable = t.file("open/unreadable");
    std::string full = t.file("open/full", "data");
    // With mode 0 the other user cannot open the file, but lstat still tells its type and size,
    // which is what the remaining checks can go by.
    chmod(unreadable.c_str(), 0);
    int status = edtest::as_unprivileged([&] {
        register_roots({t.root()});
        // Three files are listed: the two empty ones go, and the one with 4 bytes is refused for
        // its size, giving count 2 and kNotZero. The successes leave no message, so the refusal's
        // text would be the same in any order.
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
    // Compares the text and not just the name, so a file that was emptied or replaced on the way
    // would be noticed as well.
    EXPECT_EQ(contents(full), "data");
}

}  // namespace
