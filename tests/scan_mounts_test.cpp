// What a scan lists where mounts are: a mount point (of this namespace or
// another, a bind mount within one file system, a btrfs subvolume) is walked
// but never listed and keeps its parent from counting as empty; a pseudo
// file system is refused as a root and never entered inside one. The mounts
// are made as root in private mount namespaces (a forked child scanning, or
// a service-like child holding them while this process scans), so none is
// ever seen outside the test; every case skips with its reason otherwise.
#include <gtest/gtest.h>
#include <mntent.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "edclean.h"
#include "edclean_module.h"
#include "support/fixture.h"
#include "support/mount_ns.h"

namespace {

using edtest::kCannot;
using edtest::Paths;
using edtest::scan_of;
using edtest::TempTree;

Paths under(const std::string &root, const Paths &rel) {
    Paths out;
    for (const std::string &p : rel) out.push_back(p.empty() ? root : root + "/" + p);
    return edtest::sorted(out);
}

// A scan of root with opts lists exactly these paths (relative to root, in
// any order) and counts `scanned` directories; reported on stderr otherwise.
bool lists(const std::string &root, const std::string &opts, const Paths &dirs, const Paths &files, long scanned) {
    const std::string got = scan_of({root}, opts);
    edtest::ScanDoc d = edtest::parse_doc(got);
    bool ok = edtest::sorted(d.empty_dirs) == under(root, dirs) && edtest::sorted(d.zero_files) == under(root, files) &&
              d.scanned_dirs == scanned;
    if (!ok) std::fprintf(stderr, "%s with %s gave %s\n", root.c_str(), opts.c_str(), got.c_str());
    return ok;
}

bool run(const std::string &command) {
    if (std::system(command.c_str()) == 0) return true;
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    return false;
}

bool make_dir(const std::string &p) { return mkdir(p.c_str(), 0755) == 0; }
bool make_file(const std::string &p) {
    FILE *f = std::fopen(p.c_str(), "w");
    return f && std::fclose(f) == 0;
}

struct MountCase {
    const char *what;
    // Makes the mount below r (r/plain/e is there already); false when it
    // cannot, with the reason on stderr.
    std::function<bool(const std::string &r)> mount;
    Paths empty_dirs;  // listed, relative to r, with and without cascade
    Paths zero_files;
    long scanned;
};

const MountCase kMountCases[] = {
    {"a tmpfs mount point",
     [](const std::string &r) {
         return make_dir(r + "/m") && mount("tmpfs", (r + "/m").c_str(), "tmpfs", 0, "size=1m") == 0 &&
                make_dir(r + "/m/inner") && make_file(r + "/m/z");
     },
     {"plain/e", "plain", "m/inner"},
     {"m/z"},
     5},
    {"a bind mount within one file system",
     [](const std::string &r) {
         return make_dir(r + "/src") && make_dir(r + "/src/e2") && make_dir(r + "/b") &&
                edtest::bind_mount(r + "/src", r + "/b");
     },
     {"plain/e", "plain", "src/e2", "src", "b/e2"},
     {},
     7},
    {"a bind-mounted zero-byte file",
     [](const std::string &r) {
         return make_file(r + "/f") && make_file(r + "/target") && edtest::bind_mount(r + "/f", r + "/target");
     },
     {"plain/e", "plain"},
     {"f"},
     3},
    {"a sysfs mount",
     [](const std::string &r) {
         return make_dir(r + "/s") && mount("sysfs", (r + "/s").c_str(), "sysfs", 0, nullptr) == 0;
     },
     {"plain/e", "plain"},
     {},
     3},
    {"a proc mount",
     [](const std::string &r) {
         return make_dir(r + "/p") && mount("proc", (r + "/p").c_str(), "proc", 0, nullptr) == 0;
     },
     {"plain/e", "plain"},
     {},
     3},
    // Reports the magic number of tmpfs: told apart by the mount table.
    {"a devtmpfs mount",
     [](const std::string &r) {
         return make_dir(r + "/d") && mount("devtmpfs", (r + "/d").c_str(), "devtmpfs", 0, nullptr) == 0;
     },
     {"plain/e", "plain"},
     {},
     3},
};

TEST(ScanMounts, MountPointsAreWalkedButNeverListedAndPseudoFileSystemsAreLeftAlone) {
    for (const MountCase &c : kMountCases) {
        SCOPED_TRACE(c.what);
        TempTree t;
        const std::string r = t.dir("r");
        t.dir("r/plain/e");
        std::string why;
        int status = edtest::in_private_mounts(
            [&] {
                if (!c.mount(r)) {
                    std::perror(c.what);
                    return false;
                }
                return lists(r, "{}", c.empty_dirs, c.zero_files, c.scanned) &&
                       lists(r, "{\"cascade\":true}", c.empty_dirs, c.zero_files, c.scanned);
            },
            &why);
        if (status == kCannot) GTEST_SKIP() << why;
        EXPECT_EQ(status, 0) << "see the child's report above";
    }
}

// A root that is a mount point is not listed either, and the module layer's
// walk keeps the same rule.
TEST(ScanMounts, ARootThatIsAMountPointIsNotListed) {
    TempTree t;
    const std::string m = t.dir("m");
    std::string why;
    int status = edtest::in_private_mounts(
        [&] {
            if (mount("tmpfs", m.c_str(), "tmpfs", 0, "size=1m") != 0 || !make_dir(m + "/e")) return false;
            ed_strlist dirs, files;
            ed_strlist_init(&dirs);
            ed_strlist_init(&files);
            ed_scan_opts opts{0, 1};
            bool ok = ed_scan_tree(m.c_str(), &opts, &dirs, &files, nullptr) == 0 &&
                      edtest::items(dirs) == Paths{m + "/e"} && lists(m, "{}", {"e"}, {}, 2);
            ed_strlist_free(&dirs);
            ed_strlist_free(&files);
            return ok;
        },
        &why);
    if (status == kCannot) GTEST_SKIP() << why;
    EXPECT_EQ(status, 0) << "see the child's report above";
}

// An empty btrfs subvolume lies on another device than its parent without
// being a mount point: it is walked, never listed, and keeps its parent.
TEST(ScanMounts, AnEmptyBtrfsSubvolumeIsNeverListed) {
    if (std::system("command -v mkfs.btrfs >/dev/null 2>&1 && command -v btrfs >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "mkfs.btrfs and btrfs are not installed";
    }
    TempTree t;
    const std::string r = t.dir("r"), vol = t.dir("r/vol"), image = t.path("btrfs.img");
    t.dir("r/plain/e");
    enum { kNoLoop = 40 };
    std::string why;
    int status = edtest::in_private_mounts(
        [&] {
            if (!run("truncate -s 160M '" + image + "' && mkfs.btrfs -q '" + image + "' >/dev/null 2>&1")) return false;
            // The loop device goes with the mount, and the mount with the namespace.
            if (std::system(("mount -o loop '" + image + "' '" + vol + "' 2>/dev/null").c_str()) != 0) _exit(kNoLoop);
            bool made = run("btrfs -q subvolume create '" + vol + "/sub' >/dev/null") && make_dir(vol + "/sub/inner") &&
                        run("btrfs -q subvolume create '" + vol + "/bare' >/dev/null") && make_dir(vol + "/plain2");
            bool ok = made && lists(r, "{}", {"plain/e", "plain", "vol/sub/inner", "vol/plain2"}, {}, 8);
            umount(vol.c_str());
            return ok;
        },
        &why);
    if (status == kCannot) GTEST_SKIP() << why;
    if (status == kNoLoop) GTEST_SKIP() << "no loop device for a btrfs image here";
    EXPECT_EQ(status, 0) << "see the child's report above";
}

// A service in a mount namespace of its own holds a bind mount onto an
// empty directory and one onto a zero-byte file inside the root. From here
// both look like clutter, yet removing either would detach the service's
// mount: neither is listed, nor the directories holding them, and the
// service's mounts are all still in place afterwards.
TEST(ScanMounts, MountPointsOfAnotherNamespaceAreNeverListed) {
    TempTree t;
    const std::string r = t.dir("r"), data = t.dir("data"), target = t.dir("r/svc/target");
    const std::string zf = t.file("data/zf"), zt = t.file("r/svc/zt");
    t.dir("r/plain/e");
    auto mounted = [&] { return edtest::is_mount_root(target) && edtest::is_mount_root(zt); };
    edtest::MountNsChild service;
    std::string why;
    if (!service.start([&] { return edtest::bind_mount(data, target) && edtest::bind_mount(zf, zt); }, mounted, &why)) {
        GTEST_SKIP() << why;
    }
    ASSERT_FALSE(edtest::is_mount_root(target)) << "the service's mount is visible here";
    EXPECT_TRUE(lists(r, "{}", {"plain/e", "plain"}, {}, 5));
    EXPECT_TRUE(lists(r, "{\"cascade\":true}", {"plain/e", "plain"}, {}, 5));
    EXPECT_TRUE(lists(target, "{}", {}, {}, 1)) << "a root that is a mount point elsewhere";
    EXPECT_TRUE(service.stop()) << "the service lost a mount";
    // With the service gone, the same tree is clutter again.
    EXPECT_TRUE(lists(r, "{\"cascade\":true}", {"plain/e", "plain", "svc/target", "svc", ""}, {"svc/zt"}, 5));
}

// The type the mount table gives the mount at dir, or "" when none is there.
std::string mount_type_at(const char *dir) {
    std::string type;
    if (FILE *f = setmntent("/proc/self/mounts", "r")) {
        while (struct mntent *m = getmntent(f)) {
            if (std::string(m->mnt_dir) == dir) type = m->mnt_type;  // the last mount there is on top
        }
        endmntent(f);
    }
    return type;
}

TEST(ScanPseudoRoots, ARootOnAPseudoFileSystemIsRefusedWithItsType) {
    struct Case {
        const char *root;
        const char *want;  // "" where the mount table decides
    };
    const Case cases[] = {
        {"/proc/sys", "refused: pseudo file system (proc)"},
        {"/proc/sys/", "refused: pseudo file system (proc)"},
        {"/sys/fs", "refused: pseudo file system (sysfs)"},
        // The earlier checks come first.
        {"/proc/sys/kernel/ostype", "not a directory: /proc/sys/kernel/ostype"},
        {"/proc/self", "refused: symlink root"},
    };
    for (const Case &c : cases) {
        struct stat st;
        if (lstat(c.root, &st) != 0) {
            std::printf("[ skipped  ] %s: not on this system\n", c.root);
            continue;
        }
        EXPECT_EQ(scan_of({c.root}), std::string("NULL: ") + c.want);
    }
    TempTree t;
    ed_clear_roots();
    EXPECT_EQ(scan_of({t.root(), "/proc/sys"}), "NULL: refused: pseudo file system (proc)");
    EXPECT_EQ(ed_is_under_scanned_root(t.root().c_str()), 0) << "a refused request registered a root";
}

// /sys/fs/cgroup is the cgroup2 file system itself, or (on hybrid layouts) a
// tmpfs holding one cgroup mount per controller; /dev is devtmpfs, whose
// magic number is tmpfs's, or a plain tmpfs in some containers.
TEST(ScanPseudoRoots, CgroupAndDeviceTreesAreRefusedOrLeftAlone) {
    for (const char *root : {"/sys/fs/cgroup", "/dev"}) {
        const std::string type = mount_type_at(root);
        if (type == "cgroup2" || type == "cgroup" || type == "devtmpfs") {
            EXPECT_EQ(scan_of({root}), "NULL: refused: pseudo file system (" + type + ")") << root;
            continue;
        }
        struct statfs sfs;
        if (type.empty() || statfs(root, &sfs) != 0) {
            std::printf("[ skipped  ] %s: no mount there\n", root);
            continue;
        }
        // A tmpfs: walked, but no cgroup is entered and no mount point listed.
        std::printf("[ note     ] %s is a %s here: scanned, not refused\n", root, type.c_str());
        edtest::ScanDoc d = edtest::parse_doc(scan_of({root}));
        for (const std::string &p : d.empty_dirs) EXPECT_FALSE(edtest::is_mount_root(p)) << p;
        for (const std::string &p : d.zero_files) {
            struct statfs fs;
            ASSERT_EQ(statfs(p.c_str(), &fs), 0) << p;
            EXPECT_EQ(static_cast<unsigned long>(fs.f_type), static_cast<unsigned long>(sfs.f_type)) << p;
        }
        if (std::string(root) == "/sys/fs/cgroup") {
            EXPECT_EQ(d.empty_dirs, Paths{}) << "a controller's mount point";
        }
    }
}

}  // namespace
