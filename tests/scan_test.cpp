// The empty-tree walk and the emptiness re-check, on small real trees: the
// rule of emptiness entry by entry, post-order, the counter, root spellings,
// lists shared between walks, unreadable directories, and chains as deep as
// the path limit allows, walked on a small thread stack.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace {

using edtest::CwdGuard;
using edtest::Paths;
using edtest::TempTree;
using edtest::TreeScan;

constexpr size_t kPathLimit = 4096;  // bytes, terminating NUL included

std::string describe(const TreeScan &s) {
    std::string out = "rc " + std::to_string(s.rc) + ", scanned " + std::to_string(s.scanned) + "\n";
    for (const std::string &p : s.empty_dirs) out += "  dir  " + p + "\n";
    for (const std::string &p : s.zero_files) out += "  zero " + p + "\n";
    return out;
}

// True when no directory in the list precedes one below it.
bool is_post_order(const Paths &dirs) {
    for (size_t i = 0; i < dirs.size(); i++) {
        std::string prefix = dirs[i].back() == '/' ? dirs[i] : dirs[i] + "/";
        for (size_t j = i + 1; j < dirs.size(); j++) {
            if (dirs[j].compare(0, prefix.size(), prefix) == 0) return false;
        }
    }
    return true;
}

using edtest::sorted;

bool make_fifo(const std::string &p) { return mkfifo(p.c_str(), 0644) == 0; }

