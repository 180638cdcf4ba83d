// The scanned-root registry, driven directly: which paths a registered root
// covers (existing, missing, through links, relative), growth, duplicates and
// clearing. Every case runs in a fresh process, so the registry starts empty.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "edclean.h"
#include "support/fixture.h"

namespace {

using edtest::CwdGuard;
using edtest::Paths;
using edtest::TempTree;

using edtest::register_roots;

bool covered(const std::string &path) { return ed_is_under_scanned_root(path.c_str()) == 1; }

struct Coverage {
    std::string path;
    int expected;
};

std::ostream &operator<<(std::ostream &os, const Coverage &c) { return os << c.path << " -> " << c.expected; }

void expect_coverage(const std::vector<Coverage> &table) {
    for (const Coverage &c : table) EXPECT_EQ(ed_is_under_scanned_root(c.path.c_str()), c.expected) << c;
}

// T/data/a is the registered root; the rest of the tree lies around it.
struct RootTree {
    TempTree t;
    std::string root;
    RootTree() {
        root = t.dir("data/a");
        t.dir("data/a/x");
        t.file("data/a/f");
        t.dir("data/ab/x");
        t.dir("elsewhere/sub");
        t.link("data/a/out", t.path("elsewhere"));
        t.link("data/a/self", ".");
        t.link("data/a/dangling_out", t.path("nowhere"));
        t.link("data/a/dangling_in", t.path("data/a/none"));
        t.link("elsewhere/in", t.path("data/a/x"));
        register_roots({root});
    }
};

TEST(Registry, CoversTheRootAndWhatLiesBelowIt) {
    RootTree rt;
    const std::string T = rt.t.root();
    expect_coverage({
        {T + "/data/a", 1},
        {T + "/data/a/x", 1},
        {T + "/data/a/f", 1},
        {T + "/data/a/", 1},  // resolved before the comparison
        {T + "/data/a/./x", 1},
        {T + "/data//a/x", 1},
        {T + "/data/ab", 0},  // a longer name is not below /data/a
        {T + "/data/ab/x", 0},
        {T + "/data", 0},
        {T, 0},
        {"/", 0},
        {"", 0},
        {T + "/data/a/x/../x", 0},  // ".." is refused before anything resolves
        {T + "/data/a/..", 0},
        {T + "/data/ab/../a/x", 0},
    });
    EXPECT_EQ(ed_is_under_scanned_root(nullptr), 0);
}

TEST(Registry, JudgesLinksByWhereTheyLead) {
    RootTree rt;
    const std::string T = rt.t.root();
    expect_coverage({
        {T + "/data/a/out", 0},  // a link out of the root
        {T + "/data/a/out/sub", 0},
        {T + "/data/a/out/missing", 0},  // missing, parent resolves outside
        {T + "/elsewhere/in", 1},        // a link from outside back in
        {T + "/elsewhere/in/missing", 1},
        {T + "/data/a/self", 1},
        {T + "/data/a/self/x", 1},
        {T + "/data/a/dangling_out", 0},  // exists but cannot be resolved
        {T + "/data/a/dangling_in", 0},
    });
}

TEST(Registry, MissingPathIsJudgedByItsParent) {
    RootTree rt;
    const std::string T = rt.t.root();
    expect_coverage({
        {T + "/data/a/missing", 1},
        {T + "/data/a/x/missing", 1},
        {T + "/data/a/missing/deeper", 0},  // the parent is missing too
        {T + "/data/ab/missing", 0},
        {T + "/data/a-missing", 0},
        {T + "/nowhere/at/all", 0},
    });
}

TEST(Registry, RelativePathsResolveAgainstTheWorkingDirectory) {
    RootTree rt;
    {
        CwdGuard cwd(rt.root);
        expect_coverage({
            {".", 1},
            {"x", 1},
            {"f", 1},
            {"./missing", 1},
            {"x/missing", 1},
            {"missing", 0},  // no '/' to find a parent by
            {"../a/x", 0},
            {"out", 0},
        });
    }
    CwdGuard cwd(rt.t.path("data"));
    expect_coverage({{"a", 1}, {"a/x", 1}, {"ab", 0}, {"./ab/missing", 0}});
}

TEST(Registry, LongMissingPathIsJudgedOnItsFirst4095Bytes) {
    RootTree rt;
    const std::string T = rt.t.root();
    const std::string name(5000, 'n');
    expect_coverage({
        {T + "/data/a/" + name, 1},
        {T + "/data/ab/" + name, 0},
        // The '/' past byte 4095 is not seen: the parent is still /data/a.
        {T + "/data/a/" + std::string(4100, 'n') + "/x", 1},
    });
}

TEST(Registry, UnsearchableDirectoryOnTheWayIsJudgedByItsParent) {
    RootTree rt;
    rt.t.dir("data/a/locked/sub");
    for (const std::string rel : {"", "data", "data/a"}) chmod(rt.t.path(rel).c_str(), 0755);
    chmod(rt.t.path("data/a/locked").c_str(), 0);
    const std::string T = rt.t.root();
    int status = edtest::as_unprivileged([&] {
        // lstat fails with EACCES; the parent still resolves under the root.
        return covered(T + "/data/a/locked/sub") && !covered(T + "/data/a/locked/sub/x") &&
               !covered(T + "/data/ab/locked");
    });
    if (status == -1) GTEST_SKIP() << "no unprivileged user here";
    EXPECT_EQ(status, 0);
}

TEST(Registry, RootsAreComparedAsStored) {
    TempTree t;
    std::string x = t.dir("x");
    t.dir("x/y");
    // Paths resolve before the comparison, roots do not, and a root covers
    // what follows its bytes with the end or a '/': a root written with a
    // trailing slash covers no path that resolves, and the single byte "/"
    // covers only itself.
    register_roots({x + "/", "/"});
    expect_coverage({
        {x, 0},
        {x + "/", 0},
        {x + "/y", 0},
        {x + "/missing", 0},
        {"/", 1},
        {"//", 1},
        {"/tmp", 0},
        {"/edclean-no-such-entry", 0},
    });
    // An empty root covers nothing. Every absolute path begins with its zero
    // bytes and goes on with a '/', so the byte comparison alone would let it
    // cover every path; it is refused instead, which can only narrow what
    // deletions may touch.
    ed_clear_roots();
    register_roots({""});
    expect_coverage({{"/", 0}, {x, 0}, {x + "/y", 0}, {"/edclean-no-such-entry", 0}});
    // A missing path right below "/" is compared as written.
    ed_clear_roots();
    register_roots({"/edclean-no-such-entry"});
    EXPECT_TRUE(covered("/edclean-no-such-entry"));
    EXPECT_FALSE(covered("/edclean-no-such-entry/x"));  // its parent does not resolve
    EXPECT_FALSE(covered("/"));
}

// The missing entry's parent resolves to "/" itself: the candidate is
// "/name", not "//name", so a root registered as "/name" covers it.
TEST(Registry, MissingPathBelowALinkToTheTopIsJoinedWithOneSlash) {
    TempTree t;
    t.link("top", "/");
    register_roots({"/edclean-no-such-entry"});
    expect_coverage({
        {t.path("top/edclean-no-such-entry"), 1},
        {t.path("top/edclean-no-such-entry-either"), 0},
        {t.path("top/other"), 0},
    });
}

TEST(Registry, GrowsPastItsFirstCapacity) {
    TempTree t;
    Paths roots;
    for (int i = 0; i < 20; i++) roots.push_back(t.dir("r" + std::to_string(i)));
    t.dir("unregistered");
    // Eight one at a time, then the rest in one call: two growths.
    for (int i = 0; i < 8; i++) register_roots({roots[i]});
    register_roots(Paths(roots.begin() + 8, roots.end()));
    for (const std::string &r : roots) {
        EXPECT_TRUE(covered(r)) << r;
        EXPECT_TRUE(covered(r + "/child")) << r;
    }
    EXPECT_FALSE(covered(t.path("unregistered")));
}

TEST(Registry, SkipsNullEntriesAndNonPositiveCounts) {
    TempTree t;
    std::string a = t.dir("a"), b = t.dir("b"), c = t.dir("c");
    char *with_null[] = {nullptr, const_cast<char *>(a.c_str())};
    ed_register_roots(with_null, 2);
    char *arr[] = {const_cast<char *>(b.c_str())};
    ed_register_roots(arr, 0);
    ed_register_roots(arr, -1);
    ed_register_roots(nullptr, 0);
    ed_register_roots(nullptr, -5);
    EXPECT_TRUE(covered(a));
    EXPECT_FALSE(covered(b));
    EXPECT_FALSE(covered(c));
}

// Heap bytes in use, or -1 where the allocator does not report them (a
// sanitizer build).
long heap_in_use() {
    auto in_use = [] {
        struct mallinfo2 mi = mallinfo2();
        return static_cast<long>(mi.uordblks + mi.hblkhd);
    };
    constexpr long kProbe = 64 * 1024;
    // volatile: the compiler may not drop an allocation that is never used.
    void *volatile probe = std::malloc(kProbe);
    long with_probe = in_use();
    std::free(probe);
    long without = in_use();
    return with_probe - without >= kProbe ? without : -1;
}

TEST(Registry, RegisteringTheSameRootAgainKeepsOneCopy) {
    TempTree t;
    std::string a = t.dir("a"), b = t.dir("b");
    register_roots({a, a, b});
    EXPECT_TRUE(covered(a));
    EXPECT_TRUE(covered(b));
    // A host that rescans one folder for the life of the process must not
    // grow the registry: stored again, 200000 copies would take megabytes.
    long before = heap_in_use();
    if (before < 0) GTEST_SKIP() << "the allocator does not report heap use";
    for (int i = 0; i < 200000; i++) register_roots({a});
    EXPECT_LT(heap_in_use() - before, 1 << 20);
}

TEST(Registry, ClearForgetsEveryRootAndStartsOver) {
    TempTree t;
    Paths roots;
    for (int i = 0; i < 10; i++) roots.push_back(t.dir("r" + std::to_string(i)));
    register_roots(roots);
    ed_clear_roots();
    for (const std::string &r : roots) EXPECT_FALSE(covered(r)) << r;
    ed_clear_roots();  // clearing an empty registry is harmless
    register_roots(roots);
    for (const std::string &r : roots) EXPECT_TRUE(covered(r)) << r;
    ed_clear_roots();
    EXPECT_FALSE(covered(roots[0]));
}

TEST(Registry, NeverTouchesTheErrorSlot) {
    RootTree rt;
    ed_set_error("%s", "earlier message");
    register_roots({rt.root});
    covered(rt.root + "/missing/deeper");
    covered("");
    ed_clear_roots();
    EXPECT_STREQ(edclean_last_error(), "earlier message");
}

}  // namespace
