// The scan options beyond the two flags: "exclude", "one_file_system" and
// "report_skipped", each over small real trees, with their refusals, the
// first-occurrence rule, and the default document left as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "edclean.h"
#include "support/fixture.h"

namespace {

using edtest::doc_of;
using edtest::Paths;
using edtest::scan_of;
using edtest::TempTree;

// The same with the members "report_skipped" adds; excluded holds one count
// per pattern of the request.
std::string doc_with_skipped(const Paths &empty_dirs, const Paths &zero_files, int scanned_dirs,
                             const Paths &unreadable, long skipped, const std::vector<long> &excluded = {}) {
    std::string d = doc_of(empty_dirs, zero_files, scanned_dirs);
    d.pop_back();
    std::string counts;
    for (long n : excluded) counts += (counts.empty() ? "" : ",") + std::to_string(n);
    return d + ",\"unreadable_dirs\":" + edtest::array_text(unreadable) +
           ",\"skipped_entries\":" + std::to_string(skipped) + ",\"excluded\":[" + counts + "]}";
}

std::string excluding(const Paths &patterns, const std::string &more = "") {
    return "{\"exclude\":" + edtest::json_array(patterns) + more + "}";
}

// ---- exclude ------------------------------------------------------------------

struct ExcludeCase {
    const char *what;
    Paths patterns;
    Paths empty_dirs;  // relative to the root; "" is the root
    Paths zero_files;
    int scanned;
    std::string more = "";  // further options
};

// r holds:      a/b/  a/x/c/  a/x/y/c/  x/b/  node_modules/e/  cache/  Thumbs.db(0)
//               thumbs.db(0)  notes.tmp(0)  keep(data)  .cache/  .hid(0)  star*/ (a dir named "star*")
TEST(ScanExclude, PatternsByNameAndByPathBelowTheRoot) {
    TempTree t;
    const std::string r = t.dir("r");
    for (const char *d : {"a/b", "a/x/c", "a/x/y/c", "x/b", "node_modules/e", "cache", ".cache", "star*"}) {
        t.dir(std::string("r/") + d);
    }
    for (const char *f : {"Thumbs.db", "thumbs.db", "notes.tmp", ".hid"}) t.file(std::string("r/") + f);
    t.file("r/keep", "data");
    auto abs = [&](const Paths &rel) {
        Paths out;
        for (const std::string &p : rel) out.push_back(p.empty() ? r : r + "/" + p);
        return out;
    };
    const Paths all_dirs = {"a/b", "a/x/c", "a/x/y/c",        "a/x/y",        "a/x",   "a",
                            "x/b", "x",     "node_modules/e", "node_modules", "cache", "star*"};
    const Paths all_files = {"Thumbs.db", "thumbs.db", "notes.tmp"};
    auto without = [](Paths from, const Paths &gone) {
        for (const std::string &g : gone) from.erase(std::remove(from.begin(), from.end(), g), from.end());
        return from;
    };
    // Readdir order is the file system's: compare as sets through the
    // reference scan's order.
    const std::string reference = scan_of({r}, "{}");
    edtest::ScanDoc ref = edtest::parse_doc(reference);
    auto in_ref_order = [&](const Paths &want, const Paths &order) {
        Paths out;
        for (const std::string &p : order) {
            if (std::find(want.begin(), want.end(), p) != want.end()) out.push_back(p);
        }
        EXPECT_EQ(out.size(), want.size()) << "a listed path is not in the reference scan";
        return out;
    };
    ASSERT_EQ(ref.empty_dirs.size(), all_dirs.size()) << reference;
    ASSERT_EQ(ref.scanned_dirs, 13);

    // A table of cases, one to a row or two: the formatter would spread each over many lines.
    // clang-format off
    const std::vector<ExcludeCase> cases = {
        {"a plain name", {"node_modules"}, without(all_dirs, {"node_modules/e", "node_modules"}), all_files, 11},
        {"a plain name at any depth", {"c"}, without(all_dirs, {"a/x/c", "a/x/y/c", "a/x/y", "a/x", "a"}),
         all_files, 11},
        {"a suffix wildcard", {"*.tmp"}, all_dirs, without(all_files, {"notes.tmp"}), 13},
        {"a character class", {"[Tt]humbs.db"}, all_dirs, {"notes.tmp"}, 13},
        {"a negated class", {"[!T]humbs.db"}, all_dirs, {"Thumbs.db", "notes.tmp"}, 13},
        {"one character", {"?ache"}, without(all_dirs, {"cache"}), all_files, 12},
        {"an escaped glob character", {"star\\*"}, without(all_dirs, {"star*"}), all_files, 12},
        {"a path below the root", {"a/b"}, without(all_dirs, {"a/b", "a"}), all_files, 12},
        {"a path with a wildcard stays in one component", {"a/*/c"},
         without(all_dirs, {"a/x/c", "a/x", "a"}), all_files, 12},
        {"a wildcard path that goes deeper", {"a/*/*/c"}, without(all_dirs, {"a/x/y/c", "a/x/y", "a/x", "a"}),
         all_files, 12},
        {"a path is anchored at the root", {"x/b"}, without(all_dirs, {"x/b", "x"}), all_files, 12},
        {"a child of the root", {"keep"}, all_dirs, all_files, 13},
        {"a child of the root that was empty", {"cache"}, without(all_dirs, {"cache"}), all_files, 12},
        {"a pattern that matches nothing", {"nothing-here", "*.none", "no/such/path"}, all_dirs, all_files, 13},
        {"a leading slash matches nothing", {"/a/b"}, all_dirs, all_files, 13},
        {"every name", {"*"}, {}, {}, 1},
        {"a hidden name with include_hidden on", {".cache"}, all_dirs, {"Thumbs.db", "thumbs.db", "notes.tmp", ".hid"},
         13, ",\"include_hidden\":true"},
        {"plain names and wildcards together",
         {"node_modules", "cache", "Thumbs.db", "nothing", "*.tmp", "a/x", "[t]humbs.db"},
         without(all_dirs, {"node_modules/e", "node_modules", "cache", "a/x/c", "a/x/y/c", "a/x/y", "a/x", "a"}),
         {}, 6},
    };
    // clang-format on
    for (const ExcludeCase &c : cases) {
        std::string got = scan_of({r}, excluding(c.patterns, c.more));
        edtest::ScanDoc d = edtest::parse_doc(got);
        std::string order_source = c.more.empty() ? reference : scan_of({r}, "{" + c.more.substr(1) + "}");
        edtest::ScanDoc order = edtest::parse_doc(order_source);
        Paths dirs = abs(c.empty_dirs), files = abs(c.zero_files);
        EXPECT_EQ(d.empty_dirs, in_ref_order(dirs, order.empty_dirs)) << c.what << ": " << got;
        EXPECT_EQ(d.zero_files, in_ref_order(files, order.zero_files)) << c.what << ": " << got;
        EXPECT_EQ(d.scanned_dirs, c.scanned) << c.what << ": " << got;
    }
    // Nothing excluded was touched.
    EXPECT_TRUE(t.exists("r/node_modules/e"));
}

TEST(ScanExclude, AnExcludedEntryIsNeverExamined) {
    TempTree t;
    chmod(t.root().c_str(), 0755);
    std::string r = t.dir("r");
    std::string locked = t.dir("r/locked");
    t.dir("r/open/e");
    chmod(locked.c_str(), 0);
    chmod(r.c_str(), 0755);
    // Excluded, the unreadable directory is neither counted nor listed as
    // unreadable; the rest is reported, and r stays non-empty.
    int status = edtest::as_unprivileged([&] {
        std::string opts = excluding({"locked"}, ",\"report_skipped\":true");
        std::string got = scan_of({r}, opts);
        std::string want = doc_with_skipped({r + "/open/e", r + "/open"}, {}, 3, {}, 0, {1});
        if (got != want) std::fprintf(stderr, "got  %s\nwant %s\n", got.c_str(), want.c_str());
        return got == want;
    });
    chmod(locked.c_str(), 0755);
    if (status == -1 || status == 3) GTEST_SKIP() << "cannot switch to an unprivileged user here";
    EXPECT_EQ(status, 0);
}

TEST(ScanExclude, PathPatternsApplyBelowEachRoot) {
    TempTree t;
    std::string one = t.dir("one"), two = t.dir("two");
    t.dir("one/build/out");
    t.dir("two/build/out");
    t.dir("two/src/build/out");
    // The excluded entry keeps one/build and two/build from counting as empty.
    EXPECT_EQ(scan_of({one, two}, excluding({"build/out"})),
              doc_of({two + "/src/build/out", two + "/src/build", two + "/src"}, {}, 7));
}

// ---- refusals and the first occurrence ----------------------------------------

TEST(ScanOptionsKeys, MalformedExclusionsRefuseTheScan) {
    TempTree t;
    std::string r = t.dir("r");
    const std::string refused = "NULL: exclude must be an array of strings";
    for (const char *opts :
         {"{\"exclude\":\"a\"}", "{\"exclude\":null}", "{\"exclude\":{}}", "{\"exclude\":1}", "{\"exclude\":true}",
          "{\"exclude\":[1]}", "{\"exclude\":[\"a\",true]}", "{\"exclude\":[[\"a\"]]}", "{\"exclude\":[\"a\",null]}",
          "{\"exclude\":[\"a\\u0000b\"]}", "{\"exclude\":3,\"exclude\":[\"a\"]}"}) {
        EXPECT_EQ(scan_of({r}, opts), refused) << opts;
    }
    // Refused options are read before the roots and change nothing.
    EXPECT_EQ(scan_of({t.path("missing")}, "{\"exclude\":\"a\"}"), refused);
    EXPECT_EQ(ed_is_under_scanned_root(r.c_str()), 0);
    // Malformed options text still wins over the key.
    EXPECT_EQ(scan_of({r}, "{\"exclude\":\"a\""), "NULL: invalid options_json");
}

TEST(ScanOptionsKeys, OnlyTheFirstOccurrenceOfAKeyCounts) {
    TempTree t;
    std::string r = t.dir("r");
    t.dir("r/a");
    t.dir("r/b");
    const std::string plain = scan_of({r}, "{}");
    edtest::ScanDoc both = edtest::parse_doc(plain);
    ASSERT_EQ(both.empty_dirs.size(), 3u) << plain;
    EXPECT_EQ(scan_of({r}, "{\"exclude\":[\"a\"],\"exclude\":3}"), doc_of({r + "/b"}, {}, 2));
    EXPECT_EQ(scan_of({r}, "{\"exclude\":[\"a\"],\"exclude\":[\"b\"]}"), doc_of({r + "/b"}, {}, 2));
    EXPECT_EQ(scan_of({r}, "{\"report_skipped\":true,\"report_skipped\":false}"),
              doc_with_skipped(both.empty_dirs, {}, 3, {}, 0));
    EXPECT_EQ(scan_of({r}, "{\"report_skipped\":\"yes\",\"report_skipped\":true}"), plain);
    EXPECT_EQ(scan_of({r}, "{\"report_skipped\":4294967296}"), plain);  // low 32 bits are 0
    EXPECT_EQ(scan_of({r}, "{\"report_skipped\":-1}"), doc_with_skipped(both.empty_dirs, {}, 3, {}, 0));
    EXPECT_EQ(scan_of({r}, "{\"one_file_system\":1.0,\"report_skipped\":2}"),
              doc_with_skipped(both.empty_dirs, {}, 3, {}, 0));
}

TEST(ScanOptionsKeys, TheDefaultDocumentIsUnchanged) {
    TempTree t;
    std::string r = t.dir("r");
    t.dir("r/a/b");
    std::string z = t.file("r/z");
    const std::string want = doc_of({r + "/a/b", r + "/a"}, {z}, 3);
    for (const char *opts :
         {"", "{}", " {}", "{\"exclude\":[]}", "{\"one_file_system\":false}", "{\"one_file_system\":true}",
          "{\"report_skipped\":false}", "{\"report_skipped\":0}", "{\"report_skipped\":null}",
          "{\"exclude\":[],\"one_file_system\":0,\"report_skipped\":false}", "{\"Exclude\":3,\"report-skipped\":true}",
          "{\"cascade\":false}", "{\"cascade\":null}", "{\"Cascade\":true}"}) {
        EXPECT_EQ(scan_of({r}, opts), want) << "'" << opts << "'";
    }
    std::string err;
    std::optional<std::string> doc = edtest::scan_json(edtest::json_array({r}).c_str(), nullptr, &err);
    EXPECT_EQ(doc.value_or("NULL: " + err), want);
}

// ---- one_file_system ------------------------------------------------------------

TEST(ScanOneFileSystem, AMountPointInsideARootIsLeftAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    TempTree t;
    std::string r = t.dir("r");
    std::string mnt = t.dir("r/mnt");
    t.dir("r/plain/e");
    enum { kNoNamespace = 20, kNoMount = 21 };
    int status = edtest::in_child([&] {
        // A private mount namespace: the mount is gone when the child is.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            _exit(kNoNamespace);
        }
        if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0) _exit(kNoMount);
        if (mkdir((mnt + "/inner").c_str(), 0755) != 0) return false;
        bool ok = true;
        auto check = [&](const std::string &opts, const std::string &want) {
            std::string got = scan_of({r}, opts);
            if (got != want)
                std::fprintf(stderr, "%s\n  got  %s\n  want %s\n", opts.c_str(), got.c_str(), want.c_str());
            ok &= got == want;
        };
        edtest::ScanDoc all = edtest::parse_doc(scan_of({r}, "{}"));
        // Without the option the mount is walked, but the mount point itself
        // is never listed and keeps r from counting as empty.
        ok &= all.scanned_dirs == 5 &&
              edtest::sorted(all.empty_dirs) == edtest::sorted({r + "/plain/e", r + "/plain", mnt + "/inner"});
        // The mount point is not counted, not listed, and keeps r non-empty.
        check("{\"one_file_system\":true}", doc_of({r + "/plain/e", r + "/plain"}, {}, 3));
        check("{\"one_file_system\":true,\"report_skipped\":true}",
              doc_with_skipped({r + "/plain/e", r + "/plain"}, {}, 3, {}, 0));
        // A root on the other device is walked on its own device; being a
        // mount point, it is not listed itself.
        std::string inside = scan_of({mnt}, "{\"one_file_system\":true}");
        ok &= inside == doc_of({mnt + "/inner"}, {}, 2);
        umount(mnt.c_str());
        return ok;
    });
    if (status == kNoNamespace) GTEST_SKIP() << "no private mount namespace here";
    if (status == kNoMount) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    EXPECT_EQ(status, 0) << "see the child's report above";
}

