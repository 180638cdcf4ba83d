// The one list of pseudo file systems: those whose files and directories
// are made by the kernel or a service, so that their sizes say nothing of
// their content and removing them is never cleaning up.
#ifndef EDCLEAN_COMMON_PSEUDO_FS_H
#define EDCLEAN_COMMON_PSEUDO_FS_H

#include <sys/types.h>

namespace ed {

class MountPoints;

// The type of the pseudo file system (a string that lives as long as the
// library), or nullptr when it is none, given the
// magic number statfs reports and the type a mount table names (nullptr
// when no table names the device). The table's type decides where the
// magic number is ambiguous: devtmpfs reports the magic number of tmpfs.
const char *pseudo_fs_type(unsigned long magic, const char *table_type);

// The type of the pseudo file system that the descriptor fd (O_PATH will
// do, so an autofs trigger need not be opened) lies on, or nullptr when it
// is none or the descriptor cannot be described. mounts, when given, names
// the device's type.
const char *pseudo_fs_of(int fd, const MountPoints *mounts);

// pseudo_fs_of for many descriptors on few devices: the kernel is asked
// again only when the device differs from the last one asked about. For
// the span of one call, whose mount table is read once too.
class PseudoFsByDevice {
public:
    // pseudo_fs_of(fd, mounts), fd lying on the device dev.
    const char *of(int fd, dev_t dev, const MountPoints *mounts);
    // True when the device of the last answer of `of` holds a local file
    // system whose rmdir removes only a directory with no entry at all
    // (ext2/3/4, XFS, Btrfs, F2FS, tmpfs): there the kernel's check alone
    // proves a directory empty. Elsewhere (FUSE, network file systems) the
    // server decides what rmdir does.
    bool rmdir_needs_no_entries() const { return known_ && local_; }

private:
    bool known_ = false;
    bool local_ = false;
    dev_t dev_ = 0;
    const char *type_ = nullptr;
};

// The text of Msg::PseudoFileSystem for a type these functions returned,
// written out ("refused: pseudo file system (proc)") in a string that lives
// as long as the library.
const char *pseudo_fs_refusal(const char *type);

}  // namespace ed

#endif
