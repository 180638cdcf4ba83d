// edclean_scan: roots refused in order with their messages, the result
// document byte for byte, what a scan registers, and when it hands its
// hidden-entry setting on to later directory deletions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "edclean.h"
#include "support/fixture.h"

namespace {

using edtest::CwdGuard;
using edtest::HomeGuard;
using edtest::Paths;
using edtest::TempTree;

using edtest::doc_of;
using edtest::scan_of;

bool registered(const std::string &path) { return ed_is_under_scanned_root(path.c_str()) == 1; }

// ---- Refused roots ----------------------------------------------------------

struct RootRefusal {
    std::string root;
    std::string message;
};

std::ostream &operator<<(std::ostream &os, const RootRefusal &r) { return os << "'" << r.root << "'"; }

// Every refusal, alone and behind an acceptable root that must then stay
// unregistered.
void expect_refused(const std::vector<RootRefusal> &cases, const std::string &good_root) {
    for (const RootRefusal &c : cases) {
        EXPECT_EQ(scan_of({c.root}), "NULL: " + c.message) << c;
        EXPECT_EQ(scan_of({good_root, c.root}), "NULL: " + c.message) << c << " second";
        EXPECT_FALSE(registered(good_root)) << c;
    }
}

// T/ok is a directory that every refused request names first.
struct RootsTree {
    TempTree t;
    std::string T, ok;
    RootsTree() : T(t.root()), ok(t.dir("ok")) {
        t.dir("ok/e");
        t.file("f");
        mkfifo(t.path("fifo").c_str(), 0644);
        t.link("link", ok);
        t.link("dangling", t.path("none"));
        t.link("filelink", t.path("f"));
        t.link("usrlink", "/usr");
        t.link("rootlink", "/");
    }
};

TEST(ScanRoots, RefusedInTheOrderOfTheChecks) {
    RootsTree rt;
    const std::string &T = rt.T;
    expect_refused(
        {
            {"", "empty path in dirs"},
            {"..", "refused: path contains .."},
            {"../x", "refused: path contains .."},
            {T + "/ok/..", "refused: path contains .."},
            {T + "/ok/../ok", "refused: path contains .."},
            {"/usr/..", "refused: path contains .."},  // ".." before protection
            {"/..", "refused: path contains .."},
            {"/", "refused: system root (/)"},
            {"/usr", "refused: system root (/usr)"},
            {"/usr/", "refused: system root (/usr/)"},
            {"/usr//", "refused: system root (/usr//)"},
            {"//", "refused: system root (//)"},
            {"/usr/.", "refused: system root (/usr/.)"},
            {"/./usr", "refused: system root (/./usr)"},
            {"C:/Windows", "refused: system root (C:/Windows)"},  // though it does not exist
            {"C:\\Windows", "refused: system root (C:\\Windows)"},
            {"c:/windows", "refused: system root (c:/windows)"},
            {"c:\\windows", "refused: system root (c:\\windows)"},
            {"C:/windows", "root not found: C:/windows"},
            {T + "/usrlink", "refused: system root (" + T + "/usrlink)"},  // before the link test
            {T + "/rootlink", "refused: system root (" + T + "/rootlink)"},
            {T + "/missing", "root not found: " + T + "/missing"},
            {T + "/ok/missing/deeper", "root not found: " + T + "/ok/missing/deeper"},
            {T + "/f/", "root not found: " + T + "/f/"},
            {T + "/link", "refused: symlink root"},
            {T + "/dangling", "refused: symlink root"},
            {T + "/filelink", "refused: symlink root"},
            {T + "/f", "not a directory: " + T + "/f"},
            {T + "/fifo", "not a directory: " + T + "/fifo"},
        },
        rt.ok);
}

TEST(ScanRoots, FirstRefusedRootInRequestOrderIsReported) {
    RootsTree rt;
    EXPECT_EQ(scan_of({rt.T + "/missing", "/"}), "NULL: root not found: " + rt.T + "/missing");
    EXPECT_EQ(scan_of({rt.ok, rt.T + "/f", "/", ""}), "NULL: not a directory: " + rt.T + "/f");
    EXPECT_EQ(scan_of({rt.ok, rt.ok, "/usr"}), "NULL: refused: system root (/usr)");
    EXPECT_FALSE(registered(rt.ok));
}

TEST(ScanRoots, RelativeRootsResolveAgainstTheWorkingDirectory) {
    RootsTree rt;
    CwdGuard cwd(rt.T);
    EXPECT_EQ(scan_of({"edclean-nope"}), "NULL: root not found: edclean-nope");
    EXPECT_EQ(scan_of({"f"}), "NULL: not a directory: f");
    EXPECT_EQ(scan_of({"./link"}), "NULL: refused: symlink root");
    EXPECT_EQ(scan_of({"ok"}), doc_of({rt.ok + "/e", rt.ok}, {}, 2));
    EXPECT_TRUE(registered(rt.ok + "/e"));
}

TEST(ScanRoots, RootThatCannotBeCanonicalisedIsRefused) {
    TempTree t;
    std::string gone = t.dir("gone");
    CwdGuard cwd(gone);
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    // "." still names a directory, but it has no path any more.
    EXPECT_EQ(scan_of({"."}), "NULL: realpath failed: .");
    EXPECT_EQ(scan_of({"./"}), "NULL: realpath failed: ./");
}

TEST(ScanRoots, HomeIsRefusedBySpellingsThatResolveToIt) {
    RootsTree rt;
    const std::string &T = rt.T;
    std::string home = rt.t.dir("home");
    rt.t.dir("home/sub/e");
    rt.t.link("homelink", home);
    HomeGuard guard(home);
    auto refused = [](const std::string &root) { return "refused: system root (" + root + ")"; };
    expect_refused(
        {
            {home, refused(home)},
            {home + "/", refused(home + "/")},
            {T + "//home", refused(T + "//home")},
            {home + "//", refused(home + "//")},
            {home + "/.", refused(home + "/.")},
            {T + "/homelink", refused(T + "/homelink")},  // not "symlink root"
            {home + "/../home", "refused: path contains .."},
            {home + "/sub/../..", "refused: path contains .."},
        },
        rt.ok);
    {
        CwdGuard cwd(T);
        expect_refused({{"home", refused("home")}, {"./home", refused("./home")}}, rt.ok);
    }
    {
        CwdGuard cwd(home);
        expect_refused({{".", refused(".")}, {"sub/..", "refused: path contains .."}}, rt.ok);
    }
    // What lies below the home directory is scanned like anything else.
    EXPECT_EQ(scan_of({home + "/sub"}), doc_of({home + "/sub/e", home + "/sub"}, {}, 2));
}

TEST(ScanRoots, HomeIsComparedInItsCanonicalForm) {
    RootsTree rt;
    std::string home = rt.t.dir("home");
    rt.t.link("homelink", home);
    for (const std::string &spelling : {rt.T + "//home/", rt.T + "/homelink", rt.T + "/home/."}) {
        HomeGuard guard(spelling);
        EXPECT_EQ(scan_of({home}), "NULL: refused: system root (" + home + ")") << spelling;
    }
    for (const std::optional<std::string> &unprotected :
         {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        HomeGuard guard(unprotected);
        EXPECT_EQ(scan_of({home}), doc_of({home}, {}, 1)) << (unprotected ? "empty HOME" : "no HOME");
    }
}

// ---- The result document ----------------------------------------------------

TEST(ScanDocument, PostOrderWithTheRootLast) {
    TempTree t;
    std::string r = t.dir("r");
    t.dir("r/a/b/c");
    const std::string chain = doc_of({r + "/a/b/c", r + "/a/b", r + "/a", r}, {}, 4);
    EXPECT_EQ(scan_of({r}), chain);
    // Walked from the canonical root, whatever the spelling.
    EXPECT_EQ(scan_of({r + "/"}), chain);
    EXPECT_EQ(scan_of({t.root() + "//r/."}), chain);
    t.link("rl", t.root());
    EXPECT_EQ(scan_of({t.root() + "/rl/r"}), chain);
}

TEST(ScanDocument, FilesAndFlags) {
    TempTree t;
    std::string r = t.dir("r");
    t.file("r/z");
    t.file("r/keep", "x");
    EXPECT_EQ(scan_of({r}), doc_of({}, {r + "/z"}, 1));
    EXPECT_EQ(scan_of({r}, "{\"include_zero_byte\":false}"), doc_of({}, {}, 1));
    std::string h = t.dir("h");
    t.dir("h/a/.hidden");
    EXPECT_EQ(scan_of({h}), doc_of({}, {}, 2));  // a hidden name is never opened
    EXPECT_EQ(scan_of({h}, "{\"include_hidden\":true}"), doc_of({h + "/a/.hidden", h + "/a", h}, {}, 3));
}

TEST(ScanDocument, RootsInRequestOrder) {
    TempTree t;
    std::string one = t.dir("one"), two = t.dir("two");
    t.dir("one/e");
    t.file("one/keep", "x");
    EXPECT_EQ(scan_of({one, two}), doc_of({one + "/e", two}, {}, 3));
    EXPECT_EQ(scan_of({two, one}), doc_of({two, one + "/e"}, {}, 3));
}

TEST(ScanDocument, OverlappingRootsReportEachPathOnceAndCountEveryWalk) {
    TempTree t;
    std::string r = t.dir("r");
    std::string in = t.dir("r/in");
    t.dir("r/in/e");
    t.file("r/z");
    const Paths empty = {in + "/e", in};
    const Paths zero = {r + "/z"};
    EXPECT_EQ(scan_of({r, in}), doc_of(empty, zero, 5));
    EXPECT_EQ(scan_of({in, r}), doc_of(empty, zero, 5));
    EXPECT_EQ(scan_of({r, r}), doc_of(empty, zero, 6));
    EXPECT_EQ(scan_of({r, r + "/", r + "/./in"}), doc_of(empty, zero, 8));
}

struct Name {
    std::string bytes;    // the entry's name on disk
    std::string written;  // how the document must write it
};

std::ostream &operator<<(std::ostream &os, const Name &n) { return os << n.written; }

TEST(ScanDocument, NamesAreEscapedOnlyWhereJsonRequires) {
    const std::vector<Name> names = {
        {"new\nline", "new\\nline"},
        {"q\"uote", "q\\\"uote"},
        {"back\\slash", "back\\\\slash"},
        {"\x1f", "\\u001F"},
        {"a\x01"
         "b\x1b",
         "a\\u0001b\\u001B"},
        {"\x0b", "\\u000B"},
        {"\x7f", "\x7f"},  // DEL as is
        {"\b\t\f\r", "\\b\\t\\f\\r"},
        {"sp ace", "sp ace"},
        {"%s", "%s"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"\xe2\x80\xa8", "\xe2\x80\xa8"},  // U+2028 needs no escape either
    };
    for (const Name &n : names) {
        TempTree t;
        // One empty directory and one zero-byte file with the name.
        std::string d = t.dir("d"), f = t.dir("f");
        t.dir("d/" + n.bytes);
        t.file("d/keep", "x");
        t.file("f/" + n.bytes);
        EXPECT_EQ(scan_of({d, f}), doc_of({d + "/" + n.written}, {f + "/" + n.written}, 3)) << n;
    }
}

// A name the document cannot carry is left out, with everything below it,
// and keeps its directory from counting as empty; the rest is reported.
TEST(ScanDocument, NamesThatAreNotUtf8AreWalkedCountedAndLeftOut) {
    const std::vector<std::string> bad_names = {
        "bad\xff",           // never valid
        "bad\xc3",           // a sequence cut short
        "\xc0\xaf",          // an overlong '/'
        "\xe0\x80\xaf",      // an overlong form in three bytes
        "\xed\xa0\x80",      // a surrogate
        "\xf4\x90\x80\x80",  // above U+10FFFF
        "\xf8\x88\x80\x80\x80",
        "ok\x80",
    };
    for (const std::string &bad : bad_names) {
        TempTree t;
        std::string d = t.dir("d"), f = t.dir("f");
        t.dir("d/ok");
        t.dir("d/" + bad + "/inner");  // an empty directory below the name
        t.file("d/" + bad + "/z");
        t.file("f/" + bad);
        std::string e = t.dir("e");
        t.file("e/ok");
        t.dir("e/x/" + bad);
        EXPECT_EQ(scan_of({d}), doc_of({d + "/ok"}, {}, 4)) << testing::PrintToString(bad);
        EXPECT_EQ(scan_of({f}), doc_of({}, {}, 1)) << testing::PrintToString(bad);
        EXPECT_EQ(scan_of({e, f}), doc_of({}, {e + "/ok"}, 4)) << testing::PrintToString(bad);
    }
    // Names that are never reported do no harm either.
    TempTree t;
    std::string quiet = t.dir("quiet");
    t.file("quiet/kept\xff", "x");
    t.dir("quiet/.hidden\xff");
    EXPECT_EQ(scan_of({quiet}), doc_of({}, {}, 1));
}

TEST(ScanDocument, ARootWhoseCanonicalPathIsNotUtf8ReportsNothing) {
    TempTree t;
    std::string real = t.dir("b\xff");
    t.dir("b\xff/sub/e");
    t.file("b\xff/sub/z");
    t.link("via", real);
    const std::string root = t.path("via/sub");
    EXPECT_EQ(scan_of({root}), doc_of({}, {}, 2));
    EXPECT_TRUE(registered(real + "/sub/e"));
    EXPECT_TRUE(t.exists("b\xff/sub/e"));
}

TEST(ScanDocument, UnreadableDirectoriesAreCountedNotReported) {
    TempTree t;
    chmod(t.root().c_str(), 0755);
    std::string locked = t.dir("locked"), outer = t.dir("outer");
    t.dir("outer/sub/e");
    chmod(locked.c_str(), 0);
    chmod((outer + "/sub").c_str(), 0);
    int status = edtest::as_unprivileged(
        [&] { return scan_of({locked}) == doc_of({}, {}, 1) && scan_of({outer}) == doc_of({}, {}, 2); });
    if (status == -1) GTEST_SKIP() << "no unprivileged user here";
    EXPECT_EQ(status, 0);
}

// ---- Registration -------------------------------------------------------------

TEST(ScanRegistration, CanonicalRootsAreRegisteredAndKept) {
    TempTree t;
    std::string real = t.dir("real/sub");
    std::string other = t.dir("other");
    t.link("via", t.path("real"));
    EXPECT_FALSE(registered(real));
    EXPECT_EQ(scan_of({t.path("via/sub") + "/"}), doc_of({real}, {}, 1));
    // The canonical form was registered: the spelling with a trailing slash
    // would cover nothing below it.
    EXPECT_TRUE(registered(real));
    EXPECT_TRUE(registered(real + "/missing"));
    EXPECT_FALSE(registered(t.path("real")));
    // A later scan adds to what is registered.
    EXPECT_EQ(scan_of({other}), doc_of({other}, {}, 1));
    EXPECT_TRUE(registered(real));
    EXPECT_TRUE(registered(other));
}

// ---- The hidden-entry setting handed to deletions -----------------------------

struct Call {
    const char *dirs;  // "ROOT": the tree's root; nullptr: a NULL text
    const char *options;
};

struct HiddenCase {
    std::vector<Call> scans;
    int hidden;  // the setting the following deletion must apply
};

std::ostream &operator<<(std::ostream &os, const HiddenCase &c) {
    for (const Call &s : c.scans)
        os << "[" << (s.dirs ? s.dirs : "NULL") << " " << (s.options ? s.options : "NULL") << "] ";
    return os << "-> " << c.hidden;
}

TEST(ScanHiddenSetting, ChangesExactlyWhenOptionsAreAccepted) {
    const char *on = "{\"include_hidden\":true}";
    const std::vector<HiddenCase> cases = {
        {{}, 0},
        {{{"ROOT", on}}, 1},
        {{{"ROOT", on}, {"ROOT", nullptr}}, 0},
        {{{"ROOT", on}, {"ROOT", "{}"}}, 0},
        {{{"ROOT", on}, {"ROOT", ""}}, 0},
        {{{"ROOT", on}, {"ROOT", "{\"include_hidden\":\"yes\"}"}}, 0},
        {{{"ROOT", on}, {"ROOT", "{\"include_hidden\":0}"}}, 0},
        // accepted options count even when the roots then fail
        {{{"ROOT", nullptr}, {"[", on}}, 1},
        {{{"[]", on}}, 1},
        {{{"[\"/\"]", on}}, 1},
        {{{"[\"/edclean-no-such-root\"]", on}}, 1},
        {{{"[\"\"]", on}}, 1},
        {{{"ROOT", on}, {"[\"/usr\"]", "{}"}}, 0},
        // a NULL roots text or unreadable options change nothing
        {{{nullptr, on}}, 0},
        {{{"ROOT", on}, {nullptr, "{}"}}, 1},
        {{{"ROOT", on}, {"ROOT", "{"}}, 1},
        {{{"ROOT", on}, {"ROOT", "[]"}}, 1},
        {{{"ROOT", on}, {"ROOT", "  "}}, 1},
        {{{"ROOT", nullptr}, {"ROOT", "{\"include_hidden\":true"}}, 0},
    };
    // d holds nothing but an empty hidden directory: with the setting off its
    // deletion is refused as no longer empty, with it on rmdir fails.
    TempTree t;
    std::string d = t.dir("d");
    t.dir("d/.h");
    const std::string root_list = edtest::json_array({t.root()});
    const std::string d_list = edtest::json_array({d});
    enum { kHiddenOff = 10, kHiddenOn = 11, kOther = 12 };
    for (const HiddenCase &c : cases) {
        // Each case starts from this process's untouched setting.
        int status = edtest::in_child([&] {
            edtest::register_roots({t.root()});
            for (const Call &s : c.scans) {
                std::string dirs = s.dirs && std::string(s.dirs) == "ROOT" ? root_list : (s.dirs ? s.dirs : "");
                edclean_free_string(edclean_scan(s.dirs ? dirs.c_str() : nullptr, s.options));
            }
            int n = edclean_delete_dirs(d_list.c_str());
            std::string msg = edclean_last_error();
            if (n == 0 && msg == "refused: directory no longer empty (TOCTOU)") _exit(kHiddenOff);
            if (n == 0 && msg == "rmdir failed") _exit(kHiddenOn);
            _exit(kOther);
            return false;
        });
        EXPECT_EQ(status, c.hidden ? kHiddenOn : kHiddenOff) << c;
    }
    EXPECT_TRUE(t.exists("d/.h"));
}

}  // namespace
