// The policy library's interface (include/edclean_protect.h): its refusals,
// the indexes of every format git writes, a removal that judges again, and
// the counts a huge tree asks for. git is the real one.
#include <gtest/gtest.h>
#include <yyjson.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/json_doc.h"
#include "edclean_protect.h"
#include "support/fixture.h"

using edtest::TempTree;

namespace {

int sh(const std::string &cmd) { return std::system(cmd.c_str()); }

bool have_git() { return sh("git --version >/dev/null 2>&1") == 0; }

const char *const kGit = "git -c user.name=t -c user.email=t@example.org -c init.defaultBranch=main";

// One run: open with options, scan the roots, close; the document, or
// "NULL: <message>".
std::string protected_scan(const char *open_options, const char *roots, const char *options = nullptr) {
    edclean_protect *p = edclean_protect_open(open_options);
    if (!p) return std::string("NULL: ") + edclean_protect_last_error();
    char *doc = edclean_protect_scan(p, roots, options);
    std::string out = doc ? doc : std::string("NULL: ") + edclean_protect_last_error();
    edclean_protect_free_string(doc);
    edclean_protect_close(p);
    return out;
}

// The value of a member of a document, written out.
std::string member(const std::string &doc, const char *key) {
    ed::JsonDoc d(yyjson_read(doc.data(), doc.size(), 0));
    char *s = yyjson_val_write(yyjson_obj_get(yyjson_doc_get_root(d.get()), key), 0, nullptr);
    std::string out = s ? s : "(none)";
    std::free(s);
    return out;
}

edtest::Paths zero_files(const std::string &doc) {
    edtest::Paths out;
    ed::JsonDoc d(yyjson_read(doc.data(), doc.size(), 0));
    size_t i, n;
    yyjson_val *v;
    yyjson_arr_foreach(yyjson_obj_get(yyjson_doc_get_root(d.get()), "zero_files"), i, n, v)
        out.push_back(yyjson_get_str(v));
    return out;
}

TEST(ProtectApi, EveryRefusalCarriesItsMessage) {
    TempTree t;
    const std::string root = edtest::json_array({t.dir("d")});
    struct Case {
        const char *what;
        const char *open_options;
        std::string roots;
        const char *want;  // the message, or its beginning when it ends in '('
    } cases[] = {
        {"options that are not JSON", "{", root, "invalid options_json"},
        {"options that are no object", "[1]", root, "options_json must be object"},
        {"anchors that are no array of strings", R"({"anchors":[1]})", root, "anchors must be an array of strings"},
        {"a journal directory that is no string", R"({"journal_dir":[]})", root, "journal_dir must be a string"},
        {"a root in a system area", "{}", R"(["/usr/share"])", "refused: protected (/usr/share: it lies in /usr"},
        {"a system directory", "{}", R"(["/etc"])", "refused: protected (/etc: it is a system directory)"},
        {"roots the core refuses", "{}", "[", "invalid json array"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string got = protected_scan(c.open_options, c.roots.c_str());
        EXPECT_EQ(got.rfind(std::string("NULL: ") + c.want, 0), 0u) << got;
    }
    EXPECT_EQ(edclean_protect_scan(nullptr, root.c_str(), nullptr), nullptr);
    EXPECT_STREQ(edclean_protect_last_error(), "NULL handle");
    EXPECT_EQ(edclean_protect_remove(nullptr, "{}"), nullptr);
    EXPECT_STREQ(edclean_protect_last_error(), "NULL handle");
    edclean_protect_close(nullptr);
    edclean_protect_free_string(nullptr);
}

// git writes version 2 of its index, version 3 once an entry has extended
// flags (an intent to add, a skip-worktree bit), and version 4 on request,
// with its names compressed against the entry before.
TEST(ProtectApi, TheIndexOfEveryVersionGitWritesKeepsItsTrackedFiles) {
    if (!have_git()) GTEST_SKIP() << "git is not installed";
    struct Case {
        const char *what;
        const char *after;  // run in the work tree after the commit
        const char *version;
        bool later_listed;  // later.txt is in the index too
    } cases[] = {
        {"version 2", "true", "2", false},
        {"version 3, an intent to add", "git add -N later.txt", "3", true},
        {"version 3, a skip-worktree bit", "git update-index --skip-worktree a/x.py", "3", false},
        {"version 4", "git update-index --index-version 4", "4", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempTree t;
        const std::string wt = t.dir("wt");
        for (const char *f : {"a/x.py", "a/y.py", "b/deep/deeper/long-name-of-a-tracked-file.txt", "later.txt"})
            t.file("wt/" + std::string(f));
        t.file("wt/README", "x\n");
        ASSERT_EQ(sh("cd '" + wt + "' && " + kGit + " init -q && " + kGit + " add a b README && " + kGit +
                     " commit -qm one && " + c.after),
                  0);
        ASSERT_EQ(sh("cd '" + wt + "' && test \"$(od -An -tu1 -j7 -N1 .git/index | tr -d ' ')\" = " + c.version), 0)
            << "git wrote another version";
        t.file("wt/a/untracked.tmp");
        const std::string doc = protected_scan("{}", edtest::json_array({wt}).c_str());
        edtest::Paths offered = {wt + "/a/untracked.tmp"};
        if (!c.later_listed) offered.push_back(wt + "/later.txt");
        EXPECT_EQ(edtest::sorted(zero_files(doc)), edtest::sorted(offered)) << doc;
        for (const char *f : {"a/x.py", "a/y.py", "b/deep/deeper/long-name-of-a-tracked-file.txt"}) {
            EXPECT_NE(doc.find("{\"path\":\"" + wt + "/" + f + "\",\"code\":\"git_tracked\""), std::string::npos)
                << f << ": " << doc;
        }
    }
}

// An untracked file that no other rule keeps (a zero-byte source file in a
// work tree is kept as source code) is offered, and kept once git tracks it.
TEST(ProtectApi, AFileTrackedSinceTheScanIsKeptAtItsRemoval) {
    if (!have_git()) GTEST_SKIP() << "git is not installed";
    TempTree t;
    const std::string wt = t.dir("wt");
    t.file("wt/README", "x\n");
    ASSERT_EQ(sh("cd '" + wt + "' && " + kGit + " init -q && " + kGit + " add README && " + kGit + " commit -qm one"),
              0);
    const std::string file = t.file("wt/new.tmp");
    edclean_protect *p = edclean_protect_open(nullptr);
    ASSERT_NE(p, nullptr);
    char *doc = edclean_protect_scan(p, edtest::json_array({wt}).c_str(), nullptr);
    ASSERT_NE(doc, nullptr) << edclean_protect_last_error();
    EXPECT_EQ(member(doc, "zero_files"), "[\"" + file + "\"]");
    edclean_protect_free_string(doc);
    ASSERT_EQ(sh("cd '" + wt + "' && " + kGit + " add new.tmp"), 0);
    const std::string request = "{\"files\":" + edtest::json_array({file}) + "}";
    char *removed = edclean_protect_remove(p, request.c_str());
    ASSERT_NE(removed, nullptr) << edclean_protect_last_error();
    EXPECT_STREQ(removed, ("{\"removed\":0,\"results\":[{\"path\":\"" + file +
                           "\",\"removed\":false,\"code\":\"git_tracked\",\"message\":\"refused: protected (tracked by "
                           "git)\"}]}")
                              .c_str());
    edclean_protect_free_string(removed);
    edclean_protect_close(p);
    EXPECT_TRUE(edtest::lexists(file));
}

TEST(ProtectApi, AHugeTreeCanAskForCountsPerCodeInstead) {
    TempTree t;
    for (const char *d : {"mail/cur", "mail/new", "mail/tmp", "venv/include", "junk"}) t.dir("d/" + std::string(d));
    t.file("d/venv/pyvenv.cfg", "home = /usr/bin\n");
    const std::string roots = edtest::json_array({t.path("d")});
    const std::string listed = protected_scan(nullptr, roots.c_str());
    const std::string counted = protected_scan(nullptr, roots.c_str(), R"({"protected_counts":true})");
    EXPECT_EQ(member(counted, "protected"), R"({"maildir":4,"python_venv":1})") << counted;
    EXPECT_EQ(member(counted, "empty_dirs"), member(listed, "empty_dirs"));
    EXPECT_EQ(member(listed, "empty_dirs"), "[\"" + t.path("d/junk") + "\"]");
}

}  // namespace

namespace {

// A git layout that tools make, and what in it must stay: each setup runs
// in a fresh directory d (the DIR scanned) with real git; "junk/" is clutter
// beside it that must still be offered.
struct GitLayout {
    const char *what;
    const char *setup;
    std::vector<const char *> kept;
};

const GitLayout kGitLayouts[] = {
    {"a work tree whose .git is a link to the git directory (moved repositories, multi-repository tools)",
     "mkdir wt && cd wt && touch a.py && $GIT init -q && $GIT add a.py && $GIT commit -qm one && "
     "mv .git ../store.git && ln -s ../store.git .git",
     {"wt/a.py"}},
    {"a file the outer repository tracks below a git init of its own",
     "mkdir -p wt/sub && cd wt && touch sub/x.py && $GIT init -q && $GIT add sub && $GIT commit -qm one && "
     "cd sub && $GIT init -q",
     {"wt/sub/x.py"}},
    {"an uninitialised submodule, an empty directory the index lists",
     "mkdir lib && cd lib && echo x > f && $GIT init -q && $GIT add f && $GIT commit -qm lib && cd .. && "
     "mkdir wt && cd wt && echo y > g && $GIT init -q && $GIT add g && "
     "$GIT -c protocol.file.allow=always submodule -q add ../lib lib && $GIT commit -qm sub && "
     "$GIT submodule -q deinit -f lib",
     {"wt/lib"}},
    {"a linked work tree (git worktree add)",
     "mkdir main && cd main && touch a.py && $GIT init -q && $GIT add a.py && $GIT commit -qm one && "
     "$GIT worktree add -q ../linked",
     {"main/a.py", "linked/a.py"}},
    {"an initialised submodule, whose git directory names it back by core.worktree",
     "mkdir lib && cd lib && touch e.py && $GIT init -q && $GIT add e.py && $GIT commit -qm lib && cd .. && "
     "mkdir wt && cd wt && echo y > g && $GIT init -q && $GIT add g && "
     "$GIT -c protocol.file.allow=always submodule -q add ../lib lib && $GIT commit -qm sub",
     {"wt/lib/e.py"}},
    {"a .git file that points at another work tree's repository",
     "mkdir other && cd other && echo x > f && $GIT init -q && $GIT add f && $GIT commit -qm one && cd .. && "
     "mkdir wt && touch wt/a.py && echo \"gitdir: $PWD/other/.git\" > wt/.git",
     {"wt/a.py"}},
    {"a bare repository whose HEAD is a link",
     "mkdir src && cd src && echo x > f && $GIT init -q && $GIT add f && $GIT commit -qm one && cd .. && "
     "$GIT clone -q --bare src bare.git && cd bare.git && mkdir -p refs/tags objects/info && "
     "mv HEAD HEAD.real && ln -s HEAD.real HEAD",
     {"bare.git/refs/tags", "bare.git/objects/info"}},
};

}  // namespace

TEST(ProtectBypasses, EveryGitLayoutKeepsWhatGitTracks) {
    if (!have_git()) GTEST_SKIP() << "git is not installed";
    for (const GitLayout &c : kGitLayouts) {
        SCOPED_TRACE(c.what);
        TempTree t;
        const std::string d = t.dir("d");
        t.dir("d/junk/empty");
        ASSERT_EQ(sh("cd '" + d + "' && GIT='" + kGit + "' && (" + c.setup + ") >/dev/null 2>&1"), 0);
        for (const char *k : c.kept) ASSERT_TRUE(t.exists("d/" + std::string(k))) << k << " was not made";
        const std::string doc = protected_scan("{}", edtest::json_array({d}).c_str(), R"({"include_hidden":true})");
        edtest::Paths offered = zero_files(doc);
        for (const char *list : {"empty_dirs"}) {
            ed::JsonDoc j(yyjson_read(doc.data(), doc.size(), 0));
            size_t i, n;
            yyjson_val *v;
            yyjson_arr_foreach(yyjson_obj_get(yyjson_doc_get_root(j.get()), list), i, n, v)
                offered.push_back(yyjson_get_str(v));
        }
        for (const char *k : c.kept) {
            EXPECT_EQ(std::count(offered.begin(), offered.end(), d + "/" + k), 0) << k << " offered: " << doc;
        }
        EXPECT_EQ(std::count(offered.begin(), offered.end(), d + "/junk/empty"), 1) << doc;
    }
}

// A layout is told by what makes it, with a part missing or linked.
TEST(ProtectBypasses, ALayoutWithAPartMissingOrLinkedStaysWhole) {
    struct Case {
        const char *what;
        std::vector<const char *> dirs;
        std::vector<std::pair<const char *, const char *>> links;  // name, target
        std::vector<const char *> kept;
    } cases[] = {
        {"a Maildir with cur/ and new/ only", {"m/cur", "m/new"}, {}, {"m/cur", "m/new"}},
        {"a Maildir with cur/ and tmp/ only", {"m/cur", "m/tmp"}, {}, {"m/cur", "m/tmp"}},
        {"a Maildir whose tmp is a link",
         {"m/cur", "m/new", "elsewhere"},
         {{"m/tmp", "../elsewhere"}},
         {"m/cur", "m/new"}},
        {"a virtual environment whose pyvenv.cfg is a link",
         {"venv/include", "venv/lib"},
         {{"venv/pyvenv.cfg", "../cfg"}},
         {"venv/include", "venv/lib"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempTree t;
        t.file("d/cfg", "home = /usr/bin\n");
        t.dir("d/junk/empty");
        for (const char *dir : c.dirs) t.dir("d/" + std::string(dir));
        for (const auto &[name, target] : c.links) t.link("d/" + std::string(name), target);
        const std::string doc = protected_scan("{}", edtest::json_array({t.path("d")}).c_str());
        for (const char *k : c.kept) {
            EXPECT_NE(doc.find("{\"path\":\"" + t.path("d/" + std::string(k)) + "\""), std::string::npos)
                << k << " not kept: " << doc;
        }
        EXPECT_NE(member(doc, "empty_dirs").find(t.path("d/junk/empty")), std::string::npos) << doc;
    }
}

// The folders a home's user-dirs.dirs names stay, wherever they lie below
// it: xdg-user-dirs-update rewrites the setting of one that is gone.
TEST(ProtectBypasses, TheFoldersOfUserDirsDirsStay) {
    TempTree t;
    const std::string home = t.dir("home");
    t.file("home/.config/user-dirs.dirs",
           "# written by xdg-user-dirs-update\n"
           "XDG_PICTURES_DIR=\"$HOME/Media/Photos\"\n"
           "XDG_MUSIC_DIR=\"" +
               t.path("home/Media/Music") +
               "\"\n"
               "XDG_TEMPLATES_DIR=\"$HOME/\"\n");
    for (const char *d : {"Media/Photos", "Media/Music", "Media/old/empty"}) t.dir("home/" + std::string(d));
    const char *old_home = std::getenv("HOME");
    const std::string saved = old_home ? old_home : "";
    setenv("HOME", home.c_str(), 1);
    const std::string doc = protected_scan("{}", edtest::json_array({t.path("home/Media")}).c_str());
    old_home ? setenv("HOME", saved.c_str(), 1) : unsetenv("HOME");
    for (const char *k : {"Media/Photos", "Media/Music"}) {
        EXPECT_NE(doc.find("{\"path\":\"" + t.path("home/" + std::string(k)) + "\",\"code\":\"xdg_user_dir\""),
                  std::string::npos)
            << k << ": " << doc;
    }
    EXPECT_NE(member(doc, "empty_dirs").find(t.path("home/Media/old/empty")), std::string::npos) << doc;
}

// A copy of a system's root file system, or of a server's /etc and /var,
// is left whole, its mount points' directories included, but for what its
// users keep in var/tmp and below their homes.
TEST(ProtectBypasses, ASystemTreeIsLeftWholeWhateverItsTopHolds) {
    TempTree t;
    t.link("d/srv/etc/os-release", "../usr/lib/os-release");  // dangles without usr/, as on Debian
    t.file("d/srv/etc/nginx/nginx.conf", "events {}\n");
    t.file("d/chroot/etc/hosts", "127.0.0.1 localhost\n");
    t.file("d/chroot/usr/bin/sh", "#!\n");
    const char *const kept[] = {"srv/var/log/nginx",
                                "srv/var/lib/redis",
                                "chroot/dev/pts",
                                "chroot/run/lock",
                                "chroot/media/cdrom0",
                                "chroot/lib/firmware",
                                "chroot/lib/modules/6.1.0/updates"};
    const char *const clutter[] = {"chroot/var/tmp/build/empty", "chroot/home/u/junk", "junk/empty"};
    for (const char *k : kept) t.dir("d/" + std::string(k));
    for (const char *c : clutter) t.dir("d/" + std::string(c));
    const std::string doc = protected_scan("{}", edtest::json_array({t.path("d")}).c_str());
    const std::string offered = member(doc, "empty_dirs");
    for (const char *k : kept) {
        EXPECT_EQ(offered.find("\"" + t.path("d/" + std::string(k)) + "\""), std::string::npos) << k << ": " << doc;
    }
    for (const char *c : clutter) {
        EXPECT_NE(offered.find("\"" + t.path("d/" + std::string(c)) + "\""), std::string::npos) << c << ": " << doc;
    }
    EXPECT_EQ(
        protected_scan("{}", edtest::json_array({t.path("d/srv/var")}).c_str()).rfind("NULL: refused: protected (", 0),
        0u)
        << "a DIR in a server's copied /var";
}
