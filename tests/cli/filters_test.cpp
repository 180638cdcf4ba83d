// The filters people expect: by age, by depth, and exclusion patterns in
// the forms they write them, given on the command line or in a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "cli/process.h"
#include "cli/sample.h"
#include "support/fixture.h"

using clitest::Result;
using clitest::run_piped;
using clitest::unjournaled;
using edtest::Paths;
using edtest::TempTree;

namespace {

// Sets the modification (and access) time of path to seconds ago.
void age(const std::string &path, long seconds) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    struct timespec then = {now.tv_sec - seconds, 0};
    struct timespec times[2] = {then, then};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The lines of --paths output, relative to root, sorted.
Paths listed(const std::string &out, const std::string &root) {
    Paths out_paths;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        out_paths.push_back(line.compare(0, root.size() + 1, root + "/") == 0 ? line.substr(root.size() + 1) : line);
    }
    return edtest::sorted(out_paths);
}

Result scan_paths(const std::vector<std::string> &flags, const std::string &root,
                  const std::vector<std::pair<std::string, std::string>> &env = {}) {
    std::vector<std::string> args = {"scan", "--paths"};
    args.insert(args.end(), flags.begin(), flags.end());
    args.push_back(root);
    return run_piped({args, "", "", env, {}});
}

// What a scan with `option value` offers, for each value.
struct Offered {
    const char *value;
    Paths offered;
};

void expect_offered(const char *option, const std::vector<Offered> &cases, const std::string &root) {
    for (const Offered &c : cases) {
        Result r = scan_paths({option, c.value}, root);
        EXPECT_EQ(r.status, 0) << option << " " << c.value << ": " << r.err;
        EXPECT_EQ(listed(r.out, root), c.offered) << option << " " << c.value;
    }
}

std::string joined(const std::vector<std::string> &v) {
    std::string s;
    for (const std::string &x : v) s += x + " ";
    return s;
}

}  // namespace

// --older-than: a fresh entry is kept, and so is every directory holding
// it; old entries inside a fresh directory are still offered.
TEST(CliFilters, OlderThanKeepsFreshEntriesAndWhatHoldsThem) {
    TempTree t;
    t.dir("old/a/b");
    t.dir("mixed/old-child");
    t.dir("mixed/fresh-child");
    t.dir("fresh-parent/old-child");
    t.file("files/old-zero");
    t.file("files/fresh-zero");
    for (const char *p :
         {"old/a/b", "old/a", "old", "mixed/old-child", "mixed", "fresh-parent/old-child", "files/old-zero"}) {
        age(t.path(p), 3 * 3600);
    }
    expect_offered(
        "--older-than",
        {
            {"2h", {"files/old-zero", "fresh-parent/old-child", "mixed/old-child", "old", "old/a", "old/a/b"}},
            {"120m", {"files/old-zero", "fresh-parent/old-child", "mixed/old-child", "old", "old/a", "old/a/b"}},
            {"1d", {}},
            {"0s",
             {"files/fresh-zero", "files/old-zero", "fresh-parent", "fresh-parent/old-child", "mixed",
              "mixed/fresh-child", "mixed/old-child", "old", "old/a", "old/a/b"}},
        },
        t.root());
}