bool make_socket(const std::string &p) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (p.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    bool ok = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

bool make_char_device(const std::string &p) { return mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }

// One small tree and what a walk of it must report. Paths are relative to
// the tree; "" is the scanned root.
struct RuleCase {
    const char *name;
    std::function<bool(TempTree &)> build;  // false: cannot be built here
    int include_hidden;
    int include_zero_byte;
    Paths empty_dirs = {};  // in the order reported
    Paths zero_files = {};
    int scanned;
};

std::ostream &operator<<(std::ostream &os, const RuleCase &c) { return os << c.name; }

Paths absolute(const TempTree &t, const Paths &rel) {
    Paths out;
    for (const std::string &r : rel) out.push_back(t.path(r));
    return out;
}

const std::vector<RuleCase> &rule_cases() {
    // A table of cases, one to a row or two: the formatter would spread each over many lines.
    // clang-format off
    static const std::vector<RuleCase> cases = {
        {.name = "nested empty chain", .build = [](TempTree &t) { return !t.dir("a/b/c").empty(); },
         .include_hidden = 0, .include_zero_byte = 1, .empty_dirs = {"a/b/c", "a/b", "a", ""}, .scanned = 4},
        {.name = "only a zero-byte file", .build = [](TempTree &t) { return !t.file("x").empty(); },
         .include_hidden = 0, .include_zero_byte = 1, .zero_files = {"x"}, .scanned = 1},
        {.name = "only a zero-byte file, zero-byte off", .build = [](TempTree &t) { return !t.file("x").empty(); },
         .include_hidden = 0, .include_zero_byte = 0, .scanned = 1},
        {.name = "only a file with content", .build = [](TempTree &t) { return !t.file("x", "1").empty(); },
         .include_hidden = 0, .include_zero_byte = 1, .scanned = 1},
        {.name = "hidden zero-byte file, hidden off", .build = [](TempTree &t) { return !t.file(".keep").empty(); },
         .include_hidden = 0, .include_zero_byte = 1, .scanned = 1},
        {.name = "hidden zero-byte file, hidden on", .build = [](TempTree &t) { return !t.file(".keep").empty(); },
         .include_hidden = 1, .include_zero_byte = 1, .zero_files = {".keep"}, .scanned = 1},
        {.name = "hidden zero-byte file, hidden on, zero-byte off",
         .build = [](TempTree &t) { return !t.file(".keep").empty(); }, .include_hidden = 1, .include_zero_byte = 0,
         .scanned = 1},
        // Skipped by name: neither descended into nor counted.
        {.name = "hidden empty dir, hidden off", .build = [](TempTree &t) { return !t.dir(".keep/inner").empty(); },
         .include_hidden = 0, .include_zero_byte = 1, .scanned = 1},
        {.name = "hidden empty dir, hidden on", .build = [](TempTree &t) { return !t.dir(".keep/inner").empty(); },
         .include_hidden = 1, .include_zero_byte = 1, .empty_dirs = {".keep/inner", ".keep", ""}, .scanned = 3},
        {.name = "hidden entry deep down, hidden off",
         .build = [](TempTree &t) { return !t.dir("a/b/.git").empty() && !t.dir("c").empty(); }, .include_hidden = 0,
         .include_zero_byte = 1, .empty_dirs = {"c"}, .scanned = 4},
        {.name = "dangling link", .build = [](TempTree &t) { return !t.link("d/l", t.path("missing")).empty(); },
         .include_hidden = 0, .include_zero_byte = 1, .scanned = 2},
        // The link's target is reported for itself, never through the link.
        {.name = "link to an empty directory in the tree",
         .build = [](TempTree &t) { return !t.dir("t").empty() && !t.link("d/l", "../t").empty(); },
         .include_hidden = 0, .include_zero_byte = 1, .empty_dirs = {"t"}, .scanned = 3},
        // Scanned at "in": what lies behind the link is never reached.
        {.name = "link to a directory outside",
         .build = [](TempTree &t) {
             return !t.dir("out/e").empty() && !t.file("out/z").empty() && !t.link("in/d/l", t.path("out")).empty();
         },
         .include_hidden = 0, .include_zero_byte = 1, .scanned = 2},
        {.name = "link to a zero-byte file",
         .build = [](TempTree &t) { return !t.file("out/z").empty() && !t.link("in/d/l", t.path("out/z")).empty(); },
         .include_hidden = 0, .include_zero_byte = 1, .scanned = 2},
        // A pipe, a socket and a device have size 0 but are no regular files.
        {.name = "pipe", .build = [](TempTree &t) { return make_fifo(t.dir("d") + "/p"); }, .include_hidden = 0,
         .include_zero_byte = 1, .scanned = 2},
        {.name = "socket", .build = [](TempTree &t) { return make_socket(t.dir("d") + "/s"); }, .include_hidden = 0,
         .include_zero_byte = 1, .scanned = 2},
        {.name = "character device", .build = [](TempTree &t) { return make_char_device(t.dir("d") + "/c"); },
         .include_hidden = 1, .include_zero_byte = 1, .scanned = 2},
        {.name = "mixed tree",
         .build = [](TempTree &t) {
             t.dir("a/b/c");
             t.dir("e");
             t.file("full/f", "data");
             t.file("z/zero");
             t.dir("deep/x/y");
             t.file("deep/x/f", "data");
             return true;
         },
         .include_hidden = 0, .include_zero_byte = 1, .empty_dirs = {"a/b/c", "a/b", "a", "e", "deep/x/y"},
         .zero_files = {"z/zero"}, .scanned = 10},
    };
    // clang-format on
    return cases;
}

// The scanned root of a case: "in" when the case has one, else the tree.
std::string scan_root_of(const TempTree &t) { return t.exists("in") ? t.path("in") : t.root(); }

TEST(ScanRule, EachKindOfEntryDecidesAsTheRuleSays) {
    for (const RuleCase &c : rule_cases()) {
        TempTree t;
        if (!c.build(t)) {
            std::printf("[ note ] %s: cannot be made here (%s), case skipped\n", c.name, std::strerror(errno));
            continue;
        }
        std::string root = scan_root_of(t);
        TreeScan got = edtest::scan_tree(root, c.include_hidden, c.include_zero_byte);
        EXPECT_EQ(got.rc, 0) << c;
        EXPECT_EQ(got.scanned, c.scanned) << c << "\n" << describe(got);
        EXPECT_EQ(got.zero_files.size(), c.zero_files.size()) << c << "\n" << describe(got);
        EXPECT_EQ(sorted(got.zero_files), sorted(absolute(t, c.zero_files))) << c;
        // Siblings come in readdir order, so compare as sets and check the
        // order separately.
        EXPECT_EQ(got.empty_dirs.size(), c.empty_dirs.size()) << c << "\n" << describe(got);
        EXPECT_EQ(sorted(got.empty_dirs), sorted(absolute(t, c.empty_dirs))) << c;
        EXPECT_TRUE(is_post_order(got.empty_dirs)) << c << "\n" << describe(got);

        // The re-check applies the same rule to every directory the walk saw.
        bool root_empty = !got.empty_dirs.empty() && got.empty_dirs.back() == root;
        EXPECT_EQ(ed_dir_still_empty(root.c_str(), c.include_hidden), root_empty ? 1 : 0) << c;
        for (const std::string &d : got.empty_dirs) {
            EXPECT_EQ(ed_dir_still_empty(d.c_str(), c.include_hidden), 1) << c << ": " << d;
        }
    }
}

TEST(ScanRule, NestedEmptyDirectoriesComeInnermostFirst) {
    TempTree t;
    t.dir("a/b/c");
    TreeScan got = edtest::scan_tree(t.root());
    EXPECT_EQ(got.empty_dirs, (Paths{t.path("a/b/c"), t.path("a/b"), t.path("a"), t.root()}));
    EXPECT_EQ(got.scanned, 4);
}

TEST(ScanRoot, TrailingSlashNeverDoublesAndTheRootIsListedAsGiven) {
    TempTree t;
    t.dir("a/b");
    TreeScan slash = edtest::scan_tree(t.root() + "/");
    EXPECT_EQ(slash.empty_dirs, (Paths{t.path("a/b"), t.path("a"), t.root() + "/"}));
    TreeScan plain = edtest::scan_tree(t.root());
    EXPECT_EQ(plain.empty_dirs, (Paths{t.path("a/b"), t.path("a"), t.root()}));

    t.file("z");
    slash = edtest::scan_tree(t.root() + "/");
    EXPECT_EQ(slash.empty_dirs, (Paths{t.path("a/b"), t.path("a")}));
    EXPECT_EQ(slash.zero_files, Paths{t.path("z")});
}

TEST(ScanRoot, TheRootIsOpenedAsNamedAndPathsKeepItsSpelling) {
    TempTree t;
    t.dir("real/a");
    std::string link = t.link("via", t.path("real"));
    TreeScan got = edtest::scan_tree(link);
    EXPECT_EQ(got.empty_dirs, (Paths{link + "/a", link}));
    EXPECT_EQ(got.scanned, 2);
    EXPECT_EQ(ed_dir_still_empty(link.c_str(), 0), 1);

    CwdGuard cwd(t.root());
    EXPECT_EQ(edtest::scan_tree("real").empty_dirs, (Paths{"real/a", "real"}));
    EXPECT_EQ(edtest::scan_tree("real/").empty_dirs, (Paths{"real/a", "real/"}));
    CwdGuard inner(t.path("real"));
    EXPECT_EQ(edtest::scan_tree(".").empty_dirs, (Paths{"./a", "."}));
}

TEST(ScanTree, RefusesNullArgumentsAndCountsAnUnopenableRootOnce) {
    TempTree t;
    std::string root = t.dir("r");
    ed_scan_opts opts{0, 1};
    ed_strlist dirs, files;
    ed_strlist_init(&dirs);
    ed_strlist_init(&files);
    int count = 0;
    EXPECT_EQ(ed_scan_tree(nullptr, &opts, &dirs, &files, &count), -1);
    EXPECT_EQ(ed_scan_tree(root.c_str(), nullptr, &dirs, &files, &count), -1);
    EXPECT_EQ(ed_scan_tree(root.c_str(), &opts, nullptr, &files, &count), -1);
    EXPECT_EQ(ed_scan_tree(root.c_str(), &opts, &dirs, nullptr, &count), -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(dirs.count + files.count, 0);

    // Without a counter the walk still reports.
    EXPECT_EQ(ed_scan_tree(root.c_str(), &opts, &dirs, &files, nullptr), 0);
    EXPECT_EQ(edtest::items(dirs), Paths{root});
    ed_strlist_free(&dirs);

    t.file("f", "x");
    t.link("dangling", t.path("missing"));
    for (const std::string &bad : {t.path("missing"), t.path("f"), t.path("dangling"), std::string()}) {
        TreeScan got = edtest::scan_tree(bad);
        EXPECT_EQ(got.rc, 0) << "'" << bad << "'";
        EXPECT_EQ(got.scanned, 1) << "'" << bad << "'";
        EXPECT_TRUE(got.empty_dirs.empty() && got.zero_files.empty()) << "'" << bad << "'\n" << describe(got);
    }
    ed_strlist_free(&files);
}

// ---- lists shared between walks --------------------------------------------

struct Lists {
    ed::StrList dirs, files;
    int count = 0;
    int scan(const std::string &root, int include_hidden = 0) {
        ed_scan_opts opts{include_hidden, 1};
        return ed_scan_tree(root.c_str(), &opts, dirs.get(), files.get(), &count);
    }
};

TEST(ScanSharedLists, APathMetAgainKeepsItsFirstPlace) {
    TempTree t;
    t.dir("a/b");
    t.file("f");
    const std::string a = t.path("a"), b = t.path("a/b"), f = t.path("f");

    Lists inner_first;
    ASSERT_EQ(inner_first.scan(a), 0);
    ASSERT_EQ(inner_first.scan(t.root()), 0);
    EXPECT_EQ(edtest::items(inner_first.dirs), (Paths{b, a}));
    EXPECT_EQ(edtest::items(inner_first.files), Paths{f});
    EXPECT_EQ(inner_first.count, 2 + 3);  // the counter adds up across walks

    Lists outer_first;
    ASSERT_EQ(outer_first.scan(t.root()), 0);
    ASSERT_EQ(outer_first.scan(a), 0);
    ASSERT_EQ(outer_first.scan(t.root()), 0);
    EXPECT_EQ(edtest::items(outer_first.dirs), (Paths{b, a}));
    EXPECT_EQ(edtest::items(outer_first.files), Paths{f});
}

TEST(ScanSharedLists, PathsAlreadyListedBeforeTheWalkCountAsPresent) {
    TempTree t;
    t.dir("a/b");
    t.file("f");
    const std::string a = t.path("a"), b = t.path("a/b"), f = t.path("f");

    Lists l;
    for (const std::string &p : {std::string("/elsewhere"), a}) ASSERT_EQ(ed_strlist_push(l.dirs.get(), p.c_str()), 0);
    ASSERT_EQ(ed_strlist_push(l.files.get(), f.c_str()), 0);
    l.count = 7;
    ASSERT_EQ(l.scan(t.root()), 0);
    EXPECT_EQ(edtest::items(l.dirs), (Paths{"/elsewhere", a, b}));
    EXPECT_EQ(edtest::items(l.files), Paths{f});
    EXPECT_EQ(l.count, 7 + 3);
}

TEST(ScanSharedLists, ManyResultsStayUniqueAcrossWalks) {
    // Enough results that any index kept beside the lists has to grow while
    // the walk runs, and listed paths that the walk meets only after that:
    // each parent comes after its children.
    constexpr int kParents = 64, kChildren = 12, kFiles = 600, kSeededFiles = 100;
    TempTree t;
    Paths parents, children, files;
    for (int p = 0; p < kParents; p++) {
        parents.push_back(t.dir("p" + std::to_string(p)));
        for (int c = 0; c < kChildren; c++) {
            children.push_back(t.dir("p" + std::to_string(p) + "/c" + std::to_string(c)));
        }
    }
    for (int i = 0; i < kFiles; i++) files.push_back(t.file("files/z" + std::to_string(i)));

    Lists l;
    for (const std::string &p : parents) ASSERT_EQ(ed_strlist_push(l.dirs.get(), p.c_str()), 0);
    for (int i = 0; i < kSeededFiles; i++) ASSERT_EQ(ed_strlist_push(l.files.get(), files[i].c_str()), 0);
    ASSERT_EQ(l.scan(t.root()), 0);

    Paths dirs = edtest::items(l.dirs), found = edtest::items(l.files);
    ASSERT_EQ(dirs.size(), parents.size() + children.size());
    EXPECT_TRUE(std::equal(parents.begin(), parents.end(), dirs.begin())) << "listed paths lost their place";
    Paths all_dirs = parents;
    all_dirs.insert(all_dirs.end(), children.begin(), children.end());
    EXPECT_EQ(sorted(dirs), sorted(all_dirs));
    ASSERT_EQ(found.size(), files.size());
    EXPECT_TRUE(std::equal(files.begin(), files.begin() + kSeededFiles, found.begin()));
    EXPECT_EQ(sorted(found), sorted(files));

    // Walking the tree again, and a subtree, adds nothing.
    ASSERT_EQ(l.scan(t.root()), 0);
    ASSERT_EQ(l.scan(parents[0]), 0);
    EXPECT_EQ(edtest::items(l.dirs), dirs);
    EXPECT_EQ(edtest::items(l.files), found);
}

// ---- the re-check ------------------------------------------------------------

TEST(DirStillEmpty, FollowsTheNamedPathAndAppliesTheHiddenRule) {
    TempTree t;
    t.dir("only_dirs/a/b");
    t.dir("only_dirs/c");
    t.dir("hidden_dir/.h/x");
    t.file("hidden_file/.h");
    t.file("zero/a/b/z");
    t.dir("empty");
    std::string target_link = t.link("to_empty", t.path("empty"));
    t.link("holds_link/l", t.path("empty"));
    ASSERT_TRUE(make_fifo(t.dir("holds_pipe") + "/p"));
    std::string file = t.file("plain_file");

    struct Case {
        std::string path;
        int hidden_off;
        int hidden_on;
    };
    // A table of cases, one to a row or two: the formatter would spread each over many lines.
    // clang-format off
    const Case cases[] = {
        {t.path("only_dirs"), 1, 1},
        {t.path("empty"), 1, 1},
        {t.path("hidden_dir"), 0, 1},
        {t.path("hidden_file"), 0, 0},
        {t.path("zero"), 0, 0},
        {target_link, 1, 1},  // the named path is followed
        {t.path("holds_link"), 0, 0},
        {t.path("holds_pipe"), 0, 0},
        {file, 0, 0},
        {t.path("missing"), 0, 0},
        {t.path("to_empty/missing"), 0, 0},
        {"", 0, 0},
    };
    // clang-format on
    for (const Case &c : cases) {
        EXPECT_EQ(ed_dir_still_empty(c.path.c_str(), 0), c.hidden_off) << "'" << c.path << "' hidden off";
        EXPECT_EQ(ed_dir_still_empty(c.path.c_str(), 1), c.hidden_on) << "'" << c.path << "' hidden on";
    }
    EXPECT_EQ(ed_dir_still_empty(nullptr, 0), 0);
}

// ---- permissions -----------------------------------------------------------

// Runs fn as an unprivileged user; false from fn means a mismatch that fn
// has described on stderr.
void expect_unprivileged(const std::function<bool()> &fn) {
    int status = edtest::as_unprivileged(fn);
    if (status == -1 || status == 3) GTEST_SKIP() << "cannot switch to an unprivileged user here";
    EXPECT_EQ(status, 0) << "see the child's report above";
}

bool check(const char *what, const TreeScan &got, const Paths &dirs, int scanned) {
    if (got.rc == 0 && got.empty_dirs == dirs && got.zero_files.empty() && got.scanned == scanned) return true;
    std::fprintf(stderr, "%s: got %swant %zu dirs, scanned %d\n", what, describe(got).c_str(), dirs.size(), scanned);
    return false;
}

bool check_eq(const char *what, int got, int want) {
    if (got == want) return true;
    std::fprintf(stderr, "%s: got %d, want %d\n", what, got, want);
    return false;
}

TEST(ScanPermissions, UnreadableDirectoriesAreCountedNotReported) {
    TempTree t;
    chmod(t.root().c_str(), 0755);
    std::string locked = t.dir("r/locked");
    t.dir("r/locked/inner");
    std::string open_dir = t.dir("r/open");
    // Readable but not searchable: its entries cannot be described.
    std::string no_search = t.dir("s/no_search");
    t.dir("s/no_search/inner");
    std::string no_search_empty = t.dir("e/no_search_empty");
    chmod(locked.c_str(), 0);
    chmod(no_search.c_str(), 0444);
    chmod(no_search_empty.c_str(), 0444);

    expect_unprivileged([&] {
        bool ok = check("parent of a locked dir", edtest::scan_tree(t.path("r")), {open_dir}, 3);
        ok &= check("locked root", edtest::scan_tree(locked), {}, 1);
        ok &= check("unsearchable dir", edtest::scan_tree(t.path("s")), {}, 2);
        // Nothing inside to describe: empty by the rule.
        ok &= check("unsearchable empty dir", edtest::scan_tree(t.path("e")), {no_search_empty, t.path("e")}, 2);
        ok &= check_eq("re-check of the locked dir", ed_dir_still_empty(locked.c_str(), 0), 0);
        ok &= check_eq("re-check of its parent", ed_dir_still_empty(t.path("r").c_str(), 0), 0);
        ok &= check_eq("re-check of the unsearchable dir", ed_dir_still_empty(no_search.c_str(), 0), 0);
        ok &= check_eq("re-check of the unsearchable empty dir", ed_dir_still_empty(t.path("e").c_str(), 0), 1);
        return ok;
    });
}

// ---- depth -------------------------------------------------------------------

// Builds nested directories under the tree whose innermost path is exactly
// `length` bytes: one-byte names, then one last name of one or two bytes.
// Returns the innermost path.
std::string chain_to_length(TempTree &t, size_t length) {
    size_t levels = (length - t.root().size() - 2) / 2;
    std::string above = t.chain("", static_cast<int>(levels));
    std::string last(length - above.size() - 1, 'e');
    if (above.size() + 1 + last.size() < kPathLimit) return t.dir(above.substr(t.root().size() + 1) + "/" + last);
    // Too long to name in one call: made relative to its parent.
    int fd = open(above.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || mkdirat(fd, last.c_str(), 0755) != 0) ADD_FAILURE() << "mkdirat: " << std::strerror(errno);
    if (fd >= 0) close(fd);
    return above + "/" + last;
}

// Removes the innermost directory of a chain that no path can name, which
// the tree's own cleanup could not reach.
void remove_unnameable(const std::string &innermost) {
    size_t cut = innermost.rfind('/');
    int fd = open(innermost.substr(0, cut).c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(unlinkat(fd, innermost.substr(cut + 1).c_str(), AT_REMOVEDIR), 0) << std::strerror(errno);
    close(fd);
}

// The walk holds one directory open per level; make room for a whole chain.
bool allow_open_files(rlim_t n) {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return false;
    if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur >= n) return true;
    if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < n) rl.rlim_max = n;
    rl.rlim_cur = n;
    return setrlimit(RLIMIT_NOFILE, &rl) == 0;
}

// Runs fn on a new thread made with attr, when ok (attr set up as asked),
// and waits for it; attr is destroyed here. false when no thread ran.
bool run_thread(pthread_attr_t *attr, bool ok, const std::function<void()> &fn) {
    pthread_t th;
    auto body = [](void *arg) -> void * {
        (*static_cast<const std::function<void()> *>(arg))();
        return nullptr;
    };
    ok = ok && pthread_create(&th, attr, body, const_cast<std::function<void()> *>(&fn)) == 0;
    pthread_attr_destroy(attr);
    return ok && pthread_join(th, nullptr) == 0;
}

// Runs fn on a new thread with a stack of `bytes`.
bool run_on_small_stack(size_t bytes, const std::function<void()> &fn) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    return run_thread(&attr, pthread_attr_setstacksize(&attr, bytes) == 0, fn);
}

