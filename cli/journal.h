// The journal of a clean: before each removal, a record of what is about to
// go, written to a file of its own for the run, so that `edclean restore`
// can put it all back.
//
// A journal is JSON Lines, one object per line:
//   {"journal":"edclean","version":"1.0.0","started_ns":N,"roots":[...]}
//       first: the run (start time in nanoseconds since the epoch, the
//       canonical roots, the program's version);
//   {"n":1,"kind":"dir"|"file","path":"/abs/path","mode":"0755","uid":U,
//    "gid":G,"atime_ns":A,"mtime_ns":M,"xattrs":{"user.x":"BASE64",...},
//    "parent_atime_ns":PA,"parent_mtime_ns":PM}
//       an entry, written before its removal is attempted ("mode" holds the
//       permission bits in octal, xattr values are base64 with padding, the
//       parent's times are those just before this removal);
//   {"n":1,"outcome":"removed"|"kept","parent_mtime_ns":PM}
//       what the removal did, written after it, with the parent's
//       modification time the removal left (when it could be read).
// Removing an entry changes its parent's modification time, so a directory's
// own record, taken after its contents went, may not hold its original
// times: the parent times of the first entry removed from it do.
// An entry without an outcome was in hand when the run stopped.
#ifndef EDCLEAN_CLI_JOURNAL_H
#define EDCLEAN_CLI_JOURNAL_H

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/fd.h"
#include "removal.h"

namespace cli {

// What the journal knows about one entry.
struct Entry {
    long long n = 0;  // 1, 2, ... in the order of the run
    Kind kind = Kind::dir;
    std::string path;  // canonical, absolute
    unsigned mode = 0;  // permission bits, setuid/setgid/sticky included
    unsigned uid = 0;
    unsigned gid = 0;
    int64_t atime_ns = 0;
    int64_t mtime_ns = 0;
    // name -> value bytes: the user.* attributes, and the POSIX ACLs
    // (system.posix_acl_access, a directory's system.posix_acl_default).
    std::map<std::string, std::string> xattrs;
    // Its device and inode number at the record. A record without them was
    // written before the journal held them, and before it held ACLs and
    // flags: it says nothing of those either.
    std::optional<std::pair<uint64_t, uint64_t>> dev_ino;
    unsigned flags = 0;  // FS_IOC_GETFLAGS at the record; 0 when not recorded
    // The parent directory's times just before this removal, when readable.
    std::optional<std::pair<int64_t, int64_t>> parent_times;  // atime, mtime
};

// The names of the POSIX ACLs among an entry's extended attributes.
inline constexpr const char kAclAccess[] = "system.posix_acl_access";
inline constexpr const char kAclDefault[] = "system.posix_acl_default";

// A time as the journal holds it: nanoseconds since the epoch.
int64_t nanoseconds(const struct timespec &t);

// Takes the record of the entry at path as it is now: lstat, and the user.*
// extended attributes. nullopt with the reason, in words for the person
// running the clean, when it cannot (gone, not the expected kind,
// attributes unreadable).
std::optional<Entry> capture(Kind kind, const std::string &path, std::string *error);

// The directory journals live in: $XDG_STATE_HOME/edclean when that is set to
// an absolute path, else $HOME/.local/state/edclean. nullopt when neither
// can be used.
std::optional<std::string> journal_dir(std::string *error);

// The journal of one run, written with one write(2) per record so that a
// record is in the file before its entry is touched. A run makes it only
// once it is about to remove something.
class Journal {
public:
    // Creates a new journal in dir (made 0700 where missing) for a run over
    // the given canonical roots, and writes its header. nullptr with the
    // reason when it cannot.
    static std::unique_ptr<Journal> start(const std::string &dir, const std::vector<std::string> &roots,
                                          std::string *error);

    const std::string &path() const { return path_; }

    // True once a write failed: nothing more may be removed. failure()
    // then says what failed.
    bool broken() const { return broken_; }
    const std::string &failure() const { return failure_; }

    // Records the entry at path before its removal and returns its number.
    // nullopt with the reason (in words) when the record could not be taken
    // or written: the entry must then not be removed.
    std::optional<long long> record(Kind kind, const std::string &path, std::string *error);

    // Records the outcome of the removal of the entry recorded last.
    // false when it could not be written.
    bool outcome(bool removed);

    // Forces what was written to the disk (at the end of each round and
    // when the run is interrupted). false when that failed.
    bool flush();

private:
    Journal(ed::Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    // Writes a line; on failure the journal is broken and false returned.
    bool append(const std::string &line);
    bool broke(const std::string &what);

    ed::Fd fd_;
    std::string path_;
    long long next_ = 1;
    std::string last_path_;  // of the entry recorded last
    bool broken_ = false;
    std::string failure_;
};

}  // namespace cli

#endif