// ---- report_skipped ---------------------------------------------------------------

const char *const kReport = "{\"report_skipped\":true}";

// Each pattern is credited with the entries it decided: name patterns before
// path patterns, and of each kind the earliest in the list. Entries the
// hidden rule left out, and what lies below an excluded directory, are never
// met and so never counted.
TEST(ScanReportSkipped, EachExclusionCountsTheEntriesItDecided) {
    TempTree t;
    const std::string r = t.dir("r");
    for (const char *f : {"Thumbs.db", "a/Thumbs.db", "keep.tmp", ".hidden.tmp", "b/c.tmp", "node_modules/x/z"}) {
        t.file(std::string("r/") + f);
    }
    t.dir("r/build/out/deeper");
    const Paths patterns = {"*.tmp",     "Thumbs.db", "*.db", "node_modules", "build/out",
                            "Thumbs.db", "nomatch",   "b/*",  "keep.tmp"};
    struct Case {
        const char *what;
        Paths roots;
        Paths patterns;
        std::string more;
        std::vector<long> want;
    };
    const Case cases[] = {
        {"the first of each kind decides", {r}, patterns, "", {2, 2, 0, 1, 1, 0, 0, 0, 0}},
        {"a glob before a plain name decides", {r}, {"*.db", "Thumbs.db"}, "", {2, 0}},
        {"hidden entries are met when included", {r}, {"*.tmp"}, ",\"include_hidden\":true", {3}},
        {"overlapping roots count each walk", {r, r + "/a"}, {"Thumbs.db"}, "", {3}},
        {"no patterns", {r}, {}, "", {}},
    };
    for (const Case &c : cases) {
        const std::string opts = excluding(c.patterns, ",\"report_skipped\":true" + c.more);
        const std::string got = scan_of(c.roots, opts);
        edtest::ScanDoc d = edtest::parse_doc(got);
        EXPECT_EQ(got, doc_with_skipped(d.empty_dirs, d.zero_files, static_cast<int>(d.scanned_dirs), {}, 0, c.want))
            << c.what;
        // Without the report the document has no counts.
        EXPECT_EQ(scan_of(c.roots, excluding(c.patterns, c.more)),
                  doc_of(d.empty_dirs, d.zero_files, static_cast<int>(d.scanned_dirs)))
            << c.what;
    }
}

