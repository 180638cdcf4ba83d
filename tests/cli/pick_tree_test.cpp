// The tree that clean --pick chooses from: folding, toggling, search, and
// the exact lists it hands to the removal.
#include "pick/pick_tree.h"

#include <gtest/gtest.h>

#include <sstream>

using cli::Kind;
using cli::Marked;
using cli::Paths;
using cli::PickEntry;
using cli::PickTree;

namespace {

const std::string kRoot = "/r";

// a/ holds only b/ (holding the file z) and the file y; keep/ is not
// offered (it holds data) but holds old/drafts and the file n; src/app
// is a chain that holds build/; top.txt lies in the DIR.
PickTree sample() {
    std::vector<PickEntry> entries = {
        {"/r/a", Kind::dir, 4096},
        {"/r/a/b", Kind::dir, 4096},
        {"/r/keep/old", Kind::dir, 4096},
        {"/r/keep/old/drafts", Kind::dir, 4096},
        {"/r/src/app/build", Kind::dir, 4096},
        {"/r/a/b/z", Kind::file, 0},
        {"/r/a/y", Kind::file, 0},
        {"/r/keep/n", Kind::file, 0},
        {"/r/top.txt", Kind::file, 0},
    };
    return PickTree({kRoot}, std::move(entries));
}

// Runs steps on the tree: "/text" and "?text" search forward and back,
// "space" toggles, "open" and "fold" open and fold, "j" and "k" move.
void run(PickTree &t, const std::vector<std::string> &steps) {
    for (const std::string &s : steps) {
        if (s[0] == '/' || s[0] == '?') {
            ASSERT_TRUE(t.find(s.substr(1), s[0] == '/')) << s;
        } else if (s == "space") {
            t.toggle();
        } else if (s == "open") {
            t.open();
        } else if (s == "fold") {
            t.fold();
        } else {
            t.move(s == "j" ? 1 : -1);
        }
    }
}

// The labels of the rows shown, one after another, the cursor's in [].
std::string shown(const PickTree &t) {
    std::ostringstream out;
    for (size_t i = 0; i < t.rows().size(); i++) {
        const std::string &label = t.nodes()[t.rows()[i]].label;
        out << (i ? " " : "") << (i == t.cursor() ? "[" + label + "]" : label);
    }
    return out.str();
}

Paths under_root(const Paths &rel) {
    Paths out;
    for (const std::string &r : rel) out.push_back(kRoot + "/" + r);
    return out;
}

struct Case {
    const char *what;
    std::vector<std::string> steps;
    const char *rows;
    Paths dirs, files;  // what stays selected, below the DIR
};

const Case kCases[] = {
    {"at first all is selected and folded below the DIR",
     {},
     "[/r] a keep src/app top.txt",
     {"a", "a/b", "keep/old", "keep/old/drafts", "src/app/build"},
     {"a/b/z", "a/y", "keep/n", "top.txt"}},
    {"space on a directory deselects its whole subtree",
     {"/a", "space"},
     "/r [a] keep src/app top.txt",
     {"keep/old", "keep/old/drafts", "src/app/build"},
     {"keep/n", "top.txt"}},
    {"deselecting a file deep inside keeps every directory above it",
     {"/z", "space"},
     "/r a b [z] y keep src/app top.txt",
     {"keep/old", "keep/old/drafts", "src/app/build"},
     {"a/y", "keep/n", "top.txt"}},
    {"space again selects the subtree again",
     {"/a", "space", "space"},
     "/r [a] keep src/app top.txt",
     {"a", "a/b", "keep/old", "keep/old/drafts", "src/app/build"},
     {"a/b/z", "a/y", "keep/n", "top.txt"}},
    {"a partly selected directory is selected whole, the one above it stays out",
     {"/z", "space", "fold", "space"},
     "/r a [b] z y keep src/app top.txt",
     {"a/b", "keep/old", "keep/old/drafts", "src/app/build"},
     {"a/b/z", "a/y", "keep/n", "top.txt"}},
    {"a directory that is not offered toggles what it holds",
     {"/keep", "space"},
     "/r a [keep] src/app top.txt",
     {"a", "a/b", "src/app/build"},
     {"a/b/z", "a/y", "top.txt"}},
    {"space on the DIR deselects everything", {"space"}, "[/r] a keep src/app top.txt", {}, {}},
    {"a search backwards goes round and opens the directories above",
     {"?drafts", "space"},
     "/r a keep old [drafts] n src/app top.txt",
     {"a", "a/b", "src/app/build"},
     {"a/b/z", "a/y", "keep/n", "top.txt"}},
    {"folding a file's directory folds it, the cursor on it",
     {"/z", "fold", "fold"},
     "/r a [b] y keep src/app top.txt",
     {"a", "a/b", "keep/old", "keep/old/drafts", "src/app/build"},
     {"a/b/z", "a/y", "keep/n", "top.txt"}},
    {"open shows one level, and the cursor stops at the ends",
     {"k", "j", "open", "j", "j", "j", "j", "j", "j", "j", "j"},
     "/r a b y keep src/app [top.txt]",
     {"a", "a/b", "keep/old", "keep/old/drafts", "src/app/build"},
     {"a/b/z", "a/y", "keep/n", "top.txt"}},
};

}  // namespace

