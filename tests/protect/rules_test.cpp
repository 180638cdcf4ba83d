// The rules that keep what services and projects make, each tried on a
// table of directories as the software lays them out (and as a user's own
// folders look beside them).
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "protect/content_names.h"
#include "protect/data_stores.h"
#include "protect/service_accounts.h"
#include "protect/source_trees.h"
#include "support/fixture.h"

namespace {

// A directory made up of relative paths: "x/" a directory, "x" an empty
// file, "x=..." a file with those bytes.
class FakeDir : public edp::DirView {
public:
    // Implicit, so that a table lists a directory as its entries.
    FakeDir(std::initializer_list<const char *> entries) {
        for (std::string e : entries) {
            size_t eq = e.find('=');
            std::string bytes = eq == std::string::npos ? "" : e.substr(eq + 1);
            if (eq != std::string::npos) e.resize(eq);
            bool dir = !e.empty() && e.back() == '/';
            if (dir) e.pop_back();
            kinds_[e] = dir ? 'd' : 'f';
            if (!dir) bytes_[e] = bytes;
            for (size_t s = e.find('/'); s != std::string::npos; s = e.find('/', s + 1)) kinds_[e.substr(0, s)] = 'd';
        }
    }
    char kind(const char *rel) const override {
        auto it = kinds_.find(rel);
        return it == kinds_.end() ? 0 : it->second;
    }
    bool any(const char *sub, const char *glob, char want) const override {
        std::string prefix = *sub ? std::string(sub) + "/" : "";
        for (const auto &[path, k] : kinds_) {
            if (path.compare(0, prefix.size(), prefix) != 0) continue;
            std::string name = path.substr(prefix.size());
            if (k == want && name.find('/') == std::string::npos && fnmatch(glob, name.c_str(), 0) == 0) return true;
        }
        return false;
    }
    bool any_non_empty(const char *glob) const override {
        for (const auto &[path, bytes] : bytes_) {
            if (!bytes.empty() && path.find('/') == std::string::npos && fnmatch(glob, path.c_str(), 0) == 0)
                return true;
        }
        return false;
    }
    std::string head(const char *rel, size_t max) const override {
        auto it = bytes_.find(rel);
        return it == bytes_.end() ? "" : it->second.substr(0, max);
    }

private:
    std::map<std::string, char> kinds_;
    std::map<std::string, std::string> bytes_;
};

std::string or_none(const char *s) { return s ? s : "(none)"; }

struct DirCase {
    const char *what;
    FakeDir dir;
    const char *expected;  // the reason, nullptr: none
};

TEST(DataStores, EachStoreIsKnownByItsMarkerSetAndNoneByOneMarkerAlone) {
    const DirCase cases[] = {
        {"postgres", {"PG_VERSION=15", "global/pg_control=x", "pg_notify/"}, "PostgreSQL data directory"},
        {"postgres version alone", {"PG_VERSION=15", "pg_notify/"}, nullptr},
        {"mariadb aria", {"mysql/", "aria_log_control=x"}, "MariaDB or MySQL data directory"},
        {"mysql innodb", {"mysql/", "ibdata1=x"}, "MariaDB or MySQL data directory"},
        {"mysql db.opt", {"mysql/db.opt=x"}, "MariaDB or MySQL data directory"},
        {"mysql frm", {"mysql/user.frm=x"}, "MariaDB or MySQL data directory"},
        {"a folder named mysql", {"mysql/notes.txt=x"}, nullptr},
        {"redis",
         {"appendonlydir/appendonly.aof.manifest=x", "appendonlydir/appendonly.aof.1.incr.aof"},
         "Redis append-only files"},
        {"appendonlydir without manifest", {"appendonlydir/x.aof"}, nullptr},
        {"docker", {"volumes/metadata.db=x", "image/", "volumes/v1/_data/"}, "Docker data root"},
        {"volumes alone", {"volumes/metadata.db=x"}, nullptr},
        {"podman layers", {"overlay-layers/layers.json=[]", "overlay/"}, "container storage"},
        {"podman images", {"overlay-images/images.json=[]", "overlay/"}, "container storage"},
        {"libpod", {"libpod/bolt_state.db=x"}, "container storage"},
        {"overlay alone", {"overlay/"}, nullptr},
        {"etcd", {"member/wal/0.wal=x", "member/snap/"}, "etcd data directory"},
        {"mongodb", {"WiredTiger=x", "WiredTiger.turtle=x"}, "MongoDB data directory"},
        {"elasticsearch", {"node.lock", "_state/"}, "Elasticsearch or OpenSearch data"},
        {"prometheus", {"wal/", "chunks_head/"}, "Prometheus data"},
        {"a folder with a wal", {"wal/"}, nullptr},
        {"kafka", {"meta.properties=x", "orders-0/"}, "Kafka log directory"},
        {"properties alone", {"meta.properties=x", "orders/"}, nullptr},
        {"zookeeper", {"version-2/snapshot.0=x"}, "ZooKeeper data"},
        {"zookeeper log", {"version-2/log.1=x"}, "ZooKeeper data"},
        {"nextcloud", {".ocdata", "appdata_oc123/"}, "Nextcloud data directory"},
        {"restic", {"config=x", "keys/", "snapshots/", "data/"}, "restic repository"},
        {"borg", {"config=x", "data/", "hints.5=x"}, "borg repository"},
        {"a project with a config file", {"config=x", "data/", "src/"}, nullptr},
    };
    for (const DirCase &c : cases) {
        EXPECT_EQ(or_none(edp::data_store_of(c.dir)), or_none(c.expected)) << c.what;
    }
}

TEST(SourceTrees, AManifestAtTheTopMakesASourceTreeAndBuildMarkersMakeOutput) {
    const DirCase cases[] = {
        {"python", {"pyproject.toml=x", "pkg/"}, "source tree (pyproject.toml)"},
        {"setuptools", {"setup.py=x"}, "source tree (setup.py)"},
        {"rust", {"Cargo.toml=x", "src/"}, "source tree (Cargo.toml)"},
        {"autotools", {"configure.ac=x", "NEWS"}, "source tree (configure.ac)"},
        {"gradle", {"build.gradle.kts=x"}, "source tree (build.gradle)"},
        {"cabal", {"hello.cabal=x"}, "source tree (*.cabal)"},
        {"dotnet", {"App.csproj=x"}, "source tree (*.csproj)"},
        {"alembic", {"alembic.ini=x", "migrations/versions/"}, "source tree (alembic.ini)"},
        {"npm package", {"package.json={\"name\": \"x\"}"}, "source tree (package.json)"},
        {"npm settings only", {"package.json={\"dependencies\": {}}"}, nullptr},
        {"sphinx", {"conf.py=x", "index.rst=x", "_static/"}, "source tree (Sphinx conf.py)"},
        {"a conf.py alone", {"conf.py=x"}, nullptr},
        {"a manifest that is a directory", {"Cargo.toml/"}, nullptr},
        {"documents", {"notes.txt=x", "photos/"}, nullptr},
    };
    for (const DirCase &c : cases) {
        EXPECT_EQ(or_none(edp::source_manifest(c.dir)), or_none(c.expected)) << c.what;
    }
    for (const char *marker : {"CMakeCache.txt=x", "build.ninja=x", "config.status=x", "CACHEDIR.TAG=x"}) {
        EXPECT_TRUE(edp::is_build_output(FakeDir{marker})) << marker;
    }
    EXPECT_FALSE(edp::is_build_output(FakeDir{"CMakeLists.txt=x", "src/"}));
}

struct NameCase {
    const char *name;
    bool in_code;
    FakeDir dir;
    const char *expected;
};

TEST(ContentNames, PlaceholdersAndStoreFilesStayAnywhereSourcesWhereCodeLivesAndClutterGoes) {
    const NameCase cases[] = {
        {".gitkeep", false, {}, "a placeholder"},
        {".placeholder", false, {}, "a placeholder"},
        {"__init__.py", false, {}, "a placeholder"},
        {"myi.MYD", false, {}, "a data store's file"},
        {"appendonly.aof.1.incr.aof", false, {}, "a data store's file"},
        {"dump.rdb", false, {}, "a data store's file"},
        {"cache.sqlite", false, {}, "a data store's file"},
        {"general_log.CSV", false, {"general_log.frm=x"}, "a data store's file"},
        {"slow_log.CSV", false, {"db.opt=x"}, "a data store's file"},
        {"export.CSV", false, {"notes=x"}, nullptr},
        {"impl.py", true, {}, "source code"},
        {"impl.py", false, {}, nullptr},
        {"impl.py", false, {"other.py=import os"}, "source code"},
        {"impl.py", false, {"other.py"}, nullptr},
        {"lib.rs", true, {}, "source code"},
        {"index.md", true, {}, "source code"},
        {"NEWS", true, {}, "a project's file"},
        {"README.md", true, {}, "source code"},
        {"README", true, {}, "a project's file"},
        {"LICENSE-MIT", true, {}, "a project's file"},
        {"NEWS", false, {}, nullptr},
        {"download.part", true, {}, nullptr},
        {"build.tmp", true, {}, nullptr},
        {".main.c.swp", true, {}, nullptr},
        {"nohup.out", true, {}, nullptr},
        {"core", true, {}, nullptr},
        {"yarn.lock", false, {}, nullptr},
        {"untitled", false, {}, nullptr},
        {"page.crdownload", false, {}, nullptr},
    };
    for (const NameCase &c : cases) {
        EXPECT_EQ(or_none(edp::content_name(c.name, c.in_code, c.dir)), or_none(c.expected))
            << c.name << (c.in_code ? " in code" : "");
    }
}

TEST(ContentNames, AStoreFileOnDiskIsJudgedBesideWhatItsDirectoryHolds) {
    edtest::TempTree t;
    t.file("db/general_log.CSV");
    t.file("db/general_log.frm", "frm");
    t.file("exports/list.CSV");
    t.file("exports/notes.txt", "x");
    t.file("code/empty.py");
    t.file("code/main.py", "print()\n");
    EXPECT_STREQ(edp::content_name("general_log.CSV", false, edp::FsDir(t.path("db"))), "a data store's file");
    EXPECT_EQ(edp::content_name("list.CSV", false, edp::FsDir(t.path("exports"))), nullptr);
    EXPECT_STREQ(edp::content_name("empty.py", false, edp::FsDir(t.path("code"))), "source code");
}

struct UidTextCase {
    const char *login_defs;
    const char *adduser_conf;
    uid_t expected;
};

TEST(ServiceAccounts, TheSystemRangeComesFromLoginDefsThenAdduserConfThenDefaults) {
    const UidTextCase cases[] = {
        {"UID_MIN 1000\nSYS_UID_MAX 499\n", "LAST_SYSTEM_UID=299\n", 499},
        {"#SYS_UID_MAX 499\nUID_MIN 1000\n", "LAST_SYSTEM_UID=299\n", 299},
        {"", "# LAST_SYSTEM_UID=10\nLAST_SYSTEM_UID = 199\n", 199},
        {"SYS_UID_MAXX 5\n", "", 999},
        {"SYS_UID_MAX\n", "", 999},
        {"", "", 999},
    };
    for (const UidTextCase &c : cases) {
        EXPECT_EQ(edp::last_system_uid(c.login_defs, c.adduser_conf), c.expected) << c.login_defs << c.adduser_conf;
    }
}

TEST(ServiceAccounts, SystemAndDynamicUidsAreServicesButRootNobodyUsersAndTheRunsOwnAreNot) {
    const std::pair<uid_t, bool> uids[] = {{0, false},     {1, true},      {105, true},    {999, true},
                                           {1000, false},  {61183, false}, {61184, true},  {65519, true},
                                           {65520, false}, {65534, false}, {100000, false}};
    for (const auto &[uid, service] : uids) EXPECT_EQ(edp::is_service_uid(uid, 999), service) << uid;
    edp::ServiceAccounts as_postgres(999, 105);
    EXPECT_EQ(as_postgres.reason_for(105), nullptr) << "the run's own user";
    EXPECT_NE(as_postgres.reason_for(106), nullptr);
    edp::ServiceAccounts run(999, 1000);
    EXPECT_EQ(run.reason_for(0), nullptr) << "root";
    ASSERT_NE(run.reason_for(1), nullptr);
    EXPECT_STREQ(run.reason_for(1), "owned by the service account daemon");
}

TEST(ServiceAccounts, TheRunIsForSudosUserOnlyWhenTheRealUidIsRoot) {
    EXPECT_EQ(edp::run_uid(0, "1000"), 1000u);
    EXPECT_EQ(edp::run_uid(0, nullptr), 0u);
    EXPECT_EQ(edp::run_uid(0, "x1"), 0u);
    EXPECT_EQ(edp::run_uid(1000, "105"), 1000u);
}

}  // namespace
