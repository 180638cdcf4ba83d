// The parts of a system that belong to its installed software, and the
// home directories of its users: places the program never cleans as a
// whole, whoever runs it.
#ifndef EDCLEAN_PROTECT_SYSTEM_AREAS_H
#define EDCLEAN_PROTECT_SYSTEM_AREAS_H

#include <sys/types.h>

#include <map>
#include <string>

#include "protect/paths.h"

namespace edp {

// The account database's home directories, canonical, each uid looked up
// once: what one run of the policy has read of it.
class Accounts {
public:
    // "" when the uid has no entry or its home does not resolve.
    const std::string &home_of(uid_t uid);

    // True when dir is the home of an account the database lists
    // (getpwent, read once: the local accounts, and those of a directory
    // service that lists its own).
    bool is_listed_home(const std::string &dir);

private:
    std::map<uid_t, std::string> homes_;
    bool listed_read_ = false;
    std::vector<std::string> listed_;  // sorted
};

// Why a canonical DIR may not be scanned: a system directory itself ("it is
// a system directory": "/", /bin, /boot, /dev, /etc, /lib*, /proc, /run,
// /sbin, /sys, /usr, /var), else system_area_refusal's reason; "" when it
// may.
std::string dir_refusal(const std::string &dir);

// Why a canonical DIR may not be scanned because it lies in a system area
// ("it lies in /usr, which installed software owns"), or "" when it may.
// The areas are /usr, /etc, /var (except /var/tmp), /opt and /boot, at any
// depth, of this system and of any system tree (is_system_tree) at its top
// (a container's root file system, a copy of a server); such a tree's top
// is refused as "/" is.
std::string system_area_refusal(const std::string &dir);

// What at a tree's top, beside the directory etc, makes it a system's root
// file system or a copy of a server's /etc and /var: the directory usr, or
// one of these (a file or a link: on Debian etc/os-release is a link that
// dangles in a copy without usr/).
constexpr const char *kSystemMarks[] = {"etc/passwd", "etc/fstab", "etc/os-release"};

// True when dir, other than "/", holds etc/ and usr/ or one of the marks.
bool is_system_tree(const std::string &dir);

// True when rel, a path relative to a system tree's top ("" for the top
// itself), is that system's: anything but what lies inside its var/tmp and
// inside its home directories (home/NAME/...), which are its users'. So a
// system tree is left whole, the directories its mounts need included.
bool in_system_tree_area(const std::string &rel);

// The canonical home directories the home rule covers for these canonical
// DIRs: $HOME's, SUDO_USER's under sudo, and each DIR's owner's as the
// user database gives it. Each once, in that order.
Paths home_dirs(const Paths &dirs, Accounts *accounts);

// The folders each home's ~/.config/user-dirs.dirs names (XDG_*_DIR,
// "$HOME/..." or absolute), canonical where they exist, sorted; a name that
// is the home itself (a folder turned off) is left out.
Paths user_dirs(const Paths &homes);

// True when dir is the home directory of its owner in the user database.
bool is_owners_home(const std::string &dir, Accounts *accounts);

}  // namespace edp

#endif
