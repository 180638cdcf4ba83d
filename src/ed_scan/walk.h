// The walk engine behind both the scanner and the emptiness re-check.
//
// One iterative post-order walk whose state lives on the heap (the path
// buffer in the block walk_open_dir allocates, the levels and their read
// buffers grown as the walk goes deeper), so that depth is bounded by the
// path limit and never by the calling thread's stack. Every entry examined
// costs one statx relative to the directory being read, and
// subdirectories are opened relative to their parent with O_NOFOLLOW, so an
// entry swapped for a symbolic link is never followed out of the tree.
//
// The emptiness rule. A directory is empty when it can be read to its end
// and every entry in it other than "." and ".." is a directory that is empty
// by this same rule. Entry by entry, in the order the walk tests them, an
// entry makes its directory non-empty when:
//   1. its name is hidden (begins with '.') and hidden entries are not
//      included;
//   2. its name matches an exclusion name pattern;
//   3. its path would be kPathMax bytes or longer;
//   4. its path below the root matches an exclusion path pattern;
//   5. (collecting walks) its path is not well-formed UTF-8, so no document
//      could list it;
//   6. it cannot be described (statx fails);
//   7. it is a directory on another device and the walk keeps to one file
//      system, or it is a mount point: the root of a mount in this
//      namespace, a directory on another device than its parent (a mount, a
//      btrfs subvolume) or one a mount table the walk was given names. A
//      collecting walk still walks a mount point (reporting what is inside)
//      unless it lies on a pseudo file system, which is never entered; a
//      zero-byte file that is a mount point is never reported. The root of
//      a collecting walk is judged the same way, and one on a pseudo file
//      system is not walked at all;
//   8. it is a directory that cannot be opened, lies deeper than any path
//      can reach, or is not empty by this rule;
//   9. it is anything but a directory: a regular file of any size (zero-byte
//      ones included: they are reported, and still count as content), a
//      symbolic link (dangling ones included, when they are reported), a
//      device, a pipe or a socket. A cascading walk makes one exception: a
//      zero-byte regular file or a dangling link it has listed is not
//      content, so a directory holding only such entries and directories
//      empty in this sense is reported after them, and removing the links
//      and files and then the directories in order removes it all. A walk
//      with junk makes another, cascading or not: a junk file (a regular
//      file of a junk name and kind, ed_scan/junk.h) is not content, and
//      is reported, before its directory, only once that directory is
//      reported empty; a junk name examined only for being junk (hidden,
//      and hidden entries off) that is anything else is content.
// The scan reports what is empty by this rule; deletion reads it again on
// the opened directory, in check mode, just before each rmdir.
#ifndef EDCLEAN_ED_SCAN_WALK_H
#define EDCLEAN_ED_SCAN_WALK_H

#include <cstddef>
#include <cstdint>

#include "common/fd.h"
#include "common/mount_points.h"
#include "ed_scan/dedup_index.h"
#include "ed_scan/entry_rules.h"
#include "ed_scan/exclude.h"
#include "ed_scan/path_store.h"

namespace ed {

// The switches of the emptiness rule above, and the walk's mode. Those that
// decide what is examined and entered (rules 1 to 4 and 7: include_hidden,
// exclude, one_file_system, mounts) are the EntryRules every walk of the
// same roots shares (entry_rules.h).
struct WalkRules : EntryRules {
    bool include_zero_byte = true;
    // Check mode: answer only whether the tree is empty, stop at the first
    // entry that disqualifies, report and count nothing.
    bool stop_at_first = false;
    // The exception to rule 9 (collecting walks with include_zero_byte, or
    // with dangling_links).
    bool cascade = false;
    // Collecting walks: report the symbolic links whose target is missing
    // (ed_scan/dangling.h) but those never offered.
    bool dangling_links = false;
};

// Entries a walk reports with a note each: their paths, each once, and
// beside each path, in the same place of notes, its note (a dangling link's
// target text; a junk file's digest and size, see junk_note).
class NotedList {
public:
    NotedList(PathStore &paths, ArenaStore &notes) : paths_(paths), index_(paths), notes_(notes) {}