// Every directory from the innermost up to the root, innermost first.
Paths levels_up(const std::string &innermost, const std::string &root) {
    Paths out;
    for (std::string p = innermost; p.size() > root.size(); p.erase(p.rfind('/'))) out.push_back(p);
    out.push_back(root);
    return out;
}

// The index of the first element where a and b differ, or their common size.
size_t first_difference(const Paths &a, const Paths &b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
    return i;
}

std::string first_of(const Paths &p) { return p.empty() ? std::string("(none)") : p.front(); }

TEST(ScanDepth, AChainAsDeepAsThePathLimitOnASmallStack) {
    TempTree t;
    std::string innermost = chain_to_length(t, kPathLimit - 1);  // the longest path that fits
    Paths expected = levels_up(innermost, t.root());
    ASSERT_GT(expected.size(), 2000u);
    if (!allow_open_files(expected.size() + 64)) {
        GTEST_SKIP() << "the walk needs " << expected.size()
                     << " open directories; the open-file limit cannot be raised";
    }

    TreeScan got;
    int top_empty = -1, top_empty_hidden = -1;
    ASSERT_TRUE(run_on_small_stack(256 * 1024, [&] {
        got = edtest::scan_tree(t.root());
        top_empty = ed_dir_still_empty(t.root().c_str(), 0);
        top_empty_hidden = ed_dir_still_empty(t.root().c_str(), 1);
    }));
    EXPECT_EQ(got.rc, 0);
    EXPECT_EQ(got.scanned, static_cast<int>(expected.size()));
    ASSERT_EQ(got.empty_dirs.size(), expected.size());
    EXPECT_EQ(got.empty_dirs.front().size(), kPathLimit - 1);
    EXPECT_EQ(first_difference(got.empty_dirs, expected), expected.size()) << "levels reported out of order";
    EXPECT_EQ(top_empty, 1);
    EXPECT_EQ(top_empty_hidden, 1);
}

