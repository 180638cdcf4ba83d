// The journal of edclean clean and edclean restore, end to end: a clean
// and its restore leave every entry as it was, stat fields and user.*
// attributes included; a restore replaces nothing and says what it left.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "cli/journal/journal_fixture.h"
#include "cli/process.h"
#include "cli/sample.h"
#include "support/fixture.h"
#include "support/waiting.h"

using clitest::Call;
using clitest::Env;
using clitest::expect_same;
using clitest::must;
using clitest::restore;
using clitest::Result;
using clitest::run_on_terminal;
using clitest::run_piped;
using clitest::set_times;
using clitest::slurp;
using clitest::Snapshot;
using clitest::snapshot;
using edtest::TempTree;

namespace {

std::vector<std::string> keys(const Snapshot &s) {
    std::vector<std::string> k;
    for (const auto &[path, shape] : s) k.push_back(path);
    return k;
}

// A user.* attribute with every byte value; false when the file system has
// no user attributes.
bool tag(const std::string &path, const std::string &name) {
    std::string value;
    for (int b = 0; b < 256; b++) value += static_cast<char>(b);
    return lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

// keep/ holds data; everything else is empty and goes in one clean.
void plant_plain(TempTree &t) {
    t.file("keep/data.txt", "data");
    t.dir("a/b/c");
    t.dir("new\nline");
    t.file("notes.txt");
    t.file("tab\there");
}

using State = clitest::StateHome;

Result clean(const TempTree &t, const State &s, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"clean", "--yes"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(t.root());
    return run_piped({args, "", "", s.env(), {}});
}

// The journal a clean names on its summary line; empty when none.
std::string journal_of(const Result &clean) {
    size_t at = clean.out.rfind("Journal: ");
    if (at == std::string::npos) return "";
    size_t end = clean.out.find('\n', at);
    return clean.out.substr(at + 9, end - at - 9);
}

// Cleans the tree until nothing is left to remove (directories that held
// only zero-byte files may take a second run), checks that only `stays` is
// left, restores the journals newest first and checks that everything is as
// before. Restoring again changes nothing.
void round_trip(TempTree &t, const std::vector<std::string> &stays) {
    State s;
    Snapshot before = snapshot(t.root());
    std::vector<std::string> journals;
    for (int run = 0; run < 4; run++) {
        Result c = clean(t, s);
        ASSERT_EQ(c.status, 0) << c.out << c.err;
        if (journal_of(c).empty()) break;
        journals.insert(journals.begin(), journal_of(c));
    }
    EXPECT_EQ(keys(snapshot(t.root())), stays);
    ASSERT_FALSE(journals.empty());
    EXPECT_EQ(s.journals().size(), journals.size());

    for (const std::string &j : journals) {
        Result r = restore(s, {j});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
    }
    expect_same(before, snapshot(t.root()));

    for (const std::string &j : journals) {
        Result again = restore(s, {j});
        // A directory a later journal recorded after an earlier run emptied
        // it now has its earlier times back, which that later journal does
        // not know: it is left alone and named.
        if (journals.size() == 1) {
            EXPECT_EQ(again.status, 0) << again.out << again.err;
            EXPECT_EQ(again.err, "");
            EXPECT_NE(again.out.find("Restored 0 of "), std::string::npos) << again.out;
        }
    }
    expect_same(before, snapshot(t.root()));
}

}  // namespace

// Modes, times, attributes and awkward names come back exactly, the tree's
// own directory's times included.
TEST(Journal, CleanThenRestoreGivesBackEveryEntry) {
    TempTree t;
    plant_plain(t);
    t.dir("modes/group");
    t.dir("modes/sticky");
    t.dir("modes/private");
    t.file("modes/group/ro.txt");
    must(chmod(t.path("modes/group").c_str(), 02770) == 0, "chmod");
    must(chmod(t.path("modes/sticky").c_str(), 01777) == 0, "chmod");
    must(chmod(t.path("modes/private").c_str(), 0700) == 0, "chmod");
    must(chmod(t.path("modes/group/ro.txt").c_str(), 0444) == 0, "chmod");
    t.dir("tagged/inner");
    t.file("tagged/flag");
    bool xattrs = tag(t.path("tagged"), "user.everything") && tag(t.path("tagged/inner"), "user.b") &&
                  tag(t.path("tagged/flag"), "user.f");
    if (!xattrs && errno != ENOTSUP) FAIL() << "setxattr: " << std::strerror(errno);
    set_times(t.root(), snapshot(t.root()));
    round_trip(t, {".", "keep", "keep/data.txt"});
    if (!xattrs) GTEST_SKIP() << "user.* extended attributes are not supported here (ENOTSUP); the rest passed";
}

// Owners other than the user, a setuid file and directories their owner
// cannot write or enter: a restore as root gives them all back.
TEST(Journal, RestoreAsRootGivesBackOwnersAndClosedModes) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give entries to another user";
    TempTree t;
    plant_plain(t);
    t.dir("theirs/closed/shut");
    t.file("theirs/setuid");
    t.file("theirs/closed/x");
    for (const char *p : {"theirs", "theirs/closed", "theirs/closed/shut", "theirs/setuid", "theirs/closed/x"}) {
        must(lchown(t.path(p).c_str(), 65534, 65534) == 0, std::string("chown ") + p);
    }
    must(chmod(t.path("theirs/setuid").c_str(), 06755) == 0, "chmod");
    must(chmod(t.path("theirs/closed/x").c_str(), 0) == 0, "chmod");
    must(chmod(t.path("theirs/closed/shut").c_str(), 0) == 0, "chmod");
    must(chmod(t.path("theirs/closed").c_str(), 0500) == 0, "chmod");
    set_times(t.root(), snapshot(t.root()));
    round_trip(t, {".", "keep", "keep/data.txt"});
}

