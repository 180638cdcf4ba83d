// The journal of a clean: before each batch of removals, a record of what
// is about to go, forced to the disk, in a file of its own for the run, so
// that `edclean restore` can put it all back even after a crash.
//
// A journal is JSON Lines, one object per line:
//   {"journal":"edclean","version":"1.0.0","started_ns":N,"roots":[...],
//    "host":"node01"}
//       first: the run (start time in nanoseconds since the epoch, the
//       canonical roots, the program's version, the host it ran on: a
//       device number means nothing on another host); the journal of one
//       rank of a run over several processes adds "run":"NAME", "rank":R
//       and, for a rerun of an interrupted run, "attempt":N (1, 2, ...);
//   {"n":1,"kind":"dir"|"file","path":"/abs/path","mode":"0755","uid":U,
//    "gid":G,"atime_ns":A,"mtime_ns":M,"dev":D,"ino":I,"flags":F,
//    "xattrs":{"user.x":"BASE64",...},"parent_atime_ns":PA,
//    "parent_mtime_ns":PM}
//       an entry, written and forced to the disk before its removal is
//       attempted ("mode" holds the permission bits in octal, "dev" and
//       "ino" the entry's device and inode number, "flags" its inode flags
//       (FS_IOC_GETFLAGS) when readable and not 0, "xattrs" its user.*
//       attributes and POSIX ACLs as base64 with padding, the parent's
//       times are those just before the batch that removes it);
//   {"n":1,"outcome":"removed"|"kept","parent_mtime_ns":PM}
//       what the removal did, written after its batch, with the parent's
//       modification time the batch left (when it could be read).
// Removing an entry changes its parent's modification time, so a directory's
// own record, taken after its contents went, may not hold its original
// times: the parent times of the first entry removed from it do.
// An entry without an outcome was in hand when the run stopped: it may have
// been removed, or be left under a ".edclean-" name beside its own.
#ifndef EDCLEAN_CLI_JOURNAL_H
#define EDCLEAN_CLI_JOURNAL_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base.h"
#include "common/fd.h"

namespace cli {

// What the journal knows about one entry.
struct JournalEntry {
    long long n = 0;  // 1, 2, ... in the order of the run
    Kind kind = Kind::dir;
    std::string path;   // canonical, absolute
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
    // False when the journal was written on another host: its device number
    // is not this host's (the inode number of a file system every host
    // mounts is the same on each), so only the inode number may be compared.
    bool dev_from_here = true;
    unsigned flags = 0;  // FS_IOC_GETFLAGS at the record; 0 when not recorded
    // The parent directory's times just before this removal, when readable.
    std::optional<std::pair<int64_t, int64_t>> parent_times;  // atime, mtime
};

// The names of the POSIX ACLs among an entry's extended attributes.
inline constexpr const char kAclAccess[] = "system.posix_acl_access";
inline constexpr const char kAclDefault[] = "system.posix_acl_default";

// The one rule on which extended attributes a journal keeps, for its
// record, its reader and the restore: an entry's user.* ones, its access
// ACL, and a directory's default ACL (a file has none).
bool kept_attribute(std::string_view name, Kind kind);

// True for a user.* attribute, which a restore sets back as recorded; the
// ACLs have their own order (journal/restore_attrs.h).
bool user_attribute(std::string_view name);

// Takes the record of the entry `name` of the directory open on dir_fd
// (whose absolute path is path) as it is now: fstatat without following a
// link, and, on the entry opened for reading without following a link or
// blocking, its user.* attributes, its POSIX ACLs and its inode flags. That
// descriptor is closed again before this returns: the library's test that
// no one else holds the file open counts the program's own descriptors too.
// nullopt with the reason, in words for the person running the clean, when
// it cannot (gone, not the expected kind, replaced while it was read,
// attributes unreadable).
std::optional<JournalEntry> capture_at(int dir_fd, const std::string &name, Kind kind, const std::string &path,
                                       std::string *error);

// The directory journals live in: $XDG_STATE_HOME/edclean when that is set to
// an absolute path, else $HOME/.local/state/edclean. nullopt when neither
// can be used.
std::optional<std::string> journal_dir(std::string *error);

// Creates the journal directory and what leads to it (mkdir -p, 0700), so
// that a scan sees it before the first journal is written.
bool make_journal_dir(const std::string &dir, std::string *error);

// This host's name as gethostname gives it, its bytes that are not ASCII
// made '?' when it is not UTF-8; empty when it cannot be read.
std::string host_name();

// Who writes the journal of one rank of a run over several processes: the
// run's name, the same on every rank (run_name() on rank 0), the rank, its
// host, and which attempt at the run it is (0 the first, N its Nth rerun).
struct RankOf {
    std::string run;
    int rank = 0;
    std::string host;
    int attempt = 0;
};

// A new run's name: its start (UTC, to the second) and the process, as in
// "20270103T132623Z-4242"; it begins the names of the run's files.
std::string run_name(int64_t started_ns);

// The file name of a rank's journal: "RUN-rR-HOST.jsonl" ("RUN-aN-rR-HOST.jsonl"
// for attempt N of a rerun), the host's bytes
// other than letters, digits, '.', '-' and '_' each made '_', and at most 64
// of them, so that any host name gives one safe name; the rank keeps the
// names of one run apart whatever the hosts are called.
std::string rank_journal_name(const RankOf &who);

// dir opened without following a symbolic link, when this user owns it: the
// only directory the journal's files are made in. An invalid descriptor
// with the reason otherwise.
ed::Fd open_own_dir(const std::string &dir, std::string *error);

// Writes all of text to fd, again after an interruption. false with errno
// when a write failed (ENOSPC for one that wrote nothing).
bool write_whole(int fd, const std::string &text);

// What one removal did, for its outcome line.
struct Done {
    long long n = 0;  // the entry's number
    bool removed = false;
    std::optional<int64_t> parent_mtime_ns;  // the parent's after the batch
};

// What a removal's batches ask of a journal (clean/batch.h): Journal below
// is the program's; a test may give one that fails where it chooses. Every
// member may be called from several threads at once.
class BatchJournal {
public:
    // True once the journal can no longer be written: nothing more may be
    // removed.
    virtual bool broken() const = 0;
    // Numbers the entries and forces their records to the disk; false when
    // the journal is or becomes broken: then none of them may be removed.
    virtual bool record(std::vector<JournalEntry> *entries) = 0;
    // Writes the outcomes of recorded entries; false when that failed.
    virtual bool outcomes(const std::vector<Done> &done) = 0;

protected:
    ~BatchJournal() = default;
};

// The journal of one run. Records are written a batch at a time and forced
// to the disk before any entry of the batch is removed; outcomes are written
// after it and reach the disk with the next batch's records or at flush().
// Every member may be called from several threads at once.
class Journal final : public BatchJournal {
public:
    // Creates a new journal in dir (made 0700 where missing) for a run over
    // the given canonical roots, and writes its header and forces it, and
    // the new name, to the disk. nullptr with the reason when it cannot.
    static std::unique_ptr<Journal> start(const std::string &dir, const std::vector<std::string> &roots,
                                          std::string *error);

