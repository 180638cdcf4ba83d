// Deletion where mounts make one directory reachable under several names,
// where an entry is a mount point in this or another mount namespace, or
// where it lies on a pseudo file system. Each case runs as root with its
// mounts in a private mount namespace (of a forked child running the
// deletion, or of a service-like child holding them while this process
// deletes), so no mount is ever seen outside it; everything else made lives
// in scratch directories, but for one throwaway cgroup that is removed
// again.
#include <gtest/gtest.h>
#include <mntent.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "edclean.h"
#include "support/fixture.h"
#include "support/messages.h"
#include "support/mount_ns.h"

namespace {

using edtest::json_array;
using edtest::TempTree;

using edtest::in_private_mounts;
using edtest::kCannot;
using edtest::lexists;

using edtest::bind_mount;
using edtest::MountNsChild;

// One deletion with fn (edclean_delete_dirs by default), reported on stderr
// when it is not what was expected.
bool deletes(const std::string &path, int want, const std::string &want_message,
             int (*fn)(const char *) = edclean_delete_dirs) {
    int n = fn(json_array({path}).c_str());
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
    int status = in_private_mounts(
        [&] {
            if (!bind_mount(t.path("homes"), root + "/b") || !bind_mount(home, root + "/h") ||
                !bind_mount("/usr", root + "/u") || !bind_mount("/", root + "/r")) {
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
        },
        &why);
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
// yet those files make it non-empty by the rule, and cgroup2 is a pseudo
// file system, never clutter. A fresh child cgroup of the existing hierarchy
// is bind-mounted inside a scanned root and given a child cgroup of its own,
// which edclean_delete_dirs must keep.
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
    int status = in_private_mounts(
        [&] {
            if (!bind_mount(fresh, mnt)) return false;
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
            ok = ok && deletes(child, 0, "refused: pseudo file system (cgroup2)") && lexists(child);
            rmdir(child.c_str());
            return ok;
        },
        &why);
    rmdir((fresh + "/child").c_str());
    EXPECT_EQ(rmdir(fresh.c_str()), 0) << "the throwaway cgroup " << fresh << " was left behind";
    if (status == kCannot) GTEST_SKIP() << why;
    EXPECT_EQ(status, 0);
}

// How a mount comes to sit on an entry inside the scanned root.
enum class MountedBy {
    ThisNamespace,     // a bind mount in this process's own namespace
    ServiceNamespace,  // a bind mount in a service-like child's private namespace
    PivotedProc,       // the /proc of a child that pivot_root'ed into the tree
};

struct MountedCase {
    const char *what;
    MountedBy by;
    const char *entry;  // relative to the scratch tree: r/dir, r/file or jail/proc
    bool is_file;
};

// The service-like child for a case: it makes the case's mount and, when
// told to stop, checks that the mount is still there.
bool start_mounting_child(const MountedCase &c, TempTree &t, MountNsChild &child, std::string *why) {
    const std::string entry = t.path(c.entry);
    if (c.by == MountedBy::PivotedProc) {
        const std::string jail = t.path("jail");
        return child.start(
            [jail] {
                if (!bind_mount(jail, jail) || chdir(jail.c_str()) != 0 || syscall(SYS_pivot_root, ".", ".") != 0 ||
                    umount2(".", MNT_DETACH) != 0 || chdir("/") != 0 ||
                    mount("proc", "/proc", "proc", 0, nullptr) != 0) {
                    std::perror("pivot_root with /proc");
                    return false;
                }
                return true;
            },
            [] { return edtest::is_mount_root("/proc") && access("/proc/self/mountinfo", R_OK) == 0; }, why);
    }
    const std::string source = t.path(c.is_file ? "src/file" : "src/dir");
    return child.start([source, entry] { return bind_mount(source, entry); },
                       [entry] { return edtest::is_mount_root(entry); }, why);
}

// An empty directory or a zero-byte file that is a mount point, in this
// namespace or in another one this process does not see, is kept with
// "refused: mount point", and the mount is still in place afterwards.
// (Since Linux 3.18 removing or renaming a mount point of another namespace
// succeeds and silently detaches the mount.)
TEST(DeleteMounts, MountPointsOfAnyNamespaceAreKept) {
    const MountedCase cases[] = {
        {"directory, this namespace", MountedBy::ThisNamespace, "r/dir", false},
        {"file, this namespace", MountedBy::ThisNamespace, "r/file", true},
        {"directory, a service's namespace", MountedBy::ServiceNamespace, "r/dir", false},
        {"file, a service's namespace", MountedBy::ServiceNamespace, "r/file", true},
        {"/proc of a pivoted child", MountedBy::PivotedProc, "jail/proc", false},
    };
    for (const MountedCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempTree t;
        t.dir("r/dir");
        t.file("r/file");
        t.dir("jail/proc");
        t.dir("src/dir");
        t.file("src/file");
        const std::string entry = t.path(c.entry);
        int (*fn)(const char *) = c.is_file ? edclean_delete_files : edclean_delete_dirs;
        std::string why;
        if (c.by == MountedBy::ThisNamespace) {
            const std::string source = t.path(c.is_file ? "src/file" : "src/dir");
            int status = in_private_mounts(
                [&] {
                    edtest::register_roots({t.root()});
                    return bind_mount(source, entry) && deletes(entry, 0, edtest::messages::kMountPoint, fn) &&
                           edtest::is_mount_root(entry);
                },
                &why);
            if (status == kCannot) GTEST_SKIP() << why;
            EXPECT_EQ(status, 0);
            continue;
        }
        MountNsChild child;
        if (!start_mounting_child(c, t, child, &why)) GTEST_SKIP() << why;
        edtest::register_roots({t.root()});
        EXPECT_TRUE(deletes(entry, 0, edtest::messages::kMountPoint, fn));
        EXPECT_TRUE(lexists(entry));
        EXPECT_TRUE(child.stop()) << "the child's mount was detached";
    }
}

// The mount points are read afresh by every deletion call: a mount made in
// another namespace after one call has read them is refused by the next.
TEST(DeleteMounts, AMountMadeBetweenTwoCallsIsRefusedByTheSecond) {
    TempTree t;
    const std::string first = t.dir("r/first");
    const std::string later = t.dir("r/later");
    const std::string source = t.dir("src");
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace of its own";
    edtest::register_roots({t.path("r")});
    ASSERT_TRUE(deletes(first, 1, ""));  // this call read the mount points
    MountNsChild child;
    std::string why;
    if (!child.start([&] { return bind_mount(source, later); }, [&] { return edtest::is_mount_root(later); }, &why)) {
        GTEST_SKIP() << why;
    }
    EXPECT_TRUE(deletes(later, 0, edtest::messages::kMountPoint));
    EXPECT_TRUE(child.stop()) << "the child's mount was detached";
    EXPECT_TRUE(deletes(later, 1, "")) << "once the mount is gone, the directory is clutter again";
}

// Entries on a pseudo file system mounted inside a scanned root are refused
// with its type: a zero-byte file of proc and an empty directory of sysfs.
TEST(DeleteMounts, EntriesOnPseudoFileSystemsAreRefusedWithTheirType) {
    struct Case {
        const char *type;
        const char *entry;  // below the mount
        bool is_file;
    };
    const Case cases[] = {
        {"proc", "sys/kernel/ctrl-alt-del", true},
        {"sysfs", "kernel/software_nodes", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        TempTree t;
        const std::string mnt = t.dir("r/m");
        const std::string entry = mnt + "/" + c.entry;
        std::string why;
        int status = in_private_mounts(
            [&] {
                if (mount(c.type, mnt.c_str(), c.type, 0, nullptr) != 0) {
                    std::perror("mount of the pseudo file system");
                    return false;
                }
                struct stat st;
                if (lstat(entry.c_str(), &st) != 0) {
                    std::fprintf(stderr, "%s: not on this kernel\n", entry.c_str());
                    return false;
                }
                edtest::register_roots({t.root()});
                const std::string want = std::string("refused: pseudo file system (") + c.type + ")";
                return deletes(entry, 0, want, c.is_file ? edclean_delete_files : edclean_delete_dirs) &&
                       lexists(entry);
            },
            &why);
        if (status == kCannot) GTEST_SKIP() << why;
        EXPECT_EQ(status, 0);
    }
}

}  // namespace
