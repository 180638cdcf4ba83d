// The mount-point table: mounts made in another process's private mount
// namespace are found by the directory that holds them and their name, as
// this process reaches that directory, whatever path the other namespace
// gives them; names with the characters the tables escape come back whole;
// device types come from the tables. Each case runs as root with a child in
// a namespace of its own, so this process never sees the mounts.
#include "common/mount_points.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/pseudo_fs.h"
#include "support/fixture.h"
#include "support/mount_ns.h"

namespace {

using edtest::MountNsChild;
using edtest::TempTree;

struct stat stat_of(const std::string &path) {
    struct stat st = {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

bool table_has(const ed::MountPoints &mp, const std::string &dir, const char *name) {
    struct stat st = stat_of(dir);
    return mp.contains(st.st_dev, st.st_ino, name);
}

// Names as a table must escape them (space, tab, newline, backslash) and a
// plain one, each a directory bind-mounted in the child, and a zero-byte
// file bind-mounted onto another.
TEST(MountPoints, MountsOfAnotherNamespaceAreFoundByDirectoryAndName) {
    TempTree t;
    const std::string root = t.dir("r");
    const std::string src = t.dir("src");
    const std::vector<std::string> names = {"m", "a b", "tab\there", "new\nline", "back\\slash"};
    for (const std::string &n : names) t.dir("r/" + n);
    t.file("r/f");
    t.file("r/unmounted");
    t.file("filesrc");
    MountNsChild child;
    std::string why;
    bool started = child.start(
        [&] {
            bool ok = edtest::bind_mount(t.path("filesrc"), root + "/f");
            for (const std::string &n : names) ok = ok && edtest::bind_mount(src, root + "/" + n);
            return ok;
        },
        [] { return true; }, &why);
    if (!started) GTEST_SKIP() << why;

    ed::MountPoints mp;
    ASSERT_EQ(mp.load(), ed::Msg::None);
    for (const std::string &n : names) {
        EXPECT_TRUE(table_has(mp, root, n.c_str())) << n;
        EXPECT_TRUE(mp.may_be_named(n.c_str())) << "the test of the name alone missed " << n;
    }
    EXPECT_TRUE(table_has(mp, root, "f"));
    EXPECT_FALSE(table_has(mp, root, "unmounted"));
    EXPECT_FALSE(table_has(mp, src, "m")) << "the same name in another directory";
    // The directories that hold mount points, asked without a name.
    EXPECT_TRUE(mp.holds_points(stat_of(root).st_dev, stat_of(root).st_ino));
    EXPECT_FALSE(mp.holds_points(stat_of(src).st_dev, stat_of(src).st_ino));
    EXPECT_FALSE(mp.holds_points(stat_of(t.root()).st_dev, stat_of(t.root()).st_ino));
    EXPECT_FALSE(edtest::is_mount_root(root + "/m")) << "the child's mounts leaked into this namespace";
    EXPECT_TRUE(child.stop());

    // Read again once the child has gone: nothing of it is left.
    ASSERT_EQ(mp.load(), ed::Msg::None);
    EXPECT_FALSE(table_has(mp, root, "m"));
    EXPECT_FALSE(mp.holds_points(stat_of(root).st_dev, stat_of(root).st_ino));
}

// A child that moved its root (pivot_root) into a directory of this
// process's tree names its /proc mount "/proc": it is found as the entry
// "proc" of that directory, reached through the child's root.
TEST(MountPoints, APivotedRootsProcIsFoundUnderTheNewRootsDirectory) {
    TempTree t;
    const std::string newroot = t.dir("jail");
    t.dir("jail/proc");
    MountNsChild child;
    std::string why;
    bool started = child.start(
        [&] {
            if (!edtest::bind_mount(newroot, newroot) || chdir(newroot.c_str()) != 0 ||
                syscall(SYS_pivot_root, ".", ".") != 0 || umount2(".", MNT_DETACH) != 0 || chdir("/") != 0 ||
                mount("proc", "/proc", "proc", 0, nullptr) != 0) {
                std::perror("pivot_root with /proc");
                return false;
            }
            return true;
        },
        [] { return access("/proc/self/mountinfo", R_OK) == 0; }, &why);
    if (!started) GTEST_SKIP() << why;

    ed::MountPoints mp;
    ASSERT_EQ(mp.load(), ed::Msg::None);
    EXPECT_TRUE(table_has(mp, newroot, "proc"));
    EXPECT_TRUE(child.stop()) << "the child's /proc is no longer there";
}

// Device types as the tables give them: a tmpfs mounted in the child, and
// devtmpfs, which statfs cannot tell from tmpfs, where /dev is one.
TEST(MountPoints, DeviceTypesComeFromTheTables) {
    TempTree t;
    const std::string where = t.dir("r/tmp");
    MountNsChild child;
    std::string why;
    bool started = child.start([&] { return mount("tmpfs", where.c_str(), "tmpfs", 0, "size=64k") == 0; },
                               [] { return true; }, &why);
    if (!started) GTEST_SKIP() << why;

    ed::MountPoints mp;
    ASSERT_EQ(mp.load(), ed::Msg::None);
    struct stat st = stat_of("/proc/" + std::to_string(child.pid()) + "/root" + where);
    ASSERT_NE(mp.fs_type(st.st_dev), nullptr);
    EXPECT_STREQ(mp.fs_type(st.st_dev), "tmpfs");
    EXPECT_EQ(ed::pseudo_fs_type(0x01021994, mp.fs_type(st.st_dev)), nullptr) << "tmpfs holds data";
    struct stat dev = stat_of("/dev");
    const char *dev_type = mp.fs_type(dev.st_dev);
    if (dev_type && std::string(dev_type) == "devtmpfs") {
        EXPECT_STREQ(ed::pseudo_fs_type(0x01021994, dev_type), "devtmpfs");
    }
    EXPECT_TRUE(child.stop());
}

// The table's type decides where it names a pseudo file system; the magic
// number alone decides where no table names the device.
TEST(MountPoints, PseudoFileSystemsAreKnownByTypeOrMagic) {
    struct Case {
        unsigned long magic;
        const char *table_type;
        const char *want;  // nullptr: not pseudo
    };
    const Case cases[] = {
        {0x9fa0, "proc", "proc"},
        {0x9fa0, nullptr, "proc"},
        {0x01021994, "devtmpfs", "devtmpfs"},
        {0x01021994, "tmpfs", nullptr},
        {0x01021994, nullptr, nullptr},
        {0x27e0eb, "cpuset", "cpuset"},
        {0x63677270, nullptr, "cgroup2"},
        {0xEF53, "ext4", nullptr},
        {0x0187, nullptr, "autofs"},
        {0x65735546, "fuse.sshfs", nullptr},
    };
    for (const Case &c : cases) {
        const char *got = ed::pseudo_fs_type(c.magic, c.table_type);
        if (c.want) {
            EXPECT_STREQ(got, c.want) << std::hex << c.magic;
        } else {
            EXPECT_EQ(got, nullptr) << std::hex << c.magic << " " << got;
        }
    }
}

}  // namespace
