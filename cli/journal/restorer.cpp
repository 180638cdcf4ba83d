#include "journal/restorer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <vector>

#include "base.h"
#include "common/open_no_symlinks.h"
#include "journal/aside_files.h"
#include "journal/journal.h"
#include "journal/restore_attrs.h"
#include "path_tree.h"
#include "ui/escape.h"
#include "ui/listing.h"

namespace cli {

namespace {

bool under_roots(const std::string &path, const std::vector<std::string> &roots) {
    for (const std::string &r : roots) {
        if (at_or_under(path, r)) return true;
    }
    return false;
}

struct timespec timespec_of(int64_t ns) {
    int64_t sec = ns / 1000000000, rem = ns % 1000000000;
    if (rem < 0) {
        rem += 1000000000;
        sec--;
    }
    return {static_cast<time_t>(sec), static_cast<long>(rem)};
}

// What exists at an entry's path is what a restore makes of it, with the
// given modification time: a restore that ran before made it.
bool same_as_restored(const struct stat &st, const JournalEntry &e, int64_t mtime_ns) {
    bool kind = e.kind == Kind::dir ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode) && st.st_size == 0;
    return kind && (st.st_mode & 07777) == e.mode && st.st_uid == e.uid && st.st_gid == e.gid &&
           nanoseconds(st.st_mtim) == mtime_ns;
}

// A directory whose times (and, when the restore made it, mode, ACLs and
// flags) are set once everything inside it exists.
struct DirFix {
    std::string path;
    dev_t dev;
    ino_t ino;
    const JournalEntry *made;           // its record when the restore made it, else nullptr
    std::pair<int64_t, int64_t> times;  // atime, mtime
};

// What the journal tells about the directories entries were removed from.
struct ParentTimes {
    // Times before the first removal from it.
    std::map<std::string, std::pair<int64_t, int64_t>> before;
    // Modification times the removals from it left.
    std::map<std::string, std::set<int64_t>> after;
};

// The times before the first removal from a directory are those of the
// first record whose parent's modification time no removal left. In one
// journal that is its first record from there; in a run whose ranks
// removed from one directory, the first of the rank that came first, since
// each later rank found the time an earlier one left.
ParentTimes parent_times(const JournalFile &j) {
    ParentTimes p;
    for (const JournalEntry &e : j.entries) {
        Recorded r = j.result_of(e);
        if (r.fate == Fate::removed && r.parent_mtime_ns) p.after[parent_of(e.path)].insert(*r.parent_mtime_ns);
    }
    for (const JournalEntry &e : j.entries) {  // in the order of the run
        std::string parent = parent_of(e.path);
        if (!e.parent_times || p.before.count(parent)) continue;
        auto left = p.after.find(parent);
        if (left == p.after.end() || !left->second.count(e.parent_times->second)) p.before[parent] = *e.parent_times;
    }
    return p;
}

class Restorer {
public:
    Restorer(const JournalFile &j, Plan plan) : j_(j), plan_(std::move(plan)), parents_(parent_times(j)) {}

    void run();
    int status() const { return failures_ ? exit_failed : exit_ok; }

private:
    void restore(const JournalEntry &e);
    std::pair<int64_t, int64_t> times_for(const JournalEntry &e) const;
    bool already_restored(int parent, const std::string &name, const JournalEntry &e) const;
    void note_parent(int fd, const std::string &path);
    bool put_back(int parent, const JournalEntry &e);
    void put_back_only(const JournalEntry &e);
    int parent_dir(const std::string &path);
    void create_dir(int parent, const JournalEntry &e);
    void create_file(int parent, const JournalEntry &e);
    void set_owner_and_xattrs(int fd, const JournalEntry &e);
    void set_last(int fd, const JournalEntry &e, std::pair<int64_t, int64_t> times);
    void finish_dirs();
    void fail(const std::string &path, const std::string &why);
    void warn(const std::string &path, const char *what);
    void summary() const;