    // Call before each walk that adds to the list (see DedupIndex).
    void begin_walk() { index_.begin_walk(); }

    // Appends the entry at path[0 .. len) with its note (nlen bytes),
    // unless the list holds that path already. Returns whether it holds the
    // path now, with a note beside it.
    bool add(const char *path, size_t len, const char *note, size_t nlen);

private:
    PathStore &paths_;
    DedupIndex index_;
    ArenaStore &notes_;
};

// A junk file's note: its SHA-256 in hexadecimal, a space, its size in
// decimal.
constexpr size_t kJunkNoteMax = 64 + 1 + 20 + 1;

// Where a collecting walk puts what it finds. Any member may be NULL.
struct WalkSink {
    DedupIndex *empty_dirs = nullptr;
    DedupIndex *zero_files = nullptr;
    int *counter = nullptr;
    // Directories counted but not opened or not read to their end.
    DedupIndex *unreadable = nullptr;
    // Entries left out of the lists because their path does not fit or is
    // not well-formed UTF-8.
    int64_t *skipped = nullptr;
    // One count per pattern of the rules' exclusions, in their order: the
    // entries that pattern decided to leave out (see exclude.h).
    int64_t *excluded = nullptr;
    // A bounded walk: the directories it may still enter, lowered by one for
    // each it enters after its start (NULL: no bound). Once it is 0, a
    // subdirectory the walk would enter is not entered (nor counted) but
    // reported to deferred, and a directory that is empty but for deferred
    // subdirectories, or subdirectories undecided in this sense, is reported
    // to undecided instead of empty_dirs. A subdirectory whose path no
    // document can carry is not deferred: its parent is not empty anyway, and
    // nothing below it could be listed. Deferred and undecided directories
    // that cannot be stored make their parent not empty, so a host that
    // completes the picture from the two lists never finds a directory empty
    // that waits on one it was not told of.
    int64_t *budget = nullptr;
    DedupIndex *deferred = nullptr;
    DedupIndex *undecided = nullptr;
    // With WalkRules::dangling_links.
    NotedList *dangling = nullptr;
    // With EntryRules::junk: the junk files of the directories reported
    // empty, each reported before its directory.
    NotedList *junk = nullptr;
};

// Whether a bounded walk's budget (see WalkSink; NULL: no bound) lets it
// enter one more directory, which it then spends.
inline bool spend_budget(int64_t *budget) {
    if (!budget) return true;
    if (*budget <= 0) return false;
    --*budget;
    return true;
}

// What walk_open_dir says of a directory besides 1 (empty) and 0 (not
// empty): a bounded walk found it empty but for what it deferred.
constexpr int kUndecided = 2;

// A walk that starts below its root (a listed subtree) rather than at it:
// path patterns are matched below root (root_len bytes, a prefix of the
// walk's path) and one_file_system keeps to root_dev.
struct WalkBelow {
    size_t root_len;
    dev_t root_dev;
};

// Walks the directory open on dir, whose path, as reported and as child paths are joined to, is path.
// Returns 1 if the directory is empty by the rule above, 0 if not,
// kUndecided when a bounded walk left what decides it for later, and -1
// when it cannot be described or walked for want of memory (like a
// directory that cannot be opened). below: NULL for a walk from a root.
// Descendants that are empty are reported to sink in
// post-order; the directory itself is not (the caller decides how to name
// it). The root is not counted here. A collecting walk reports only paths
// that are well-formed UTF-8; an entry whose path is not is still walked and
// counted (rule 5). A level that cannot get memory is treated as one that
// cannot be opened (rule 8).
int walk_open_dir(Fd dir, const char *path, const WalkRules &rules, const WalkSink &sink,
                  const WalkBelow *below = nullptr);

// Opens path as named (a final symbolic link is followed), as a directory.
Fd open_dir_as_named(const char *path);

}  // namespace ed

#endif
