// Bounded scans: "budget" and "subtrees". A first call and calls on what it
// deferred, merged the way a host that spreads one walk over several calls
// merges them, must decide what one unbounded scan decides; each call stays
// within its budget, never lists an undecided directory as empty, and never
// lists anything it deferred.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "edclean.h"
#include "support/bounded.h"
#include "support/fixture.h"

namespace {

using edtest::BoundedPicture;
using edtest::Paths;
using edtest::Rerun;
using edtest::scan_of;
using edtest::ScanDoc;
using edtest::TempTree;
using Set = std::set<std::string>;

Set as_set(const Paths &p) { return Set(p.begin(), p.end()); }

std::string parent_of(const std::string &p) { return p.substr(0, p.rfind('/')); }

// Builds a tree below t's directory rel from entries: "x/" a directory,
// "x" a zero-byte file, "x=text" a file holding text.
void build(TempTree &t, const std::string &rel, const Paths &entries) {
    for (const std::string &e : entries) {
        size_t eq = e.find('=');
        if (e.back() == '/')
            t.dir(rel + "/" + e.substr(0, e.size() - 1));
        else if (eq != std::string::npos)
            t.file(rel + "/" + e.substr(0, eq), e.substr(eq + 1));
        else
            t.file(rel + "/" + e);
    }
}

// The first call on root and the calls on what it deferred, rescanned as
// `how` says.
BoundedPicture complete_picture(const std::string &root, const std::string &more, long budget, Rerun how) {
    BoundedPicture p(root, budget, more);
    p.scan_root();
    p.rescan_deferred(how);
    return p;
}

struct TreeCase {
    const char *what;
    Paths entries;
};

// clang-format off
const std::vector<TreeCase> kTrees = {
    {"an empty root of empty chains", {"a/b/c/", "a/d/", "e/f/g/h/", "i/"}},
    {"empty chains beside content",
     {"a/b/c/", "a/b/keep=data", "a/z", "d/e/", "d/f/g/", "h/.hidden/", "i/j/k/l/m/", "i/j/n=data", "o/", "p/q/.z"}},
    {"a wide root", {"w0/x/", "w1/x/", "w2/x/", "w3/x/", "w4/x/z", "w5/x/", "w6/x/", "w7/", "w8/x/y/", "w9/x/",
                     "wa/x/", "wb/z", "wc/x/", "wd/x/", "we/x/d=data", "wf/x/"}},
    {"directories of zero-byte files", {"a/z1", "a/z2", "a/b/z3", "c/d/", "c/z4", "e/f/g/z5", "h/i/"}},
};
// clang-format on

TEST(ScanBounded, CallsOnWhatWasDeferredCompleteTheUnboundedResult) {
    const std::vector<std::string> option_sets = {"", ",\"cascade\":true,\"include_hidden\":true"};
    for (const TreeCase &tree : kTrees) {
        TempTree t;
        const std::string root = t.dir("r");
        build(t, "r", tree.entries);
        for (const std::string &more : option_sets) {
            ScanDoc whole = edtest::parse_doc(scan_of({root}, "{" + (more.empty() ? "" : more.substr(1)) + "}"));
            ASSERT_GT(whole.scanned_dirs, 3) << tree.what;
            for (long budget : {1L, 2L, 3L, 7L, 1000L}) {
                for (Rerun how :
                     {Rerun::one_subtree_per_call, Rerun::all_subtrees_at_once, Rerun::each_as_its_own_root}) {
                    const std::string label = std::string(tree.what) + more + ", budget " + std::to_string(budget) +
                                              ", rerun " + std::to_string(static_cast<int>(how));
                    BoundedPicture p = complete_picture(root, more, budget, how);
                    EXPECT_EQ(p.empty_dirs(), as_set(whole.empty_dirs)) << label;
                    EXPECT_EQ(p.zero_files(), as_set(whole.zero_files)) << label;
                    EXPECT_EQ(p.scanned_dirs(), whole.scanned_dirs) << label << ": each directory entered once";
                    EXPECT_EQ(p.calls() == 1, budget == 1000) << label << ": " << p.calls() << " calls";
                }
            }
        }
    }
}

TEST(ScanBounded, AChain2000DeepIsWalkedInBoundedSteps) {
    TempTree t;
    const std::string root = t.dir("r");
    const std::string bottom = t.chain("r", 2000);
    ScanDoc whole = edtest::parse_doc(scan_of({root}, "{}"));
    ASSERT_EQ(whole.empty_dirs.size(), 2001u);
    BoundedPicture p = complete_picture(root, "", 16, Rerun::one_subtree_per_call);
    EXPECT_EQ(p.empty_dirs(), as_set(whole.empty_dirs));
    EXPECT_EQ(p.scanned_dirs(), 2001);
    EXPECT_EQ(p.calls(), 126);  // 2001 directories, 16 a call
    // With content at the bottom, every level waits on it and none is empty.
    t.file(bottom.substr(t.root().size() + 1) + "/data", "x");
    p = complete_picture(root, "", 16, Rerun::all_subtrees_at_once);
    EXPECT_EQ(p.empty_dirs(), Set{});
    EXPECT_EQ(p.scanned_dirs(), 2001);
}

TEST(ScanBounded, AnUndecidedRootListsWhatItWaitsOn) {
    TempTree t;
    const std::string r = t.dir("r");
    t.dir("r/a/b");
    t.dir("r/c");
    std::string text = scan_of({r}, "{\"budget\":1}");
    ScanDoc d = edtest::parse_doc(text);
    EXPECT_EQ(d.empty_dirs, Paths{}) << text;
    EXPECT_EQ(as_set(d.deferred), (Set{r + "/a", r + "/c"})) << text;
    EXPECT_EQ(d.undecided, Paths{r}) << text;
    EXPECT_EQ(d.scanned_dirs, 1);
    // A file beside them decides the root: not empty, whatever they hold.
    t.file("r/f", "x");
    d = edtest::parse_doc(scan_of({r}, "{\"budget\":1}"));
    EXPECT_EQ(d.undecided, Paths{});
    EXPECT_EQ(as_set(d.deferred), (Set{r + "/a", r + "/c"}));
    // Registered like any root: what the later calls find can be removed.
    EXPECT_EQ(ed_is_under_scanned_root((r + "/a/b").c_str()), 1);
}

struct SubtreeCase {
    const char *what;
    Paths subtrees;
    Paths empty_dirs;  // relative to the root
    Paths zero_files;
    int scanned;
    std::string more = "";
};

// r holds: a/b/c/  a/d/  a-x/  f(0)  ln -> a  .h/x/  ex/y/  data/{keep(data), z0(0)}
TEST(ScanSubtrees, EachListedSubtreeIsWalkedOnceAsTheRootsWalkWouldWalkIt) {
    TempTree t;
    const std::string r = t.dir("r");
    build(t, "r", {"a/b/c/", "a/d/", "a-x/", "f", ".h/x/", "ex/y/", "data/keep=data", "data/z0"});
    t.link("r/ln", "a");
    auto abs = [&](const Paths &rel) {
        Set out;
        for (const std::string &p : rel) out.insert(r + "/" + p);
        return out;
    };
    const Paths all_a = {"a/b/c", "a/b", "a/d", "a"};
    // clang-format off
    const std::vector<SubtreeCase> cases = {
        {"one subtree", {"a"}, all_a, {}, 4},
        {"a subtree listed twice", {"a", "a"}, all_a, {}, 4},
        {"a subtree inside another, after it", {"a", "a/b"}, all_a, {}, 4},
        {"a subtree inside another, before it", {"a/b/c", "a/b", "a"}, all_a, {}, 4},
        {"a sibling that sorts between", {"a/b", "a-x", "a"}, {"a/b/c", "a/b", "a/d", "a", "a-x"}, {}, 5},
        {"two siblings", {"a/b", "a/d"}, {"a/b/c", "a/b", "a/d"}, {}, 3},
        {"a subtree with content", {"data"}, {}, {"data/z0"}, 1},
        {"a file", {"f"}, {}, {}, 0},
        {"a missing name", {"missing", "a/missing"}, {}, {}, 0},
        {"a symbolic link", {"ln"}, {}, {}, 0},
        {"a path through a symbolic link", {"ln/b"}, {}, {}, 0},
        {"a hidden name", {".h/x"}, {}, {}, 0},
        {"a hidden name with include_hidden", {".h/x"}, {".h/x"}, {}, 1, ",\"include_hidden\":true"},
        {"an excluded name on the way", {"ex/y"}, {}, {}, 0, ",\"exclude\":[\"ex\"]"},
        {"an excluded subtree", {"ex/y"}, {}, {}, 0, ",\"exclude\":[\"y\"]"},
        {"an excluded path below the root", {"ex/y"}, {}, {}, 0, ",\"exclude\":[\"ex/y\"]"},
        {"a path pattern is matched below the root, not the subtree", {"ex"}, {}, {}, 1,
         ",\"exclude\":[\"ex/y\"]"},
        {"none", {}, {}, {}, 0},
    };
    // clang-format on
    for (const SubtreeCase &c : cases) {
        std::string text = scan_of({r}, "{\"subtrees\":" + edtest::json_array(c.subtrees) + c.more + "}");
        ScanDoc d = edtest::parse_doc(text);
        EXPECT_EQ(as_set(d.empty_dirs), abs(c.empty_dirs)) << c.what << ": " << text;
        EXPECT_EQ(d.empty_dirs.size(), c.empty_dirs.size()) << c.what << ": each path once: " << text;
        EXPECT_EQ(as_set(d.zero_files), abs(c.zero_files)) << c.what << ": " << text;
        EXPECT_EQ(d.scanned_dirs, c.scanned) << c.what << ": " << text;
        EXPECT_EQ(d.deferred, Paths{}) << c.what;
        EXPECT_EQ(d.undecided, Paths{}) << c.what;
    }
    // The root itself is neither entered nor listed, however empty.
    TempTree u;
    const std::string e = u.dir("e");
    u.dir("e/a");
    EXPECT_EQ(
        scan_of({e}, "{\"subtrees\":[\"a\"]}"),
        "{\"empty_dirs\":[\"" + e + "/a\"],\"zero_files\":[],\"scanned_dirs\":1,\"deferred\":[],\"undecided\":[]}");
}

TEST(ScanSubtrees, ASubtreeThatCannotBeOpenedIsCountedAndUnreadable) {
    TempTree t;
    const std::string r = t.dir("r");
    const std::string locked = t.dir("r/locked/in");
    chmod(t.root().c_str(), 0755);
    chmod(r.c_str(), 0755);
    chmod(parent_of(locked).c_str(), 0755);
    chmod(locked.c_str(), 0);
    int status = edtest::as_unprivileged([&] {
        std::string text = scan_of({r}, "{\"subtrees\":[\"locked/in\"],\"report_skipped\":true}");
        std::string want = "{\"empty_dirs\":[],\"zero_files\":[],\"scanned_dirs\":1,\"unreadable_dirs\":[\"" + locked +
                           "\"],\"skipped_entries\":0,\"excluded\":[],\"deferred\":[],\"undecided\":[]}";
        EXPECT_EQ(text, want);
        return text == want;
    });
    chmod(locked.c_str(), 0755);
    if (status == -1) GTEST_SKIP() << "no unprivileged user to run as";
    EXPECT_EQ(status, 0);
}

TEST(ScanBoundedKeys, MalformedKeysRefuseTheScanAndRegisterNothing) {
    TempTree t;
    const std::string r = t.dir("r"), other = t.dir("other");
    t.dir("r/a");
    const std::string not_plain = "NULL: subtrees must be an array of relative paths below the root";
    const std::string not_positive = "NULL: budget must be a positive integer";
    const std::string one_root = "NULL: subtrees and budget take exactly one root";
    struct Refusal {
        std::string options;
        const std::string &message;
    };
    // clang-format off
    const std::vector<Refusal> cases = {
        {"{\"subtrees\":\"a\"}", not_plain}, {"{\"subtrees\":null}", not_plain}, {"{\"subtrees\":{}}", not_plain},
        {"{\"subtrees\":[1]}", not_plain}, {"{\"subtrees\":[\"a\",true]}", not_plain},
        {"{\"subtrees\":[\"\"]}", not_plain}, {"{\"subtrees\":[\"/a\"]}", not_plain},
        {"{\"subtrees\":[\"/\"]}", not_plain}, {"{\"subtrees\":[\"" + r + "/a\"]}", not_plain},
        {"{\"subtrees\":[\"..\"]}", not_plain}, {"{\"subtrees\":[\"a/..\"]}", not_plain},
        {"{\"subtrees\":[\"a/../a\"]}", not_plain}, {"{\"subtrees\":[\"../r/a\"]}", not_plain},
        {"{\"subtrees\":[\".\"]}", not_plain}, {"{\"subtrees\":[\"./a\"]}", not_plain},
        {"{\"subtrees\":[\"a/.\"]}", not_plain}, {"{\"subtrees\":[\"a//b\"]}", not_plain},
        {"{\"subtrees\":[\"a/\"]}", not_plain}, {"{\"subtrees\":[\"a\\u0000b\"]}", not_plain},
        {"{\"budget\":0}", not_positive}, {"{\"budget\":-1}", not_positive}, {"{\"budget\":1.5}", not_positive},
        {"{\"budget\":1e2}", not_positive}, {"{\"budget\":\"3\"}", not_positive}, {"{\"budget\":true}", not_positive},
        {"{\"budget\":null}", not_positive}, {"{\"budget\":[3]}", not_positive},
        {"{\"budget\":0,\"budget\":3}", not_positive},
        {"{\"budget\":99999999999999999999999}", not_positive},
    };
    // clang-format on
    for (const Refusal &c : cases) {
        EXPECT_EQ(scan_of({r}, c.options), c.message) << c.options;
    }
    for (const char *opts : {"{\"subtrees\":[\"a\"]}", "{\"budget\":5}", "{\"subtrees\":[]}"}) {
        EXPECT_EQ(scan_of({r, other}, opts), one_root) << opts;
        EXPECT_EQ(scan_of({r, r}, opts), one_root) << opts;
    }
    EXPECT_EQ(ed_is_under_scanned_root(r.c_str()), 0) << "a refused request registers nothing";
    // Only the first occurrence counts, and a huge budget is no bound.
    EXPECT_NE(scan_of({r}, "{\"subtrees\":[\"a\"],\"subtrees\":[\"..\"]}").substr(0, 5), "NULL:");
    EXPECT_NE(scan_of({r}, "{\"budget\":3,\"budget\":0}").substr(0, 5), "NULL:");
    EXPECT_EQ(edtest::parse_doc(scan_of({r}, "{\"budget\":18446744073709551615}")).empty_dirs, (Paths{r + "/a", r}));
}

TEST(ScanBoundedKeys, WithoutTheKeysTheDocumentIsUnchanged) {
    for (const TreeCase &tree : kTrees) {
        TempTree t;
        const std::string root = t.dir("r");
        build(t, "r", tree.entries);
        const std::string plain = scan_of({root}, "{}");
        for (const char *opts : {"{\"Budget\":1}", "{\"sub_trees\":[\"a\"]}", "{\"budgets\":1,\"subtree\":[]}"}) {
            EXPECT_EQ(scan_of({root}, opts), plain) << tree.what << ": " << opts;
        }
        // A budget that is never reached changes nothing but the two members.
        std::string unbounded = plain.substr(0, plain.size() - 1) + ",\"deferred\":[],\"undecided\":[]}";
        EXPECT_EQ(scan_of({root}, "{\"budget\":100000}"), unbounded) << tree.what;
    }
}

}  // namespace