    const JournalFile &j_;
    const Plan plan_;
    ParentTimes parents_;
    AsideFiles asides_;
    ed::Fd parent_;  // the directory last opened for its entries
    std::string parent_path_;
    std::vector<DirFix> fixes_;
    std::set<std::string> seen_parents_;
    long long dirs_ = 0, files_ = 0, dirs_done_ = 0, files_done_ = 0, already_ = 0, failures_ = 0;
};

void Restorer::fail(const std::string &path, const std::string &why) {
    cli::warn("cannot restore " + shown(path) + ": " + why);
    failures_++;
}

void Restorer::warn(const std::string &path, const char *what) {
    cli::warn("restored " + shown(path) + " without its " + what + ": " + std::strerror(errno));
}

void Restorer::run() {
    if (plan_.asides_only) {
        for (const JournalEntry *e : plan_.todo) put_back_only(*e);
        return;
    }
    for (const std::string &p : j_.problems) fail(j_.path, p);
    for (const std::string &p : plan_.unmatched) fail(p, "the journal holds nothing removed there");
    for (const JournalEntry *e : plan_.todo) restore(*e);
    finish_dirs();
    summary();
}

// A kept entry is still there, or was never the run's to remove: only a
// file left under an aside name is moved back.
void Restorer::restore(const JournalEntry &e) {
    if (j_.result_of(e).fate == Fate::kept) return put_back_only(e);
    (e.kind == Kind::dir ? dirs_ : files_)++;
    if (!under_roots(e.path, j_.roots)) return fail(e.path, "it is outside the journal's roots");
    int parent = parent_dir(parent_of(e.path));
    if (parent < 0) {
        const char *why = errno == ENOENT ? "its parent directory is missing"
                          : errno == ELOOP || errno == ENOTDIR
                              ? "its parent's path holds a symbolic link or something that is not a directory"
                              : nullptr;
        return fail(e.path, why ? why : std::strerror(errno));
    }
    note_parent(parent, parent_of(e.path));
    if (put_back(parent, e)) return;
    if (e.kind == Kind::dir)
        create_dir(parent, e);
    else
        create_file(parent, e);
}

// Entries of one directory come one after another, so the last directory
// opened is kept open for the next.
int Restorer::parent_dir(const std::string &path) {
    if (!parent_.ok() || parent_path_ != path) {
        parent_ = ed::open_dir_no_symlinks(path.c_str());
        parent_path_ = path;
    }
    return parent_.get();
}

// A kept file is at its name, or, where the library could not move it
// back, under an aside name: only then is it touched, and nothing is said
// when it cannot be reached. So is a file in hand when only asides are
// put back.
void Restorer::put_back_only(const JournalEntry &e) {
    if (!under_roots(e.path, j_.roots)) return;
    int parent = parent_dir(parent_of(e.path));
    if (parent >= 0 && put_back(parent, e)) files_++;
}

// The recorded device number, when it was taken on this host.
std::optional<uint64_t> recorded_dev(const JournalEntry &e) {
    return e.dev_from_here ? std::optional<uint64_t>(e.dev_ino->first) : std::nullopt;
}

// A file the run had in hand, or could not move back, may lie whole under
// an aside name in its parent: found by its recorded inode, it gets its
// name back unless something took the name. true when it was found.
bool Restorer::put_back(int parent, const JournalEntry &e) {
    if (e.kind != Kind::file || !e.dev_ino || j_.result_of(e).fate == Fate::removed) return false;
    std::string aside = asides_.take(parent, recorded_dev(e), e.dev_ino->second);
    if (aside.empty()) return false;
    if (renameat2(parent, aside.c_str(), parent, base_name(e.path).c_str(), RENAME_NOREPLACE) != 0) {
        std::string why =
            errno == EEXIST ? "something exists there now; it stays as " + shown(aside) : std::strerror(errno);
        fail(e.path, why);
    } else {
        files_done_++;
    }
    return true;
}

// A directory that existed before this restore gets back the times it had
// before the clean, but only when nothing changed it since the clean: its
// modification time is still one a removal of the clean left (the last
// one's, unless the clock stood still).
void Restorer::note_parent(int fd, const std::string &path) {
    if (!seen_parents_.insert(path).second || plan_.partial.count(path)) return;
    auto before = parents_.before.find(path);
    auto after = parents_.after.find(path);
    struct stat st {};
    if (before == parents_.before.end() || after == parents_.after.end() || fstat(fd, &st) != 0) return;
    if (after->second.count(nanoseconds(st.st_mtim))) {
        fixes_.push_back({path, st.st_dev, st.st_ino, nullptr, before->second});
    }
}

// A directory gets the times it had before anything was removed from it;
// a file, and a directory that was removed while empty, their own.
// A directory some of whose removed entries this restore leaves out keeps
// its own.
std::pair<int64_t, int64_t> Restorer::times_for(const JournalEntry &e) const {
    auto before = parents_.before.find(e.path);
    bool whole = e.kind == Kind::dir && before != parents_.before.end() && !plan_.partial.count(e.path);
    return whole ? before->second : std::make_pair(e.atime_ns, e.mtime_ns);
}

// Also true for an entry still as its record says, or still the recorded
// inode: one the run had in hand when it died, before its removal.
bool Restorer::already_restored(int parent, const std::string &name, const JournalEntry &e) const {
    struct stat st {};
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    bool in_hand = j_.result_of(e).fate == Fate::unknown && e.dev_ino && st.st_ino == e.dev_ino->second &&
                   recorded_dev(e).value_or(st.st_dev) == st.st_dev;
    return in_hand || same_as_restored(st, e, times_for(e).second) || same_as_restored(st, e, e.mtime_ns);
}

void Restorer::create_dir(int parent, const JournalEntry &e) {
    std::string name = base_name(e.path);
    // 0700 until everything inside exists; the recorded mode comes last.
    if (mkdirat(parent, name.c_str(), 0700) != 0) {
        if (errno == EEXIST && already_restored(parent, name, e)) {
            already_++;
            return;
        }
        return fail(e.path, errno == EEXIST ? "something exists there now; left alone" : std::strerror(errno));
    }
    ed::Fd fd = ed::open_dir_nofollow(parent, name.c_str());
    struct stat st {};
    if (!fd.ok() || fstat(fd.get(), &st) != 0 || st.st_uid != geteuid()) {
        return fail(e.path, "the directory it made was replaced at once; left alone");
    }
    set_owner_and_xattrs(fd.get(), e);
    fixes_.push_back({e.path, st.st_dev, st.st_ino, &e, times_for(e)});
    seen_parents_.insert(e.path);
    dirs_done_++;
}

void Restorer::create_file(int parent, const JournalEntry &e) {
    std::string name = base_name(e.path);
    ed::Fd fd(openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.ok()) {
        if (errno == EEXIST && already_restored(parent, name, e)) {
            already_++;
            return;
        }
        return fail(e.path, errno == EEXIST ? "something exists there now; left alone" : std::strerror(errno));
    }
    set_owner_and_xattrs(fd.get(), e);
    set_last(fd.get(), e, times_for(e));
    files_done_++;
}

// Owner first: a change of owner clears the setuid and setgid bits, which
// the mode set afterwards puts back. The ACLs an entry inherited on being
// made go at once; its own come after its mode.
void Restorer::set_owner_and_xattrs(int fd, const JournalEntry &e) {
    if (fchown(fd, e.uid, e.gid) != 0) warn(e.path, "owner");
    for (const auto &[name, value] : e.xattrs) {
        if (!user_attribute(name)) continue;
        if (fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) warn(e.path, "extended attributes");
    }
    if (!drop_unrecorded_acls(fd, e)) warn(e.path, "ACLs as recorded");
}

// The mode, then the ACLs (an access ACL sets the permission bits it
// covers), the times, and the flags last: an immutable or append-only entry
// refuses any later change.
void Restorer::set_last(int fd, const JournalEntry &e, std::pair<int64_t, int64_t> t) {
    struct timespec times[2] = {timespec_of(t.first), timespec_of(t.second)};
    if (fchmod(fd, e.mode) != 0) warn(e.path, "mode");
    if (!set_recorded_acls(fd, e)) warn(e.path, "ACLs");
    if (futimens(fd, times) != 0) warn(e.path, "times");
    if (!set_recorded_flags(fd, e)) warn(e.path, "flags");
}

// Deepest first, so that a directory whose mode shuts out its owner is
// closed only after everything inside it is done; times last, since
// creating inside a directory changes them.
void Restorer::finish_dirs() {
    std::stable_sort(fixes_.begin(), fixes_.end(),
                     [](const DirFix &a, const DirFix &b) { return depth(a.path) > depth(b.path); });
    for (const DirFix &f : fixes_) {
        ed::Fd parent = ed::open_dir_no_symlinks(parent_of(f.path).c_str());
        ed::Fd fd = parent.ok() ? ed::open_dir_nofollow(parent.get(), base_name(f.path).c_str()) : ed::Fd();
        struct stat st {};
        if (!fd.ok() || fstat(fd.get(), &st) != 0 || st.st_dev != f.dev || st.st_ino != f.ino) {
            fail(f.path, "the directory was replaced before its mode and times were set");
            continue;
        }
        struct timespec times[2] = {timespec_of(f.times.first), timespec_of(f.times.second)};
        if (f.made) {
            set_last(fd.get(), *f.made, f.times);
        } else if (futimens(fd.get(), times) != 0) {
            warn(f.path, "times");
        }
    }
}

void Restorer::summary() const {
    std::printf("Restored %s of %s and %s of %s from %s.", grouped(dirs_done_).c_str(),
                counted(dirs_, "directory", "directories").c_str(), grouped(files_done_).c_str(),
                counted(files_, "file", "files").c_str(), shown(j_.path).c_str());
    if (already_) std::printf(" %s already there.", counted(already_, "entry was", "entries were").c_str());
    std::printf("\n");
}

}  // namespace

int restore_entries(const JournalFile &j, Plan plan) {
    Restorer r(j, std::move(plan));
    r.run();
    return r.status();
}

int put_back_asides(const JournalFile &j) {
    Plan plan;
    plan.asides_only = true;
    for (const JournalEntry &e : j.entries) {
        if (e.kind == Kind::file && j.result_of(e).fate == Fate::unknown) plan.todo.push_back(&e);
    }
    Restorer r(j, std::move(plan));
    r.run();
    return r.status();
}

}  // namespace cli