TEST(ScanDepth, ADirectoryNoPathCanNameKeepsEveryLevelAboveIt) {
    TempTree t;
    std::string innermost = chain_to_length(t, kPathLimit);  // one byte too long
    Paths nameable = levels_up(innermost.substr(0, innermost.rfind('/')), t.root());
    if (!allow_open_files(nameable.size() + 64)) {
        GTEST_SKIP() << "the walk needs " << nameable.size()
                     << " open directories; the open-file limit cannot be raised";
    }

    TreeScan got;
    int top_empty = -1;
    ASSERT_TRUE(run_on_small_stack(256 * 1024, [&] {
        got = edtest::scan_tree(t.root());
        top_empty = ed_dir_still_empty(t.root().c_str(), 0);
    }));
    remove_unnameable(innermost);
    EXPECT_EQ(got.rc, 0);
    // Every nameable level is visited; the unnameable one is not.
    EXPECT_EQ(got.scanned, static_cast<int>(nameable.size()));
    EXPECT_EQ(got.empty_dirs.size(), 0u) << "first reported: " << first_of(got.empty_dirs);
    EXPECT_EQ(top_empty, 0);
}

TEST(ScanDepth, RunningOutOfDescriptorsMakesTheDeepLevelsUnopenable) {
    TempTree t;
    t.chain("", 200);
    int status = edtest::in_child([&] {
        rlimit rl{64, 64};
        if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return false;
        TreeScan got = edtest::scan_tree(t.root());
        // Counted up to the level that could not be opened, nothing reported.
        bool ok = got.rc == 0 && got.empty_dirs.empty() && got.scanned > 1 && got.scanned < 64;
        if (!ok) std::fprintf(stderr, "with 64 descriptors: %s", describe(got).c_str());
        return check_eq("re-check with 64 descriptors", ed_dir_still_empty(t.root().c_str(), 0), 0) && ok;
    });
    EXPECT_EQ(status, 0) << "see the child's report above";
}

}  // namespace