// A directory emptied by the removal is judged by the time the first scan
// saw, not by the time its emptying gave it.
TEST(CliFilters, OlderThanUsesTheTimesOfTheFirstScan) {
    TempTree t;
    t.file("box/only-file");
    t.file("fresh-box/only-file");
    for (const char *p : {"box/only-file", "box", "fresh-box/only-file"}) age(t.path(p), 3 * 3600);
    Result r =
        unjournaled(run_piped({{"clean", "-y", "--no-journal", "--older-than", "1h", t.root()}, "", "", {}, {}}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(t.exists("box")) << r.out;
    EXPECT_FALSE(t.exists("fresh-box/only-file"));
    EXPECT_TRUE(t.exists("fresh-box")) << "it changed within the hour";
}

// Values the filters refuse, as usage errors.
TEST(CliFilters, ValuesThatAreRefused) {
    struct Case {
        const char *option;
        std::vector<const char *> values;
        std::string message;  // before the value
    } cases[] = {
        {"--older-than",
         {"", "7", "d", "-1d", "1y", "1.5h", " 1h", "1h ", "99999999999d"},
         "edclean: --older-than takes a whole number followed by s, m, h, d or w (seconds, minutes, "
         "hours, days, weeks), as 30m, 12h or 7d, not '"},
        {"--max-depth", {"0", "-1", "x", "4097"}, "edclean: --max-depth needs a number from 1 to 4096, not '"},
    };
    for (const Case &c : cases) {
        for (const char *bad : c.values) {
            Result r = run_piped({{"scan", c.option, bad}, "", "", {}, {}});
            EXPECT_EQ(r.status, 2) << c.option << " " << bad;
            EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.message + bad + "'\n");
        }
    }
}

// --max-depth: entries at most N levels below the DIR, and the empty chain
// below an offered directory with it; nothing deeper on its own.
TEST(CliFilters, MaxDepth) {
    TempTree t;
    t.dir("a/b/c");
    t.file("x/data", "x");
    t.dir("x/y/z");
    t.file("x/y/q/zero");
    expect_offered("--max-depth",
                   {
                       {"1", {"a", "a/b", "a/b/c"}},
                       {"2", {"a", "a/b", "a/b/c"}},
                       {"3", {"a", "a/b", "a/b/c", "x/y/z"}},
                       {"4", {"a", "a/b", "a/b/c", "x/y/q/zero", "x/y/z"}},
                   },
                   t.root());
    // With home as the DIR, levels count from home, not from the
    // subdirectories scanned.
    TempTree h;
    h.dir("src/proj/build");
    Result r = unjournaled(scan_paths({"--max-depth", "1"}, h.root(), {{"HOME", h.root()}}));
    EXPECT_EQ(r.out, "") << "src is at level 1 and is not offered";
    r = unjournaled(scan_paths({"--max-depth", "2"}, h.root(), {{"HOME", h.root()}}));
    EXPECT_EQ(listed(r.out, h.root()), (Paths{"src/proj", "src/proj/build"}));
}

// The forms of a pattern, on one tree: what is offered, and the patterns
// reported as matching nothing.
TEST(CliFilters, PatternForms) {
    TempTree t;
    t.dir("src/build/out");
    t.dir("src/other");
    t.file("src/build.log");
    t.file("build");  // a file named like the directory
    t.dir("docs/build");
    t.file("docs/keep", "k");
    const std::string R = t.root();
    const Paths all = {"build", "docs/build", "src/build", "src/build.log", "src/build/out", "src/other"};
    struct Case {
        std::vector<std::string> patterns;
        Paths offered;
        std::string warned;  // the patterns reported, space-separated
    } cases[] = {
        {{"build"}, {"src/other", "src/build.log"}, ""},
        {{"build/"}, {"build", "src/build.log", "src/other"}, ""},
        {{"./build"}, {"docs/build", "src/build", "src/build.log", "src/build/out", "src/other"}, ""},
        {{"./src/build"}, {"build", "docs/build", "src/build.log", "src/other"}, ""},
        {{"src/build/"}, {"build", "docs/build", "src/build.log", "src/other"}, ""},
        {{R + "/src/build"}, {"build", "docs/build", "src/build.log", "src/other"}, ""},
        {{R + "/src/build/"}, {"build", "docs/build", "src/build.log", "src/other"}, ""},
        {{"*/build/"}, {"build", "src/build.log", "src/other"}, ""},
        {{"src/nothing", "./gone/", R + "/absent", "*/none/"}, all, "src/nothing ./gone/ " + R + "/absent */none/ "},
        {{".cache", "src/.x/"}, all, ""},  // hidden entries are not looked at: not known to match nothing
    };
    for (const Case &c : cases) {
        std::vector<std::string> flags;
        for (const std::string &p : c.patterns) flags.insert(flags.end(), {"--exclude", p});
        Result r = scan_paths(flags, R);
        EXPECT_EQ(r.status, 0) << joined(c.patterns) << r.err;
        EXPECT_EQ(listed(r.out, R), edtest::sorted(c.offered)) << joined(c.patterns);
        std::string warned;
        std::istringstream in(r.err);
        for (std::string line; std::getline(in, line);) {
            const std::string pre = "edclean: warning: the pattern ", post = " left nothing out";
            ASSERT_TRUE(line.starts_with(pre) && line.ends_with(post)) << line;
            warned += line.substr(pre.size(), line.size() - pre.size() - post.size()) + " ";
        }
        EXPECT_EQ(warned, c.warned) << joined(c.patterns);
        flags.push_back("-q");
        r = run_piped({{"scan", flags[0], flags[1], "-q", R}, "", "", {}, {}});
        EXPECT_EQ(r.err, "") << "-q says nothing: " << joined(c.patterns);
    }
}

// A name pattern is reported by the library's count of what it left out.
TEST(CliFilters, NamePatternsThatLeftNothingOut) {
    TempTree t;
    t.dir("src/empty");
    t.dir("other/empty");
    Result probe = run_piped({{"scan", "--json", t.root()}, "", "", {}, {}});
    if (probe.out.find("\"excluded\":") == std::string::npos) {
        GTEST_SKIP() << "this library does not count what each pattern left out";
    }
    Result r = scan_paths({"--exclude", "nomatch", "--exclude", "*.none", "--exclude", "src"}, t.root());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listed(r.out, t.root()), (Paths{"other", "other/empty"}));
    EXPECT_EQ(r.err,
              "edclean: warning: the pattern nomatch left nothing out\n"
              "edclean: warning: the pattern *.none left nothing out\n");
}