    // The same for one rank of a run over several processes: named
    // rank_journal_name(who) in dir (a directory every rank can reach, for
    // a run on several hosts), its header naming the run, the rank and the
    // host. nullptr with the reason when it cannot, a name already taken
    // included.
    static std::unique_ptr<Journal> start_rank(const std::string &dir, const std::vector<std::string> &roots,
                                               const RankOf &who, std::string *error);

    const std::string &path() const { return path_; }

    // True once a write or a flush failed: nothing more may be removed.
    // failure() then says what failed (the first failure, as an error
    // sentence). This is a state of the journal and not only the return
    // value of the call that failed, because the removal's workers share
    // one journal: the failure one worker meets must stop the others
    // before their next batch. The journal itself prints nothing; the
    // clean reads failure() after the round and reports it once, through
    // fail().
    bool broken() const override;
    std::string failure() const;

    // Numbers the entries (1, 2, ... in the order written), writes their
    // records and forces them to the disk. false when the journal is or
    // becomes broken: then none of them may be removed.
    bool record(std::vector<JournalEntry> *entries) override;

    // Writes the outcomes of recorded entries. false when that failed.
    bool outcomes(const std::vector<Done> &done) override;

    // Forces everything written to the disk. false when that failed.
    bool flush();

    // Deletes the journal file, for a run that removed nothing.
    void discard();

private:
    // Creates the journal in dir under the first of names not taken, and
    // writes and forces the header line.
    static std::unique_ptr<Journal> create(const std::string &dir, const std::optional<std::string> &header,
                                           const std::vector<std::string> &names, std::string *error);
    Journal(ed::Fd fd, ed::Fd dir, std::string path, std::string name)
        : fd_(std::move(fd)), dir_(std::move(dir)), path_(std::move(path)), name_(std::move(name)) {}
    // Writes text; on failure the journal is broken and false returned.
    // Called with mu_ held.
    bool append(const std::string &text);
    bool begin(const std::string &header);
    bool broke(const std::string &what);  // called with mu_ held
    // Forces what was written up to write number `upto` to the disk; one
    // fdatasync serves every thread that waits for it.
    bool sync_to(unsigned long long upto);

    ed::Fd fd_;
    ed::Fd dir_;  // the journals' directory
    std::string path_;
    std::string name_;
    mutable std::mutex mu_;  // guards the file position and what follows
    long long next_ = 1;
    unsigned long long written_ = 0;  // writes made
    bool broken_ = false;
    std::string failure_;
    std::mutex sync_mu_;             // one fdatasync at a time
    unsigned long long synced_ = 0;  // writes known to be on the disk
};

}  // namespace cli

#endif
