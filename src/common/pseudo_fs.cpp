#include "common/pseudo_fs.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstring>

#include "common/mount_points.h"

namespace ed {

namespace {

struct PseudoFs {
    const char *type;     // as a mount table names it
    unsigned long magic;  // as statfs reports it; 0 where it is another's
};

// Every pseudo file system of the library. A type whose magic number is
// shared with a file system that holds data (devtmpfs with tmpfs) is
// recognised by its name in the mount table only.
constexpr PseudoFs kPseudo[] = {
    {"proc", 0x9fa0},
    {"sysfs", 0x62656572},
    {"cgroup", 0x27e0eb},
    {"cgroup2", 0x63677270},
    {"cpuset", 0},  // cgroup's magic number
    {"devpts", 0x1cd1},
    {"devtmpfs", 0},  // tmpfs's magic number
    {"debugfs", 0x64626720},
    {"tracefs", 0x74726163},
    {"securityfs", 0x73636673},
    {"configfs", 0x62656570},
    {"bpf", 0xcafe4a11},
    {"pstore", 0x6165676c},
    {"efivarfs", 0xde5e81e4},
    {"fusectl", 0x65735543},
    {"mqueue", 0x19800202},
    {"binfmt_misc", 0x42494e4d},
    {"autofs", 0x0187},
    {"nsfs", 0x6e736673},
    {"selinuxfs", 0xf97cff8c},
    {"smackfs", 0x43415d53},
    {"rpc_pipefs", 0x67596969},
    {"nfsd", 0x6e667364},
    {"binder", 0x6c6f6f70},
    {"resctrl", 0x07655821},
    {"xenfs", 0xabba1974},
};

const char *by_name(const char *type) {
    if (!type) return nullptr;
    for (const PseudoFs &p : kPseudo) {
        if (std::strcmp(p.type, type) == 0) return p.type;
    }
    return nullptr;
}

const char *by_magic(unsigned long magic) {
    for (const PseudoFs &p : kPseudo) {
        if (p.magic != 0 && p.magic == magic) return p.type;
    }
    return nullptr;
}

}  // namespace

const char *pseudo_fs_type(unsigned long magic, const char *table_type) {
    const char *named = by_name(table_type);
    return named ? named : by_magic(magic);
}

const char *pseudo_fs_of(int fd, const MountPoints *mounts) {
    struct statfs sfs;
    struct stat st;
    if (fstatfs(fd, &sfs) != 0 || fstat(fd, &st) != 0) return nullptr;
    return pseudo_fs_type(static_cast<unsigned long>(sfs.f_type), mounts ? mounts->fs_type(st.st_dev) : nullptr);
}

}  // namespace ed