// Hundreds of plain names, more than the first table of them holds: every
// name still excludes exactly its entry, a longer name sharing its start is
// kept, and a repeated name counts 0 after its first place.
TEST(ScanReportSkipped, ALongListOfPlainNamesExcludesEachByItsFirstPlace) {
    constexpr int kPresent = 200, kListed = 300;
    TempTree t;
    const std::string r = t.dir("r");
    for (int i = 0; i < kPresent; i++) t.file("r/n" + std::to_string(i));
    t.file("r/n5x");
    t.file("r/n1000");
    Paths patterns;
    std::vector<long> want;
    for (int i = 0; i < kListed; i++) {
        patterns.push_back("n" + std::to_string(i));
        want.push_back(i < kPresent ? 1 : 0);
    }
    patterns.push_back("n5");
    want.push_back(0);
    const std::string got = scan_of({r}, excluding(patterns, ",\"report_skipped\":true"));
    edtest::ScanDoc d = edtest::parse_doc(got);
    EXPECT_EQ(edtest::sorted(d.zero_files), (Paths{r + "/n1000", r + "/n5x"})) << got;
    EXPECT_EQ(got, doc_with_skipped(d.empty_dirs, d.zero_files, 1, {}, 0, want));
}

TEST(ScanReportSkipped, UnreadableDirectoriesAreListed) {
    TempTree t;
    chmod(t.root().c_str(), 0755);
    std::string locked = t.dir("locked"), outer = t.dir("outer");
    t.dir("outer/sub/e");
    t.dir("outer/fine/e");
    std::string bad = t.dir("outer/bad\xff");
    chmod(locked.c_str(), 0);
    chmod((outer + "/sub").c_str(), 0);
    chmod(bad.c_str(), 0);
    int status = edtest::as_unprivileged([&] {
        bool ok = true;
        auto check = [&](const Paths &roots, const std::string &want) {
            std::string got = scan_of(roots, kReport);
            if (got != want) std::fprintf(stderr, "got  %s\nwant %s\n", got.c_str(), want.c_str());
            ok &= got == want;
        };
        check({locked}, doc_with_skipped({}, {}, 1, {locked}, 0));
        // The unreadable directory whose path is not UTF-8 is only counted.
        edtest::ScanDoc d = edtest::parse_doc(scan_of({outer}, kReport));
        check({outer}, doc_with_skipped(d.empty_dirs, {}, 5, {outer + "/sub"}, 1));
        ok &= d.empty_dirs == (Paths{outer + "/fine/e", outer + "/fine"});
        // Met twice, listed once.
        std::string twice = scan_of({outer, outer + "/sub"}, kReport);
        ok &= twice == doc_with_skipped(d.empty_dirs, {}, 6, {outer + "/sub"}, 1);
        if (!ok) std::fprintf(stderr, "twice: %s\n", twice.c_str());
        // Without the key, the same scans give the plain document.
        ok &= scan_of({locked}, "{}") == doc_of({}, {}, 1);
        return ok;
    });
    chmod(locked.c_str(), 0755);
    chmod((outer + "/sub").c_str(), 0755);
    chmod(bad.c_str(), 0755);
    if (status == -1 || status == 3) GTEST_SKIP() << "cannot switch to an unprivileged user here";
    EXPECT_EQ(status, 0) << "see the child's report above";
}

