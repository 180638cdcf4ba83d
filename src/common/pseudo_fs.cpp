#include "common/pseudo_fs.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/messages.h"
#include "common/mount_points.h"

namespace ed {

namespace {

struct PseudoFs {
    const char *type;     // as a mount table names it
    unsigned long magic;  // as statfs reports it; 0 where it is another's
    const char *refusal;  // the text of Msg::PseudoFileSystem for it
};

// One row: the refusal's text is spelled out here, so that it is a string
// that lives as long as the library, and checked below against the message.
#define ED_PSEUDO(type, magic) \
    { type, magic, "refused: pseudo file system (" type ")" }

// Every pseudo file system of the library. A type whose magic number is
// shared with a file system that holds data (devtmpfs with tmpfs) is
// recognised by its name in the mount table only.
constexpr PseudoFs kPseudo[] = {
    ED_PSEUDO("proc", 0x9fa0),
    ED_PSEUDO("sysfs", 0x62656572),
    ED_PSEUDO("cgroup", 0x27e0eb),
    ED_PSEUDO("cgroup2", 0x63677270),
    ED_PSEUDO("cpuset", 0),  // cgroup's magic number
    ED_PSEUDO("devpts", 0x1cd1),
    ED_PSEUDO("devtmpfs", 0),  // tmpfs's magic number
    ED_PSEUDO("debugfs", 0x64626720),
    ED_PSEUDO("tracefs", 0x74726163),
    ED_PSEUDO("securityfs", 0x73636673),
    ED_PSEUDO("configfs", 0x62656570),
    ED_PSEUDO("bpf", 0xcafe4a11),
    ED_PSEUDO("pstore", 0x6165676c),
    ED_PSEUDO("efivarfs", 0xde5e81e4),
    ED_PSEUDO("fusectl", 0x65735543),
    ED_PSEUDO("mqueue", 0x19800202),
    ED_PSEUDO("binfmt_misc", 0x42494e4d),
    ED_PSEUDO("autofs", 0x0187),
    ED_PSEUDO("nsfs", 0x6e736673),
    ED_PSEUDO("selinuxfs", 0xf97cff8c),
    ED_PSEUDO("smackfs", 0x43415d53),
    ED_PSEUDO("rpc_pipefs", 0x67596969),
    ED_PSEUDO("nfsd", 0x6e667364),
    ED_PSEUDO("binder", 0x6c6f6f70),
    ED_PSEUDO("resctrl", 0x07655821),
    ED_PSEUDO("xenfs", 0xabba1974),
};

#undef ED_PSEUDO

// text is fmt with its "%s" replaced by arg.
constexpr bool formats_as(const char *fmt, const char *arg, const char *text) {
    for (; *fmt; fmt++) {
        if (fmt[0] == '%' && fmt[1] == 's') {
            for (const char *a = arg; *a; a++) {
                if (*text++ != *a) return false;
            }
            fmt++;
        } else if (*text++ != *fmt) {
            return false;
        }
    }
    return *text == '\0';
}

constexpr size_t length(const char *s) {
    size_t n = 0;
    while (s[n]) n++;
    return n;
}

// Every refusal is the message's text for its type, and no longer than the
// longest message: a document sized for the longest message (the results
// of edclean_remove) has room for it.
constexpr bool refusals_agree() {
    size_t longest = 0;
    for (const MsgText &m : kMessages) longest = length(m.text) > longest ? length(m.text) : longest;
    for (const PseudoFs &p : kPseudo) {
        if (!formats_as(message_text(Msg::PseudoFileSystem), p.type, p.refusal) || length(p.refusal) > longest) {
            return false;
        }
    }
    return true;
}
static_assert(refusals_agree(), "each pseudo file system's refusal must be the message's text, and fit");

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

const char *pseudo_fs_refusal(const char *type) {
    for (const PseudoFs &p : kPseudo) {
        if (p.type == type) return p.refusal;
    }
    return message_text(Msg::PseudoFileSystem);
}

const char *pseudo_fs_type(unsigned long magic, const char *table_type) {
    const char *named = by_name(table_type);
    return named ? named : by_magic(magic);
}

namespace {

// The type for fd on the device dev, and whether it is one of the local
// file systems of rmdir_needs_no_entries; false when fstatfs fails.
bool type_on(int fd, dev_t dev, const MountPoints *mounts, const char **type, bool *local = nullptr) {
    struct statfs sfs;
    if (fstatfs(fd, &sfs) != 0) return false;
    const auto magic = static_cast<unsigned long>(sfs.f_type);
    *type = pseudo_fs_type(magic, mounts ? mounts->fs_type(dev) : nullptr);
    if (local) {
        constexpr unsigned long kLocal[] = {0xEF53, 0x58465342, 0x9123683E, 0xF2F52010, 0x01021994};
        *local = !*type && std::find(std::begin(kLocal), std::end(kLocal), magic) != std::end(kLocal);
    }
    return true;
}

}  // namespace

const char *pseudo_fs_of(int fd, const MountPoints *mounts) {
    struct stat st;
    const char *type = nullptr;
    if (fstat(fd, &st) != 0 || !type_on(fd, st.st_dev, mounts, &type)) return nullptr;
    return type;
}

const char *PseudoFsByDevice::of(int fd, dev_t dev, const MountPoints *mounts) {
    if (known_ && dev == dev_) return type_;
    const char *type = nullptr;
    known_ = false;
    if (!type_on(fd, dev, mounts, &type, &local_)) return nullptr;
    known_ = true;
    dev_ = dev;
    type_ = type;
    return type;
}

}  // namespace ed