// ---- small stacks --------------------------------------------------------------

namespace {

constexpr size_t kSmallStack = 64 * 1024;

// Every entry point that walks, on a thread with a 64 KiB stack: a scan
// through the host interface, the module walk and re-check, and directory
// and file deletion (whose re-check is the same walk).
struct SmallStackRun {
    std::string doc, error;
    TreeScan tree;
    int still_empty = -1;
    int removed_dirs = -2, removed_files = -2;
    std::string delete_error;
};

// Runs fn on a thread whose stack of `bytes` is painted beforehand, and
// returns how much of it was written (the thread's own descriptor at its top
// included), or 0 when no such thread could be started.
size_t stack_used_by(size_t bytes, const std::function<void()> &fn) {
    void *stack = nullptr;
    if (posix_memalign(&stack, 4096, bytes) != 0) return 0;
    std::memset(stack, 0xa5, bytes);
    pthread_attr_t attr;
    bool ok = pthread_attr_init(&attr) == 0 && run_thread(&attr, pthread_attr_setstack(&attr, stack, bytes) == 0, fn);
    size_t untouched = 0;
    const unsigned char *p = static_cast<const unsigned char *>(stack);
    while (untouched < bytes && p[untouched] == 0xa5) untouched++;
    std::free(stack);
    return ok ? bytes - untouched : 0;
}

SmallStackRun run_everything_on_small_stack(const std::string &root, const Paths &dirs, const Paths &files) {
    SmallStackRun r;
    const std::string roots = edtest::json_array({root});
    const std::string dir_list = edtest::json_array(dirs), file_list = edtest::json_array(files);
    size_t used = stack_used_by(kSmallStack, [&] {
        char *doc = edclean_scan(roots.c_str(), nullptr);
        r.error = edclean_last_error();
        if (doc) r.doc = doc;
        edclean_free_string(doc);
        r.tree = edtest::scan_tree(root);
        r.still_empty = ed_dir_still_empty(root.c_str(), 0);
        r.removed_files = files.empty() ? 0 : edclean_delete_files(file_list.c_str());
        r.removed_dirs = edclean_delete_dirs(dir_list.c_str());
        r.delete_error = edclean_last_error();
    });
    EXPECT_GT(used, 0u) << "no thread with a " << kSmallStack << "-byte stack";
    std::printf("[ stack    ] %zu paths: at most %zu of %zu stack bytes used\n", dirs.size() + files.size(), used,
                kSmallStack);
    return r;
}

}  // namespace