TEST(PickTree, EachCaseLeavesTheRowsAndTheSelectionItShould) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        PickTree t = sample();
        run(t, c.steps);
        EXPECT_EQ(shown(t), c.rows);
        cli::Findings f = t.selection();
        EXPECT_EQ(f.empty_dirs, under_root(c.dirs));
        EXPECT_EQ(f.zero_files, under_root(c.files));
    }
}

// What each row holds and what of it is selected, as the view shows them.
TEST(PickTree, CountsAndSizesFollowTheSelection) {
    PickTree t = sample();
    EXPECT_EQ(t.offered().dirs, 5);
    EXPECT_EQ(t.offered().files, 4);
    EXPECT_EQ(t.offered().bytes, 5 * 4096);
    run(t, {"/z", "space"});
    const int a = t.rows()[1];
    EXPECT_EQ(t.nodes()[a].label, "a");
    EXPECT_EQ(t.nodes()[a].held.dirs, 1);
    EXPECT_EQ(t.nodes()[a].held.files, 2);
    EXPECT_EQ(t.nodes()[a].chosen.dirs, 0);
    EXPECT_EQ(t.nodes()[a].chosen.files, 1);
    EXPECT_EQ(t.bytes_of(a), 2 * 4096);
    EXPECT_EQ(t.marked(a), Marked::some);
    EXPECT_EQ(t.marked(t.rows()[3]), Marked::none);  // z
    EXPECT_EQ(t.selected().dirs, 3);
    EXPECT_EQ(t.selected().files, 3);
    EXPECT_EQ(t.selected().bytes, 3 * 4096);
}

// Entries go under the deepest DIR that holds them, each DIR a tree of its
// own; a search that finds nothing moves nothing.
TEST(PickTree, EntriesGoUnderTheirOwnDirAndAFailedSearchMovesNothing) {
    PickTree t({"/x", "/x2"}, {{"/x2/e", Kind::dir, 0}, {"/x/e", Kind::dir, 0}, {"/x/f/g", Kind::file, 0}});
    EXPECT_EQ(shown(t), "[/x] e f /x2 e");
    t.move(1);
    EXPECT_FALSE(t.find("nowhere", true));
    EXPECT_FALSE(t.find("", true));
    EXPECT_EQ(shown(t), "/x [e] f /x2 e");
    t.toggle();
    EXPECT_EQ(t.selection().empty_dirs, (Paths{"/x2/e"}));
    EXPECT_EQ(t.selection().zero_files, (Paths{"/x/f/g"}));
}

// A name that only starts like a directory's ("a-c", "a.d") sorts between
// it and what it holds in byte order, yet is a row of its own beside it.
TEST(PickTree, NamesThatOnlyStartAlikeStayApart) {
    PickTree t({"/x"}, {{"/x/a", Kind::dir, 0},
                        {"/x/a-c", Kind::dir, 0},
                        {"/x/a.d/e", Kind::file, 0},
                        {"/x/a/b", Kind::dir, 0},
                        {"/y/z", Kind::file, 0}});
    t.move(1);
    t.open();
    EXPECT_EQ(shown(t), "/x [a] b a-c a.d / y");
    EXPECT_EQ(t.nodes()[t.rows()[1]].held.dirs, 1);
}
