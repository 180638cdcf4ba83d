// Deletion where mounts make one directory reachable under several names, or
// where a pseudo file system's rmdir is weaker than the emptiness rule. Each
// case runs as root in a forked child with a private mount namespace, so no
// mount is ever seen outside it; everything else made lives in scratch
// directories, but for one throwaway cgroup that is removed again.
#include <gtest/gtest.h>
#include <mntent.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "edclean.h"
#include "support/fixture.h"
#include "support/messages.h"

namespace {

using edtest::json_array;
using edtest::TempTree;

constexpr int kCannot = 77;  // the child's status when the namespace cannot be had

using edtest::lexists;

// Runs fn in a child with a private mount namespace. Returns the child's
// status, or kCannot (with why) when this process may not make one.
int in_private_mounts(const std::function<bool()> &fn, std::string *why) {
    if (geteuid() != 0) {
        *why = "needs root for a private mount namespace";
        return kCannot;
    }
    int status = edtest::in_child([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            _exit(kCannot);
        }
        return fn();
    });
    if (status == kCannot) *why = "unshare(CLONE_NEWNS) or making mounts private was refused";
    return status;
}

bool bind_mount(const std::string &from, const std::string &to) {
    return mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// One deletion, reported on stderr when it is not what was expected.
bool deletes(const std::string &path, int want, const std::string &want_message) {
    int n = edclean_delete_dirs(json_array({path}).c_str());
    if (n == want && (want == 1 || edclean_last_error() == want_message)) return true;
    std::fprintf(stderr, "%s: got %d \"%s\", want %d \"%s\"\n", path.c_str(), n, edclean_last_error(), want,
                 want_message.c_str());
    return false;
}

// "/", "/usr" and the home directory are protected by what they are, not
// only by the path written: reached through a bind mount inside a scanned
// root they are still refused, both as the spelling a scan reports and as
// one to be resolved. An unprotected directory beside HOME, reached the
// same way, is removed.
TEST(DeleteMounts, ProtectedDirectoriesReachedThroughBindMountsAreKept) {
    TempTree t;
    std::string home = t.dir("homes/user");
    std::string beside = t.dir("homes/other");
    std::string root = t.dir("root");
    for (const char *d : {"root/b", "root/h", "root/u", "root/r"}) t.dir(d);
    std::string why;
    int status = in_private_mounts([&] {
        if (!bind_mount(t.path("homes"), root + "/b") || !bind_mount(home, root + "/h") || !bind_mount("/usr", root + "/u") ||
            !bind_mount("/", root + "/r")) {
            std::perror("bind mount");
            return false;
        }
        edtest::HomeGuard guard(home);
        // Registered directly: a scan would walk all of "/" through the mount.
        edtest::register_roots({root});
        const char *kSystem = edtest::messages::kSystemRoot;
        bool ok = true;
        for (const std::string &base : {root, root + "/."}) {
            ok &= deletes(base + "/b/user", 0, kSystem);
            ok &= deletes(base + "/h", 0, kSystem);
            ok &= deletes(base + "/u", 0, kSystem);
            ok &= deletes(base + "/r", 0, kSystem);
        }
        ok &= deletes(root + "/b/other", 1, "");
        return ok;
    }, &why);
    if (status == kCannot) GTEST_SKIP() << why;
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(lexists(home));
    EXPECT_FALSE(lexists(beside));
}

// The mount point of the cgroup2 hierarchy, or "" when there is none.
std::string cgroup2_mount() {
    FILE *f = setmntent("/proc/self/mounts", "r");
    if (!f) return "";
    std::string where;
    while (struct mntent *m = getmntent(f)) {
        if (std::string(m->mnt_type) == "cgroup2") {
            where = m->mnt_dir;
            break;
        }
    }
    endmntent(f);
    return where;
}

// The kernel removes a cgroup directory that holds only its interface files,
// yet those files make it non-empty by the rule. A fresh child cgroup of the
// existing hierarchy is bind-mounted inside a scanned root and given a child
// cgroup of its own, which edclean_delete_dirs must keep.
TEST(DeleteMounts, ACgroupWithItsInterfaceFilesIsKept) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a cgroup";
    const std::string hierarchy = cgroup2_mount();
    if (hierarchy.empty()) GTEST_SKIP() << "no cgroup2 hierarchy is mounted";
    const std::string fresh = hierarchy + "/edclean-test-" + std::to_string(getpid());
    if (mkdir(fresh.c_str(), 0755) != 0) GTEST_SKIP() << "cannot make a cgroup in " << hierarchy;

    TempTree t;
    std::string root = t.dir("root");
    std::string mnt = t.dir("root/cg");
    std::string why;
    int status = in_private_mounts([&] {
        if (!bind_mount(fresh, mnt)) {
            std::perror("bind mount of the cgroup");
            return false;
        }
        const std::string child = mnt + "/child";
        if (mkdir(child.c_str(), 0755) != 0) {
            std::perror("mkdir child cgroup");
            return false;
        }
        bool ok = lexists(child + "/cgroup.procs");
        if (!ok) std::fprintf(stderr, "the child cgroup has no interface files\n");
        std::string error;
        if (ok && !edtest::scan_json(json_array({root}).c_str(), nullptr, &error)) {
            std::fprintf(stderr, "scan: %s\n", error.c_str());
            ok = false;
        }
        ok = ok && deletes(child, 0, edtest::messages::kNotEmpty) && lexists(child);
        rmdir(child.c_str());
        return ok;
    }, &why);
    rmdir((fresh + "/child").c_str());
    EXPECT_EQ(rmdir(fresh.c_str()), 0) << "the throwaway cgroup " << fresh << " was left behind";
    if (status == kCannot) GTEST_SKIP() << why;
    EXPECT_EQ(status, 0);
}

}  // namespace
