#include "journal/restore_attrs.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>

#include <cerrno>

namespace cli {

namespace {

// The flags a user sets with chattr; the others are the file system's own
// state and cannot be set back by hand.
constexpr unsigned kSettableFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_IMMUTABLE_FL |
                                    FS_APPEND_FL | FS_NODUMP_FL | FS_NOATIME_FL | FS_NOCOMP_FL | FS_JOURNAL_DATA_FL |
                                    FS_NOTAIL_FL | FS_DIRSYNC_FL | FS_TOPDIR_FL | FS_NOCOW_FL | FS_PROJINHERIT_FL;

}  // namespace

bool drop_unrecorded_acls(int fd, const JournalEntry &e) {
    if (!e.dev_ino) return true;
    for (const char *acl : {kAclAccess, kAclDefault}) {
        if (!kept_attribute(acl, e.kind) || e.xattrs.count(acl)) continue;
        if (fremovexattr(fd, acl) != 0 && errno != ENODATA && errno != ENOTSUP) return false;
    }
    return true;
}

bool set_recorded_acls(int fd, const JournalEntry &e) {
    bool ok = true;
    for (const char *acl : {kAclAccess, kAclDefault}) {
        auto it = e.xattrs.find(acl);
        if (it == e.xattrs.end() || !kept_attribute(acl, e.kind)) continue;
        if (fsetxattr(fd, acl, it->second.data(), it->second.size(), 0) != 0) ok = false;
    }
    return ok;
}

bool set_recorded_flags(int fd, const JournalEntry &e) {
    if (!e.dev_ino && e.flags == 0) return true;
    int now = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &now) != 0) return (e.flags & kSettableFlags) == 0;
    unsigned current = static_cast<unsigned>(now);
    int want = static_cast<int>((current & ~kSettableFlags) | (e.flags & kSettableFlags));
    return want == now || ioctl(fd, FS_IOC_SETFLAGS, &want) == 0;
}

}  // namespace cli