// The journal: 0600 in a 0700 directory under $HOME/.local/state without
// XDG_STATE_HOME, named by the summary, listed by restore --list; none with
// --no-journal or when nothing was removed.
TEST(Journal, WhereTheJournalIsAndHowItIsListed) {
    TempTree home, t;
    plant_plain(t);
    t.dir("keep/empty/sub");
    Env env = {{"HOME", home.root()}, {"TZ", "UTC"}};
    Result dry = run_piped({{"clean", "--dry-run", t.root()}, "", "", env, {"XDG_STATE_HOME"}});
    Result off = run_piped({{"clean", "--yes", "--no-journal", t.path("keep")}, "", "", env, {"XDG_STATE_HOME"}});
    ASSERT_EQ(off.status, 0) << off.err;
    EXPECT_FALSE(home.exists(".local")) << dry.out << off.out;
    EXPECT_FALSE(t.exists("keep/empty"));

    Result c = run_piped({{"clean", "--yes", t.root()}, "", "", env, {"XDG_STATE_HOME"}});
    ASSERT_EQ(c.status, 0) << c.err;
    const std::string dir = home.path(".local/state/edclean");
    size_t at = c.out.find("Journal: " + dir + "/");
    ASSERT_NE(at, std::string::npos) << c.out;
    std::string journal = c.out.substr(at + 9, c.out.find('\n', at) - at - 9);
    struct stat st {};
    must(lstat(dir.c_str(), &st) == 0, "lstat");
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    must(lstat(journal.c_str(), &st) == 0, "lstat");
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    Result list = run_piped({{"restore", "--list"}, "", "", env, {"XDG_STATE_HOME"}});
    EXPECT_EQ(list.status, 0);
    std::string name = journal.substr(dir.size() + 1);
    EXPECT_TRUE(list.out.starts_with(name + "  20")) << list.out;
    EXPECT_TRUE(list.out.ends_with("  6 removed  " + t.root() + "\n")) << list.out;
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 1);

    // By name from --list, by path, or the most recent: the same journal.
    for (const std::string &which : {name, journal, std::string()}) {
        std::vector<std::string> args = {"restore"};
        if (!which.empty()) args.push_back(which);
        Result r = run_piped({args, "", "", env, {"XDG_STATE_HOME"}});
        EXPECT_EQ(r.status, 0) << which << r.err;
        EXPECT_TRUE(t.exists("new\nline") && t.exists("tab\there")) << which;
        EXPECT_NE(r.out.find("from " + journal), std::string::npos) << r.out;
    }
    EXPECT_FALSE(t.exists("keep/empty")) << "--no-journal removals are not restored";
}

