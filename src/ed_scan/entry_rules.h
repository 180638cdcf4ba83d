// Which entries a walk examines and which directories it enters: rules 1 to
// 4 and 7 of the emptiness rule (walk.h), in its order, as one predicate.
// The scan's walk asks it of every entry, and so does any host that walks
// the same roots beside the scan (the edclean program's cache-warming pool),
// so that the two can never disagree on what is read.
//
// Nothing here allocates, and every function may be called from several
// threads at once on the same rules: it reads them and the tables they
// point to, and changes nothing.
#ifndef EDCLEAN_ED_SCAN_ENTRY_RULES_H
#define EDCLEAN_ED_SCAN_ENTRY_RULES_H

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <cstddef>

#include "common/limits.h"
#include "ed_scan/exclude.h"
#include "ed_scan/junk.h"

namespace ed {

class MountPoints;

// The options of a walk that decide what it examines and enters.
struct EntryRules {
    bool include_hidden = false;  // rule 1 off
    // Rules 2 and 4: entries these exclude are decided by name (or by their
    // path below the walk's root), like hidden ones: never described,
    // reported, descended into or counted. May be NULL.
    const Exclusions *exclude = nullptr;
    // Rule 7: a directory on another device than the walk's root is not
    // descended into, counted or reported.
    bool one_file_system = false;
    // The mount points of every namespace the caller can see, and the types
    // of their devices (for pseudo file systems whose magic number another
    // shares). NULL: only this namespace's own marks are known.
    const MountPoints *mounts = nullptr;
    // Junk names (ed_scan/junk.h) are examined even when they are hidden
    // and hidden entries are not included.
    bool junk = false;
};

inline bool is_dot_or_dotdot(const char *n) { return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')); }

// A name beginning with '.', other than "." and "..".
inline bool is_hidden_name(const char *n) { return n[0] == '.' && !is_dot_or_dotdot(n); }

// What rules 1 to 4 decide about an entry, from its name and path alone.
enum class NameRule {
    examined,  // described next (rules 5 and on); a hidden junk name
               // examined with hidden entries off is junk or content

    dot,               // "." or "..": not an entry of the directory
    hidden,            // rule 1
    excluded_by_name,  // rule 2
    too_long,          // rule 3: its path would be kPathMax bytes or longer
    excluded_by_path,  // rule 4
    unjudged,          // its path below the root could not be had
};

struct NameVerdict {
    NameRule rule;
    long pattern;  // excluded_by_*: the place of the pattern that decided, else -1
};

// Rules 1 to 4, in order, for the entry `name` (nlen bytes, NUL-terminated)
// whose path, joined as the walk joins it, is path_len bytes long.
// rel_below_root(&len) returns the entry's path below the walk's root
// (NUL-terminated, its length in len), or NULL when it cannot be had; it is
// called only when the path fits and there are path patterns.
template <class RelBelowRoot>
NameVerdict judge_name(const EntryRules &rules, const char *name, size_t nlen, size_t path_len,
                       RelBelowRoot &&rel_below_root) {
    if (is_dot_or_dotdot(name)) return {NameRule::dot, -1};
    if (!rules.include_hidden && name[0] == '.' && !(rules.junk && junk_kind_of(name))) return {NameRule::hidden, -1};
    const Exclusions *ex = rules.exclude;
    if (ex && ex->has_name_patterns()) {
        long place = ex->name_excluded_by(name, nlen);
        if (place >= 0) return {NameRule::excluded_by_name, place};
    }
    if (path_len >= kPathMax) return {NameRule::too_long, -1};
    if (ex && ex->has_path_patterns()) {
        size_t len = 0;
        const char *rel = rel_below_root(&len);
        if (!rel) return {NameRule::unjudged, -1};
        long place = ex->path_excluded_by(rel, len);
        if (place >= 0) return {NameRule::excluded_by_path, place};
    }
    return {NameRule::examined, -1};
}

// How every walk describes an entry: never through a final symbolic link,
// never triggering an automount. false when it cannot be described (rule 6).
constexpr unsigned kEntryStatxMask = STATX_TYPE | STATX_SIZE | STATX_INO;
inline bool describe_entry(int dir_fd, const char *name, struct statx *stx) {
    return statx(dir_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kEntryStatxMask, stx) == 0;
}
inline dev_t device_of(const struct statx &stx) { return makedev(stx.stx_dev_major, stx.stx_dev_minor); }

// What rule 7 decides about a subdirectory.
enum class DirRule {
    entered,            // walked, and may be listed
    mount_point,        // walked (a collecting walk) but never listed
    mount_point_left,   // a mount point a checking walk does not enter
    other_file_system,  // one_file_system, and not on the root's device
    pseudo_fs,          // a mount point of a pseudo file system: never entered
};

inline bool enters(DirRule r) { return r == DirRule::entered || r == DirRule::mount_point; }

// Rule 7 for the subdirectory `name` of the directory open on dir_fd (on
// the device dir_dev), described as stx, in a walk whose root lies on
// root_dev. A mount point is the root of a mount here, or a directory on
// another device than its parent (a mount, a btrfs subvolume); only a
// collecting walk (collecting true) enters one, and never one on a pseudo
// file system.
DirRule judge_dir(const EntryRules &rules, int dir_fd, const char *name, dev_t dir_dev, dev_t root_dev,
                  const struct statx &stx, bool collecting);

// Whether a walk may read the root open on fd at all: not when it lies on a
// pseudo file system.
bool walks_root(int fd, const MountPoints *mounts);

}  // namespace ed

#endif