TEST(ScanReportSkipped, PathsThatAreNotUtf8AreCounted) {
    TempTree t;
    std::string d = t.dir("d");
    t.dir("d/ok");
    t.dir("d/bad\xff/inner");
    t.file("d/bad\xff/z");
    t.file("d/z\xc3");
    t.file("d/.h\xff");  // hidden: never examined, so not counted
    EXPECT_EQ(scan_of({d}, kReport), doc_with_skipped({d + "/ok"}, {}, 4, {}, 4));
    EXPECT_EQ(scan_of({d}, excluding({"bad*"}, ",\"report_skipped\":true")),
              doc_with_skipped({d + "/ok"}, {}, 2, {}, 1, {1}));
    EXPECT_EQ(scan_of({d}, "{}"), doc_of({d + "/ok"}, {}, 4));
}

TEST(ScanReportSkipped, PathsThatDoNotFitAreCounted) {
    TempTree t;
    std::string inner = t.near_path_limit("deep");
    t.dir("deep/e");
    // An entry whose joined path does not fit, made relative to its parent.
    const std::string last(120, 'x');
    ASSERT_GE(inner.size() + 1 + last.size(), 4096u);
    int fd = open(inner.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(mkdirat(fd, last.c_str(), 0755), 0) << std::strerror(errno);
    std::string root = t.path("deep");
    int levels = static_cast<int>(std::count(inner.begin() + static_cast<long>(root.size()), inner.end(), '/')) + 1;
    EXPECT_EQ(scan_of({root}, kReport), doc_with_skipped({root + "/e"}, {}, levels + 1, {}, 1));
    EXPECT_EQ(scan_of({root}, "{}"), doc_of({root + "/e"}, {}, levels + 1));
    EXPECT_EQ(unlinkat(fd, last.c_str(), AT_REMOVEDIR), 0);
    close(fd);
}

}  // namespace