// With the home directory as a DIR, a pattern with '/' is relative to home,
// though its subdirectories are what is scanned; one that names such a
// subdirectory leaves it out whole.
TEST(CliFilters, PatternsUnderAnExpandedHome) {
    TempTree t;
    const std::string home = t.dir("home");
    t.dir("home/src/proj1/build");
    t.dir("home/src/proj2/build");
    t.dir("home/Downloads/empty");
    t.dir("home/proj2/build");  // the same relative path, one level up
    const std::vector<std::pair<std::string, std::string>> env = {{"HOME", home}};
    struct Case {
        std::vector<std::string> patterns;
        Paths offered;
        const char *note;  // a part of the note about home
    } cases[] = {
        {{"src/proj2/build"}, {"Downloads/empty", "proj2/build", "src/proj1", "src/proj1/build"}, "the 3 directories"},
        {{"./Downloads"},
         {"proj2/build", "src/proj1", "src/proj1/build", "src/proj2", "src/proj2/build"},
         "the 2 directories"},
        {{"Downloads/", home + "/src/proj1"}, {"proj2/build", "src/proj2", "src/proj2/build"}, "the 2 directories"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> flags;
        for (const std::string &p : c.patterns) flags.insert(flags.end(), {"--exclude", p});
        Result r = unjournaled(scan_paths(flags, home, env));
        EXPECT_EQ(r.status, 0) << joined(c.patterns) << r.err;
        EXPECT_EQ(listed(r.out, home), edtest::sorted(c.offered)) << joined(c.patterns);
        EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("left nothing out"), std::string::npos) << r.err;
    }
}

// --exclude-from: one pattern a line, comments and blank lines skipped, in
// order with --exclude; a file that cannot be read is a usage error.
TEST(CliFilters, ExcludeFrom) {
    TempTree t;
    t.dir("a/empty");
    t.dir("b/empty");
    t.dir("#c/empty");
    t.dir("d/empty");
    const std::string list = t.file("list", "# what to keep\n\na/\r\n\\#c\n./b/empty\n");
    Result r = scan_paths({"--exclude-from", list, "--exclude", "d"}, t.root());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listed(r.out, t.root()), Paths{}) << "all four were excluded";
    EXPECT_EQ(r.err, "");
    r = scan_paths({"--exclude-from", list}, t.root());
    EXPECT_EQ(listed(r.out, t.root()), (Paths{"d", "d/empty"}));
    for (const std::string &bad : {t.path("missing"), t.root()}) {
        r = run_piped({{"scan", "--exclude-from", bad, t.root()}, "", "", {}, {}});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_TRUE(r.err.starts_with("edclean: cannot read the patterns in '" + bad + "': ")) << r.err;
    }
}

// scan --json: the library's document with the program's filters applied
// to its lists; without them, the document unchanged.
TEST(CliFilters, JsonShowsTheFilteredLists) {
    TempTree t;
    t.dir("a/b/c");
    t.dir("x/build");
    Result plain = run_piped({{"scan", "--json", t.root()}, "", "", {}, {}});
    Result narrowed =
        run_piped({{"scan", "--json", "--max-depth", "1", "--exclude", "build/", t.root()}, "", "", {}, {}});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(narrowed.status, 0) << narrowed.err;
    edtest::ScanDoc all = edtest::parse_doc(plain.out.substr(0, plain.out.size() - 1));
    edtest::ScanDoc some = edtest::parse_doc(narrowed.out.substr(0, narrowed.out.size() - 1));
    EXPECT_EQ(edtest::sorted(all.empty_dirs),
              edtest::sorted({t.path("a/b/c"), t.path("a/b"), t.path("a"), t.path("x/build"), t.path("x")}));
    EXPECT_EQ(edtest::sorted(some.empty_dirs), edtest::sorted({t.path("a/b/c"), t.path("a/b"), t.path("a")}));
    EXPECT_EQ(some.scanned_dirs, all.scanned_dirs);
}