// Ctrl-C during removal: what was removed before it is in the journal and
// comes back; nothing else is touched. The preloaded shim makes each
// removal call last a second; the directories are nested, so that each is
// a batch of its own, and the Ctrl-C comes once the first batch is gone.
TEST(Journal, AnInterruptedCleanIsRestored) {
    const char *asan = std::getenv("ASAN_OPTIONS");
    State s;
    Env env = s.env();
    env.push_back({"LD_PRELOAD", EDCLEAN_SLOW_SCAN});
    env.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"});
    env.push_back({"NO_COLOR", "1"});
    TempTree t;
    t.file("keep/data.txt", "data");
    t.dir("d1/d2/d3/d4/d5/d6");
    set_times(t.root(), snapshot(t.root()));
    Snapshot before = snapshot(t.root());

    const std::string first = t.path("d1/d2/d3/d4/d5/d6");
    Result c = run_on_terminal({{"clean", "--yes", t.root()}, "", "\x03", env, {}}, "| removing ", [&] {
        EXPECT_TRUE(edtest::eventually([&] { return !edtest::lexists(first); })) << "the first batch never ended";
    });
    EXPECT_EQ(c.status, 130) << c.out;
    size_t left = snapshot(t.root()).size();
    EXPECT_LT(left, before.size()) << "nothing was removed before the interruption:\n" << c.out;
    EXPECT_GT(left, 3u) << "the interruption came too late:\n" << c.out;

    Result r = restore(s);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    expect_same(before, snapshot(t.root()));
}