TEST(ScanSmallStack, SmallTreesAreScannedAndCleanedOnA64KiBStack) {
    TempTree t;
    std::string r = t.dir("r");
    t.dir("r/a/b");
    t.dir("r/c");
    std::string z = t.file("r/c/z");
    t.file("r/keep", "x");
    SmallStackRun got = run_everything_on_small_stack(r, {r + "/a/b", r + "/a"}, {z});
    EXPECT_EQ(got.error, "");
    edtest::ScanDoc doc = edtest::parse_doc(got.doc);
    EXPECT_EQ(doc.empty_dirs, (Paths{r + "/a/b", r + "/a"})) << got.doc;
    EXPECT_EQ(doc.zero_files, Paths{z}) << got.doc;
    EXPECT_EQ(doc.scanned_dirs, 4);
    EXPECT_EQ(got.tree.empty_dirs, doc.empty_dirs);
    EXPECT_EQ(got.still_empty, 0);
    EXPECT_EQ(got.removed_files, 1);
    EXPECT_EQ(got.removed_dirs, 2) << got.delete_error;
    EXPECT_FALSE(t.exists("r/a"));
    EXPECT_FALSE(t.exists("r/c/z"));
    EXPECT_TRUE(t.exists("r/keep"));
}

TEST(ScanSmallStack, AChainAsDeepAsThePathLimitIsScannedAndRemovedOnA64KiBStack) {
    TempTree t;
    std::string innermost = chain_to_length(t, kPathLimit - 1);
    Paths levels = levels_up(innermost, t.root());
    ASSERT_GE(levels.size(), 2035u);
    if (!allow_open_files(levels.size() + 64)) {
        GTEST_SKIP() << "the walk needs " << levels.size() << " open directories; the open-file limit cannot be raised";
    }
    const std::string top = t.root() + "/d";
    Paths below_root(levels.begin(), levels.end() - 1);  // every level but the tree's own root
    SmallStackRun got = run_everything_on_small_stack(top, below_root, {});
    EXPECT_EQ(got.error, "");
    edtest::ScanDoc doc = edtest::parse_doc(got.doc);
    EXPECT_EQ(doc.scanned_dirs, static_cast<long>(below_root.size()));
    EXPECT_EQ(first_difference(doc.empty_dirs, below_root), below_root.size()) << "levels reported out of order";
    EXPECT_EQ(got.tree.empty_dirs.size(), below_root.size());
    EXPECT_EQ(got.still_empty, 1);
    EXPECT_EQ(got.removed_dirs, static_cast<int>(below_root.size())) << got.delete_error;
    EXPECT_FALSE(t.exists("d"));
}
