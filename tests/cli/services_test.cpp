// What services and projects make is kept for what it is: a PostgreSQL
// cluster, a MariaDB data directory and Redis's append-only files, each
// made and run by the real server as its own user on a private Unix
// socket, cleaned from their parent and started again; container storage
// as the engines lay it out; source trees that still import and build; and
// the directories running programs use. Beside each, clutter that must go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "cli/process.h"
#include "cli/sample.h"
#include "support/fixture.h"

using clitest::Call;
using clitest::Result;
using clitest::run_piped;
using edtest::Paths;
using edtest::TempTree;

namespace {

int sh(const std::string &cmd) { return std::system(cmd.c_str()); }

std::string q(const std::string &s) { return "'" + s + "'"; }

// The output of a shell command, "" when it fails.
std::string output_of(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    return pclose(p) == 0 ? out : "";
}

// Clutter that no rule keeps: empty directories, and zero-byte files with no
// telling name or a name that tells they are waste.
const char *const kClutterDirs[] = {"old/a/b", "empty", "downloads/stale"};
const char *const kClutterFiles[] = {"download.part", "build.tmp", "untitled", "downloads/page.crdownload"};

// Plants the clutter below dir, as the user who runs the command (as_user:
// chowned to them, "" for root).
void plant_clutter(const std::string &dir, const std::string &as_user = "") {
    for (const char *d : kClutterDirs) ASSERT_EQ(sh("mkdir -p " + q(dir + "/" + d)), 0);
    for (const char *f : kClutterFiles) ASSERT_EQ(sh("touch " + q(dir + "/" + f)), 0);
    if (!as_user.empty()) {
        for (const char *top : {"old", "empty", "downloads", "download.part", "build.tmp", "untitled"})
            ASSERT_EQ(sh("chown -R " + as_user + " " + q(dir + "/" + top)), 0);
    }
}

void expect_clutter_gone(const std::string &dir, const std::string &when) {
    for (const char *d : kClutterDirs) EXPECT_FALSE(edtest::lexists(dir + "/" + d)) << d << " is still there " << when;
    for (const char *f : kClutterFiles) EXPECT_FALSE(edtest::lexists(dir + "/" + f)) << f << " is still there " << when;
}

// What `find -empty` finds below a store: the entries that must stay.
Paths must_stay(const std::string &store) { return clitest::still_empty(store); }

void expect_all_there(const Paths &kept, const std::string &when) {
    size_t gone = 0;
    for (const std::string &p : kept) {
        if (!edtest::lexists(p)) {
            if (gone++ < 5) ADD_FAILURE() << p << " was removed " << when;
        }
    }
    EXPECT_EQ(gone, 0u) << "of " << kept.size() << " entries that must stay, removed " << when;
}

struct Account {
    uid_t uid;
    gid_t gid;
};
std::optional<Account> account(const char *name) {
    struct passwd *pw = getpwnam(name);
    if (!pw) return std::nullopt;
    return Account{pw->pw_uid, pw->pw_gid};
}

// A clean --yes --hidden of dir, as root or as the given account, with the
// journals in state (which that account may write).
Result clean(const std::string &dir, const std::string &state, std::optional<Account> as = std::nullopt,
             std::vector<std::string> more = {}) {
    std::vector<std::string> args{"clean", "--yes", "--hidden"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(dir);
    clitest::Setup setup;
    if (as) setup.before_exec = [a = *as] { return setgid(a.gid) == 0 && setuid(a.uid) == 0; };
    return clitest::unjournaled(run_piped({args, "", "", {{"XDG_STATE_HOME", state}, {"TZ", "UTC"}}, {}}, setup));
}

// The process a pid file names, stopped by its pid (SIGTERM, then, after
// 30 seconds, SIGKILL); true once it is gone.
bool stop_by_pid_file(const std::string &pid_file) {
    std::ifstream in(pid_file);
    pid_t pid = 0;
    if (!(in >> pid) || pid <= 0 || kill(pid, SIGTERM) != 0) return false;
    for (int i = 0; i < 300; i++) {
        if (kill(pid, 0) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    return false;
}

// Waits at most 30 seconds for the command to succeed.
bool wait_for(const std::string &cmd) {
    for (int i = 0; i < 300; i++) {
        if (sh(cmd + " >/dev/null 2>&1") == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A scratch tree the services' accounts may enter, with a socket directory
// and the store's directory owned by the account, and the store's parent
// owned by it too (so that it may clean there as itself).
struct ServiceTree {
    TempTree t;
    std::string srv, store, sock, state, root_state;  // the journals: the account's, root's
    ServiceTree(const char *user, const char *name) {
        chmod(t.root().c_str(), 0755);
        srv = t.dir("srv");
        store = t.dir("srv/" + std::string(name));
        sock = t.dir("sock");
        state = t.dir("sock/state");
        root_state = t.dir("root-state");
        sh("chown " + std::string(user) + " " + q(srv) + " " + q(store) + " " + q(sock) + " " + q(state));
    }
};

// Plants clutter beside the store and cleans the store's parent, as root
// (user "") or as the store's own account; then every entry that must
// stay is there and the clutter is gone.
void clean_beside(const ServiceTree &s, const Paths &kept, const std::string &user, const std::string &when) {
    plant_clutter(s.srv, user);
    Result r = user.empty() ? clean(s.srv, s.root_state) : clean(s.srv, s.state, account(user.c_str()));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    expect_all_there(kept, when);
    expect_clutter_gone(s.srv, when);
}

#define SKIP_UNLESS_ROOT_WITH(program)                                                            \
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the server as its own account";       \
    if (sh("command -v " program " >/dev/null 2>&1") != 0) GTEST_SKIP() << program " is missing"; \
    if (sh("command -v runuser >/dev/null 2>&1") != 0) GTEST_SKIP() << "runuser is missing"

}  // namespace

// A cluster initdb made as postgres, outside /var: cleaned while it runs
// (as root: the owner keeps it) and while it is stopped (as postgres itself:
// what PostgreSQL writes keeps it), it starts again and answers.
TEST(CliServices, APostgresClusterSurvivesCleansRunningAndStoppedAndAnswers) {
    SKIP_UNLESS_ROOT_WITH("initdb");
    if (!account("postgres")) GTEST_SKIP() << "no postgres account";
    ServiceTree s("postgres", "pg");
    const std::string as_pg = "runuser -u postgres -- ";
    ASSERT_EQ(sh(as_pg + "initdb -D " + q(s.store) + " -A trust -U postgres --no-sync >/dev/null"), 0);
    const std::string start = as_pg + "pg_ctl -D " + q(s.store) + " -w -l " + q(s.sock + "/log") + " -o \"-k " +
                              s.sock + " -c listen_addresses=''\" start >/dev/null";
    const std::string psql = as_pg + "psql -h " + q(s.sock) + " -d postgres -Atc ";
    if (sh(start) != 0) GTEST_SKIP() << "PostgreSQL does not start here";
    ASSERT_EQ(sh(psql + "'create table t(x int); insert into t values (42)' >/dev/null"), 0);
    const Paths kept = must_stay(s.store);
    ASSERT_GT(kept.size(), 100u) << "initdb wrote fewer empty entries than it does";
    std::printf("PostgreSQL: %zu empty entries in the cluster\n", kept.size());

    clean_beside(s, kept, "", "while it runs");
    EXPECT_EQ(output_of(psql + "'select x from t'"), "42\n") << "the running server no longer answers";
    ASSERT_TRUE(stop_by_pid_file(s.store + "/postmaster.pid"));

    clean_beside(s, kept, "postgres", "while it is stopped, cleaned as postgres");

    ASSERT_EQ(sh(start), 0) << "the cluster does not start again: " << output_of("cat " + q(s.sock + "/log"));
    EXPECT_EQ(output_of(psql + "'select x from t'"), "42\n");
    EXPECT_EQ(output_of(psql + "'select count(*) > 0 from pg_class'"), "t\n");
    EXPECT_TRUE(stop_by_pid_file(s.store + "/postmaster.pid"));
}

// A data directory mariadb-install-db made, with an empty MyISAM and CSV
// table: the stopped server's tree cleaned as root, then as mysql.
TEST(CliServices, AMariaDBDataDirectoryKeepsItsEmptyTablesAndAnswers) {
    SKIP_UNLESS_ROOT_WITH("mariadbd");
    if (!account("mysql")) GTEST_SKIP() << "no mysql account";
    ServiceTree s("mysql", "mysql");
    ASSERT_EQ(
        sh("mariadb-install-db --no-defaults --user=mysql --datadir=" + q(s.store) + " --skip-test-db >/dev/null 2>&1"),
        0);
    const std::string sock = s.sock + "/m.sock", pid = s.sock + "/m.pid";
    const std::string start = "runuser -u mysql -- sh -c \"/usr/sbin/mariadbd --no-defaults --datadir=" + s.store +
                              " --socket=" + sock + " --pid-file=" + pid + " --skip-networking --log-error=" + s.sock +
                              "/err >/dev/null 2>&1 &\"";
    const std::string client = "mariadb --no-defaults -S " + q(sock) + " -u root -N -e ";
    auto up = [&] { return sh(start) == 0 && wait_for(client + "'select 1'"); };
    if (!up()) GTEST_SKIP() << "MariaDB does not start here";
    ASSERT_EQ(sh(client + "'create database shop; create table shop.myi (x int) engine=MyISAM;"
                          " create table shop.c (x int not null) engine=CSV'"),
              0);
    ASSERT_TRUE(stop_by_pid_file(pid));
    const Paths kept = must_stay(s.store);
    ASSERT_TRUE(std::find(kept.begin(), kept.end(), s.store + "/shop/myi.MYD") != kept.end());
    std::printf("MariaDB: %zu empty entries in the data directory\n", kept.size());

    clean_beside(s, kept, "", "cleaned as root");
    clean_beside(s, kept, "mysql", "cleaned as mysql");

    ASSERT_TRUE(up()) << output_of("cat " + q(s.sock + "/err"));
    EXPECT_EQ(output_of(client + "'select count(*) from shop.myi'"), "0\n");
    EXPECT_EQ(output_of(client + "'select count(*) from shop.c'"), "0\n");
    EXPECT_TRUE(stop_by_pid_file(pid));
}

// Redis with appendonly yes, rewritten so that its newest increment is
// empty: cleaned stopped, as root and as redis, it starts with its data.
TEST(CliServices, RedisAppendOnlyFilesSurviveAndTheDataComesBack) {
    SKIP_UNLESS_ROOT_WITH("redis-server");
    if (!account("redis")) GTEST_SKIP() << "no redis account";
    ServiceTree s("redis", "redis");
    const std::string sock = s.sock + "/r.sock", pid = s.sock + "/r.pid";
    const std::string start = "runuser -u redis -- redis-server --port 0 --unixsocket " + sock + " --dir " + s.store +
                              " --appendonly yes --save '' --daemonize yes --pidfile " + pid + " --logfile " + s.sock +
                              "/log";
    const std::string cli = "redis-cli -s " + q(sock) + " ";
    auto up = [&] { return sh(start) == 0 && wait_for(cli + "ping"); };
    if (!up()) GTEST_SKIP() << "Redis does not start here";
    ASSERT_EQ(sh(cli + "set k v >/dev/null"), 0);
    ASSERT_EQ(sh(cli + "bgrewriteaof >/dev/null"), 0);
    ASSERT_TRUE(wait_for("test \"$(" + cli + "info persistence | grep -c 'aof_rewrite_in_progress:0')\" = 1 && ls " +
                         q(s.store + "/appendonlydir") + " | grep -q '\\.2\\.incr\\.aof'"));
    ASSERT_TRUE(stop_by_pid_file(pid));
    const Paths kept = must_stay(s.store);
    ASSERT_FALSE(kept.empty()) << "Redis left no empty increment";

    clean_beside(s, kept, "", "cleaned as root");
    clean_beside(s, kept, "redis", "cleaned as redis");

    ASSERT_TRUE(up()) << output_of("cat " + q(s.sock + "/log"));
    EXPECT_EQ(output_of(cli + "get k"), "v\n");
    EXPECT_TRUE(stop_by_pid_file(pid));
}

namespace {

// Plants each path below root: "x/" a directory, "x" an empty file, "x=..."
// a file with those bytes.
void plant(TempTree &t, const std::string &root, std::initializer_list<const char *> entries) {
    for (std::string e : entries) {
        size_t eq = e.find('=');
        if (!e.empty() && e.back() == '/') {
            t.dir(root + "/" + e);
        } else {
            t.file(root + "/" + e.substr(0, eq), eq == std::string::npos ? "" : e.substr(eq + 1));
        }
    }
}

}  // namespace

// No container engine runs on the build machines, so these are laid out
// by hand as dockerd (--data-root) and rootless podman lay them out: every
// empty entry in them stays, the clutter beside them goes.
TEST(CliServices, ContainerStorageLaidOutAsTheEnginesDoStaysWhole) {
    TempTree t;
    clitest::StateHome state;
    const std::string share = t.dir("home/.local/share");
    plant(t, "home/.local/share/docker",
          {"buildkit/cache.db=bolt", "buildkit/content/ingest/", "buildkit/executor/", "containers/",
           "image/overlay2/distribution/", "image/overlay2/imagedb/content/sha256/",
           "image/overlay2/imagedb/metadata/sha256/", "image/overlay2/layerdb/", "image/overlay2/repositories.json={}",
           "network/files/local-kv.db=bolt", "overlay2/l/", "plugins/storage/ingest/", "plugins/tmp/", "runtimes/",
           "swarm/", "tmp/", "volumes/metadata.db=bolt", "volumes/pgdata/_data/", "engine-id=abc"});
    const std::string layer = "overlay/3f1c/";
    plant(t, "home/.local/share/containers/storage",
          {"overlay/l/", (layer + "diff/").c_str(), (layer + "work/work/").c_str(), (layer + "merged/").c_str(),
           (layer + "empty/").c_str(), (layer + "link=ABC").c_str(), "overlay-containers/containers.json=[]",
           "overlay-containers/containers.lock", "overlay-images/images.json=[{}]", "overlay-images/images.lock",
           "overlay-images/9e2a/manifest=x", "overlay-layers/layers.json=[{}]", "overlay-layers/layers.lock",
           "libpod/bolt_state.db=bolt", "storage.lock", "userns.lock", "defaultNetworkBackend=netavark"});
    const Paths kept = must_stay(share);
    ASSERT_GT(kept.size(), 20u);
    plant_clutter(share);
    Result r = clean(share, state.home.root());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    Paths still = kept;
    std::erase_if(still, [&](const std::string &p) {
        return std::any_of(std::begin(kClutterDirs), std::end(kClutterDirs),
                           [&](const char *c) { return p.find(share + "/" + c) == 0; });
    });
    expect_all_there(still, "from container storage");
    expect_clutter_gone(share, "beside container storage");
}

// Source trees of several kinds, none a git work tree: each stays whole,
// the package still imports; the build output inside one is judged as
// usual; with --in-source-trees only what is not source goes.
TEST(CliServices, SourceTreesStayWholeAndImportAndOnlyTheirBuildOutputGoes) {
    TempTree t;
    clitest::StateHome state;
    const std::string work = t.dir("work");
    plant(t, "work/pkg-1.0",
          {"pyproject.toml=[project]\nname = \"pkg\"\nversion = \"1.0\"\n", "PKG-INFO=Name: pkg\n", "pkg/__init__.py",
           "pkg/sub/__init__.py", "pkg/sub/impl.py", "pkg/sub/data/"});
    plant(t, "work/crate", {"Cargo.toml=[package]\nname = \"c\"\n", "src/lib.rs=mod empty;\n", "src/empty.rs"});
    plant(t, "work/autotools",
          {"configure.ac=AC_INIT([a], [1])\n", "Makefile.am=SUBDIRS =\n", "NEWS", "AUTHORS", "ChangeLog", "README"});
    plant(t, "work/migrate", {"alembic.ini=[alembic]\n", "migrations/env.py=x = 1\n", "migrations/versions/"});
    plant(t, "work/site", {"conf.py=project = 's'\n", "index.rst=Site\n", "_static/"});
    plant(t, "work/native",
          {"CMakeLists.txt=project(n)\n", "src/n.c=int main(){}\n", "src/empty.h", "build/CMakeCache.txt=x",
           "build/CMakeFiles/empty/", "build/out.tmp"});
    const Paths kept = {"pkg-1.0/pkg/__init__.py",
                        "pkg-1.0/pkg/sub/__init__.py",
                        "pkg-1.0/pkg/sub/impl.py",
                        "pkg-1.0/pkg/sub/data",
                        "crate/src/empty.rs",
                        "autotools/NEWS",
                        "autotools/AUTHORS",
                        "autotools/ChangeLog",
                        "autotools/README",
                        "migrate/migrations/versions",
                        "site/_static",
                        "native/src/empty.h"};
    const char *const build_output[] = {"native/build/CMakeFiles/empty", "native/build/out.tmp"};
    plant_clutter(work);

    Result r = clean(work, state.home.root());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const std::string &k : kept) EXPECT_TRUE(t.exists("work/" + k)) << k << " was removed";
    for (const char *b : build_output) EXPECT_FALSE(t.exists("work/" + std::string(b))) << b << " is still there";
    expect_clutter_gone(work, "beside the source trees");
    EXPECT_EQ(sh("cd " + q(work + "/pkg-1.0") + " && python3 -c 'import pkg.sub.impl'"), 0);

    Result inside = clean(work, state.home.root(), std::nullopt, {"--in-source-trees"});
    EXPECT_EQ(inside.status, 0) << inside.out << inside.err;
    for (const char *gone : {"pkg-1.0/pkg/sub/data", "migrate/migrations/versions", "site/_static"})
        EXPECT_FALSE(t.exists("work/" + std::string(gone))) << gone << " not offered with --in-source-trees";
    for (const char *k : {"pkg-1.0/pkg/sub/impl.py", "crate/src/empty.rs", "autotools/NEWS", "native/src/empty.h"})
        EXPECT_TRUE(t.exists("work/" + std::string(k))) << k << " was removed with --in-source-trees";
    EXPECT_EQ(sh("cd " + q(work + "/pkg-1.0") + " && python3 -c 'import pkg.sub.impl'"), 0);
}

// A child whose working directory is an empty directory keeps it and the
// directories above it; one holding an empty file open keeps the file. When
// the child is gone they are clutter again; --include-service-data offers
// them while it runs.
TEST(CliServices, WhatARunningProgramUsesStaysUntilItEnds) {
    TempTree t;
    clitest::StateHome state;
    const std::string work = t.dir("work");
    const std::string cwd = t.dir("work/busy/empty"), held = t.file("work/logs/open.log");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (open(held.c_str(), O_RDONLY) < 0 || chdir(cwd.c_str()) != 0) _exit(1);
        pause();
        _exit(0);
    }
    ASSERT_TRUE(wait_for("test \"$(readlink /proc/" + std::to_string(child) + "/cwd)\" = " + q(cwd)));
    plant_clutter(work);
    Result shown = run_piped({{"scan", "--hidden", "--show-protected", work}, "", "", state.env(), {}});
    EXPECT_NE((shown.out + shown.err).find("busy/empty  (working directory of "), std::string::npos) << shown.out;
    Result offered =
        run_piped({{"scan", "--hidden", "--paths", "--include-service-data", work}, "", "", state.env(), {}});
    EXPECT_NE(offered.out.find(cwd + "\n"), std::string::npos) << offered.out;
    EXPECT_NE(offered.out.find(held + "\n"), std::string::npos) << offered.out;

    Result r = clean(work, state.home.root());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const char *k : {"busy/empty", "busy", "logs/open.log"}) EXPECT_TRUE(t.exists("work/" + std::string(k))) << k;
    expect_clutter_gone(work, "beside what a program uses");
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    Result after = clean(work, state.home.root());
    EXPECT_EQ(after.status, 0) << after.out << after.err;
    for (const char *g : {"busy", "logs"}) EXPECT_FALSE(t.exists("work/" + std::string(g))) << g << " after the child";
}