// Entries made again since the clean are left as they are, each reported,
// and the status is 1; the rest is restored. An entry the clean kept is
// never made by a restore, even once it is gone.
TEST(Journal, RestoreReplacesNothingAndMakesOnlyWhatWasRemoved) {
    State s;
    TempTree t;
    plant_plain(t);
    t.file("grows.txt");
    set_times(t.root(), snapshot(t.root()));
    const long long old_mtime = snapshot(t.root())["."].mtime_ns;
    Result c = run_on_terminal({{"clean", t.root()}, "", "y\n", s.env(), {}}, "[y/N] ",
                               [&] { std::ofstream(t.path("grows.txt"), std::ios::app) << "x"; });
    ASSERT_EQ(c.status, 1) << c.out;
    ASSERT_TRUE(t.exists("grows.txt"));
    must(unlink(t.path("grows.txt").c_str()) == 0, "unlink");
    must(mkdir(t.path("a").c_str(), 0755) == 0, "mkdir");
    must(mkdir(t.path("notes.txt").c_str(), 0755) == 0, "mkdir");
    std::ofstream(t.path("tab\there")) << "new data";

    Result r = restore(s);
    EXPECT_EQ(r.status, 1) << r.out;
    for (const std::string &p : {t.path("a"), t.path("notes.txt"), "\"" + t.path("tab\\there") + "\""}) {
        EXPECT_NE(r.err.find("edclean: cannot restore " + p + ": something exists there now; left alone\n"),
                  std::string::npos)
            << p << " in\n"
            << r.err;
    }
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
    EXPECT_EQ(slurp(t.path("tab\there")), "new data");
    struct stat st {};
    EXPECT_TRUE(lstat(t.path("notes.txt").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    EXPECT_TRUE(t.exists("a/b/c")) << "inside a directory made again, the rest comes back";
    EXPECT_TRUE(t.exists("new\nline"));
    EXPECT_FALSE(t.exists("grows.txt")) << "the clean kept it, so a restore must not make it";
    EXPECT_NE(snapshot(t.root())["."].mtime_ns, old_mtime) << "changed since the clean, yet its times were reset";
}

// Where a journal cannot be kept, clean removes nothing; a journal that is
// not this user's own file, or not a journal, is never used; a record cut
// short is ignored and a record outside the journal's roots is refused.
TEST(Journal, OnlyASafeJournalIsWrittenOrRead) {
    {
        State s;
        TempTree t, elsewhere;
        plant_plain(t);
        must(symlink(elsewhere.root().c_str(), s.dir().c_str()) == 0, "symlink");
        Result c = clean(t, s);
        EXPECT_EQ(c.status, 1);
        EXPECT_NE(c.err.find("edclean: cannot keep a journal ("), std::string::npos) << c.err;
        EXPECT_TRUE(t.exists("a/b/c") && t.exists("notes.txt")) << "removed without a journal";
    }
    TempTree t;
    t.dir("r");
    const std::string header =
        "{\"journal\":\"edclean\",\"version\":\"1\",\"started_ns\":1,\"roots\":[\"" + t.path("r") + "\"]}\n";
    auto entry = [&](int n, const std::string &path) {
        return "{\"n\":" + std::to_string(n) + ",\"kind\":\"dir\",\"path\":\"" + path +
               "\",\"mode\":\"0700\",\"uid\":" + std::to_string(geteuid()) + ",\"gid\":" + std::to_string(getegid()) +
               ",\"atime_ns\":0,\"mtime_ns\":0}\n";
    };
    struct Case {
        const char *what;
        std::string text;
        unsigned mode;
        int status;
        std::string err;
        std::vector<std::string> made;
    } cases[] = {
        {"cut short", header + entry(1, t.path("r/x")) + entry(2, t.path("r/y")).substr(0, 30), 0600, 0, "", {"r/x"}},
        {"outside its roots",
         header + entry(1, t.path("out")) + entry(2, t.path("r/x")),
         0600,
         1,
         "cannot restore " + t.path("out") + ": it is outside the journal's roots",
         {"r/x"}},
        {"dot-dot", header + entry(1, t.path("r/../out")), 0600, 1, "line 2 is not a journal record", {}},
        {"bad mode",
         header + "{\"n\":1,\"kind\":\"dir\",\"path\":\"" + t.path("r/x") + "\",\"mode\":\"9\"}\n",
         0600,
         1,
         "line 2 is not a journal record",
         {}},
        {"a device without an inode",
         header + entry(1, t.path("r/x")).insert(1, "\"dev\":1,"),
         0600,
         1,
         "line 2 is not a journal record",
         {}},
        {"flags as text",
         header + entry(1, t.path("r/x")).insert(1, "\"flags\":\"i\","),
         0600,
         1,
         "line 2 is not a journal record",
         {}},
        {"flags written signed",
         header + entry(1, t.path("r/x")).insert(1, "\"flags\":-2147483648,"),
         0600,
         0,
         "",
         {"r/x"}},
        {"writable by others", header + entry(1, t.path("r/x")), 0622, 1, "others may write to it", {}},
        {"no header", entry(1, t.path("r/x")), 0600, 1, "not an edclean journal", {}},
    };
    for (const Case &c : cases) {
        TempTree j;
        const std::string file = j.file("j.jsonl", c.text);
        must(chmod(file.c_str(), c.mode) == 0, "chmod");
        Result r = run_piped({{"restore", file}, "", "", {}, {}});
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << "\n" << r.err;
        for (const std::string &m : c.made) EXPECT_TRUE(t.exists(m)) << c.what << ": " << m;
        EXPECT_FALSE(t.exists("out") || t.exists("r/y")) << c.what;
        rmdir(t.path("r/x").c_str());
        if (c.status == 0) {
            EXPECT_EQ(r.err, "") << c.what;
        }
    }
    TempTree j;
    const std::string file = j.file("j.jsonl", header);
    const std::string link = j.link("link.jsonl", file);
    Result r = run_piped({{"restore", link}, "", "", {}, {}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("a symbolic link"), std::string::npos) << r.err;
}

// A run that died with an entry in hand (recorded, not yet removed) left it
// as recorded: a restore leaves it alone without calling it a conflict,
// makes what was removed inside it, and gives it its times from before.
TEST(Journal, AnEntryInHandWhenTheRunDiedIsNoConflict) {
    TempTree t, j;
    const std::string x = t.dir("r/x");
    must(chmod(x.c_str(), 0700) == 0, "chmod");
    struct timespec left[2] = {{0, 11}, {0, 11}};  // what removing r/x/y left
    must(utimensat(AT_FDCWD, x.c_str(), left, 0) == 0, "utimensat");
    const std::string ids = ",\"uid\":" + std::to_string(geteuid()) + ",\"gid\":" + std::to_string(getegid());
    const std::string file =
        j.file("j.jsonl", "{\"journal\":\"edclean\",\"version\":\"1\",\"started_ns\":1,\"roots\":[\"" + t.path("r") +
                              "\"]}\n" + "{\"n\":1,\"kind\":\"dir\",\"path\":\"" + x + "/y\",\"mode\":\"0750\"" + ids +
                              ",\"atime_ns\":5,\"mtime_ns\":5,\"parent_atime_ns\":7,\"parent_mtime_ns\":9}\n"
                              "{\"n\":1,\"outcome\":\"removed\",\"parent_mtime_ns\":11}\n"
                              "{\"n\":2,\"kind\":\"dir\",\"path\":\"" +
                              x + "\",\"mode\":\"0700\"" + ids + ",\"atime_ns\":11,\"mtime_ns\":11}\n");
    must(chmod(file.c_str(), 0600) == 0, "chmod");
    Result r = run_piped({{"restore", file}, "", "", {}, {}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Snapshot s = snapshot(t.path("r"));
    EXPECT_EQ(s["x/y"].mode, S_IFDIR | 0750u);
    EXPECT_EQ(s["x/y"].mtime_ns, 5);
    EXPECT_EQ(s["x"].mtime_ns, 9) << "r/x did not get its times from before the run";
    EXPECT_EQ(s["x"].atime_ns, 7);
}

// A journal whose file system is full stops the removals: every entry that
// was removed has its record, so a restore gives back the tree as it was.
// As root, in a private mount namespace, with a one-page file system for the
// journals: the records of the inner directories fit, those of the outer
// ones, removed in the next batch, do not.
TEST(Journal, AJournalThatCannotBeWrittenStopsTheRemovals) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system for the journals";
    TempTree t;
    t.file("keep/data.txt", "data");
    for (int i = 0; i < 8; i++) t.dir("a-directory-with-a-rather-long-name-" + std::to_string(i) + "/inner");
    set_times(t.root(), snapshot(t.root()));
    const Snapshot before = snapshot(t.root());
    State s;
    constexpr int kSkip = 77;
    int rc = edtest::in_child([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", s.home.root().c_str(), "tmpfs", 0, "size=4k,mode=0700") != 0) {
            _exit(kSkip);
        }
        Result c = clean(t, s);
        size_t left = snapshot(t.root()).size();
        bool stopped =
            c.status == 1 && c.err.find("nothing more was removed: cannot write the journal") != std::string::npos;
        bool some = left < before.size() && left > 3;
        std::vector<std::string> journals = s.journals();
        Result r = journals.size() == 1 ? restore(s, {journals[0]}) : Result{};
        bool same = snapshot(t.root()) == before;
        if (!stopped || !some || r.status != 0 || !same) {
            std::fprintf(stderr, "clean %d (%zu of %zu left):\n%s%s\nrestore %d:\n%s%s\nsame: %d\n", c.status, left,
                         before.size(), c.out.c_str(), c.err.c_str(), r.status, r.out.c_str(), r.err.c_str(), same);
            return false;
        }
        return true;
    });
    if (rc == kSkip) GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace here";
    EXPECT_EQ(rc, 0) << "see the child's report above";
}

// The command line of restore and --no-journal.
TEST(Journal, RestoreCommandLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // the start of standard error
    } cases[] = {
        {{"restore", "--list", "a.jsonl"}, 2, "edclean: restore --list takes no journal\n"},
        {{"restore", "--prune", "7d", "a.jsonl"}, 2, "edclean: restore --prune takes no journal\n"},
        {{"restore", "--prune=1h", "--list"}, 2, "edclean: --list and --prune exclude each other\n"},
        {{"restore", "--prune", "7 days"}, 2, "edclean: --prune takes a whole number followed by s, m, h, d or w"},
        {{"restore", "--prune"}, 2, "edclean: option '--prune' needs a value\n"},
        {{"clean", "--prune", "7d"}, 2, "edclean: option '--prune' does not apply to 'clean'\n"},
        {{"restore", "missing.jsonl", "some/path"}, 1, "edclean: cannot use the journal "},
        {{"restore", "/"},
         1,
         "edclean: cannot use the journal /: a directory (to restore some paths only, name the journal first)\n"},
        {{"restore", "--hidden"}, 2, "edclean: option '--hidden' does not apply to 'restore'\n"},
        {{"scan", "--no-journal"}, 2, "edclean: option '--no-journal' does not apply to 'scan'\n"},
        {{"clean", "--list"}, 2, "edclean: option '--list' does not apply to 'clean'\n"},
        {{"restore", "--help"}, 0, ""},
        {{"restore", "missing.jsonl"}, 1, "edclean: cannot use the journal "},
    };
    State s;
    for (const Case &c : cases) {
        Result r = run_piped({c.args, "", "", s.env(), {}});
        EXPECT_EQ(r.status, c.status) << c.args[1];
        EXPECT_TRUE(r.err.starts_with(c.err)) << c.args[1] << ": " << r.err;
        if (c.status == 0) {
            EXPECT_NE(r.out.find("restore [JOURNAL|MANIFEST [PATH...]] | --list | --prune AGE"), std::string::npos)
                << r.out;
        }
    }
    Result none = run_piped({{"restore"}, "", "", s.env(), {}});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "edclean: no journal in " + s.dir() + "\n");
    Result list = run_piped({{"restore", "--list"}, "", "", s.env(), {}});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "No journals in " + s.dir() + ".\n");
}
