#include "journal/journal.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <yyjson.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "base.h"
#include "common/json_doc.h"
#include "journal/base64.h"
#include "json_text.h"

namespace cli {

namespace {

std::string errno_text(const std::string &what) { return what + ": " + std::strerror(errno); }

enum class Read { done, raced, failed };

// Where an entry's attributes are read: a descriptor open for reading or,
// for an entry this user may not read, the /proc/self/fd name of an O_PATH
// descriptor (the f*xattr calls refuse O_PATH; that name leads to the same
// inode).
struct Attrs {
    int fd = -1;
    std::string proc;  // not empty: read through this name
    ssize_t list(char *buf, size_t size) const {
        return proc.empty() ? flistxattr(fd, buf, size) : listxattr(proc.c_str(), buf, size);
    }
    ssize_t get(const char *name, char *buf, size_t size) const {
        return proc.empty() ? fgetxattr(fd, name, buf, size) : getxattr(proc.c_str(), name, buf, size);
    }
};

// One attempt at the attributes named in names (as listxattr gives them).
// raced when one grew between the two calls that read it.
Read read_values(const Attrs &at, Kind kind, const std::string &names, std::map<std::string, std::string> *out) {
    out->clear();
    for (size_t i = 0; i < names.size(); i += std::strlen(names.c_str() + i) + 1) {
        std::string name(names.c_str() + i);
        if (!kept_attribute(name, kind)) continue;
        ssize_t len = at.get(name.c_str(), nullptr, 0);
        std::string value(len > 0 ? static_cast<size_t>(len) : 0, '\0');
        if (len > 0) len = at.get(name.c_str(), value.data(), value.size());
        if (len < 0 && errno == ENODATA) continue;  // removed meanwhile
        if (len < 0) return errno == ERANGE ? Read::raced : Read::failed;
        value.resize(static_cast<size_t>(len));
        (*out)[name] = value;
    }
    return Read::done;
}

// The kept attributes of the entry. A file system without extended
// attributes has none.
bool read_xattrs(const Attrs &at, Kind kind, std::map<std::string, std::string> *out, std::string *error) {
    Read r = Read::raced;
    for (int attempt = 0; attempt < 8 && r == Read::raced; attempt++) {  // the list may change meanwhile
        ssize_t size = at.list(nullptr, 0);
        if (size < 0 && errno == ENOTSUP) return true;
        std::string names(size > 0 ? static_cast<size_t>(size) : 0, '\0');
        if (size > 0) size = at.list(names.data(), names.size());
        if (size < 0) {
            r = errno == ERANGE ? Read::raced : Read::failed;
            continue;
        }
        names.resize(static_cast<size_t>(size));
        r = read_values(at, kind, names, out);
    }
    if (r == Read::done) return true;
    *error = errno_text("cannot read its extended attributes for the journal");
    return false;
}

// The entry opened for its attributes: for reading, never following a link,
// never blocking (on a FIFO put in its place), never becoming the
// controlling terminal; O_PATH when this user may not read it (*readable
// is then false).
ed::Fd open_for_record(int dir_fd, const std::string &name, Kind kind, bool *readable) {
    int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (kind == Kind::dir ? O_DIRECTORY : 0);
    ed::Fd fd(openat(dir_fd, name.c_str(), O_RDONLY | flags));
    *readable = fd.ok();
    if (!fd.ok() && errno == EACCES) fd = ed::Fd(openat(dir_fd, name.c_str(), O_PATH | flags));
    return fd;
}

// The inode flags; 0 when they cannot be read.
unsigned inode_flags(int fd) {
    int flags = 0;
    return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? static_cast<unsigned>(flags) : 0;
}

std::string octal(unsigned mode) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04o", mode);
    return buf;
}

// The document as one line of the journal; nullopt when the writer refuses
// it.
std::optional<std::string> line_of(yyjson_mut_doc *d) {
    std::optional<std::string> text = write_compact(d);
    if (!text) return std::nullopt;
    return *text + "\n";
}

// The entry as one line of the journal; nullopt when JSON cannot hold it
// (a path or attribute name that is not UTF-8); std::bad_alloc when memory
// lacked to build it.
std::optional<std::string> entry_line(const JournalEntry &e) {
    ed::JsonMutDoc doc(yyjson_mut_doc_new(nullptr));
    if (!doc) throw std::bad_alloc();
    yyjson_mut_doc *d = doc.get();
    yyjson_mut_val *o = yyjson_mut_obj(d);
    yyjson_mut_doc_set_root(d, o);
    bool ok = yyjson_mut_obj_add_int(d, o, "n", e.n) &&
              yyjson_mut_obj_add_str(d, o, "kind", e.kind == Kind::dir ? "dir" : "file") &&
              yyjson_mut_obj_add_strncpy(d, o, "path", e.path.data(), e.path.size()) &&
              yyjson_mut_obj_add_strcpy(d, o, "mode", octal(e.mode).c_str()) &&
              yyjson_mut_obj_add_uint(d, o, "uid", e.uid) && yyjson_mut_obj_add_uint(d, o, "gid", e.gid) &&
              yyjson_mut_obj_add_int(d, o, "atime_ns", e.atime_ns) &&
              yyjson_mut_obj_add_int(d, o, "mtime_ns", e.mtime_ns);
    if (e.dev_ino) {
        ok = ok && yyjson_mut_obj_add_uint(d, o, "dev", e.dev_ino->first) &&
             yyjson_mut_obj_add_uint(d, o, "ino", e.dev_ino->second);
    }
    if (e.flags != 0) ok = ok && yyjson_mut_obj_add_uint(d, o, "flags", e.flags);
    if (e.parent_times) {
        ok = ok && yyjson_mut_obj_add_int(d, o, "parent_atime_ns", e.parent_times->first) &&
             yyjson_mut_obj_add_int(d, o, "parent_mtime_ns", e.parent_times->second);
    }
    yyjson_mut_val *xattrs = yyjson_mut_obj(d);
    ok = ok && yyjson_mut_obj_add_val(d, o, "xattrs", xattrs);
    for (const auto &[name, value] : e.xattrs) {
        ok = ok && yyjson_mut_obj_add(xattrs, yyjson_mut_strncpy(d, name.data(), name.size()),
                                      yyjson_mut_strcpy(d, base64_encode(value).c_str()));
    }
    if (!ok) throw std::bad_alloc();  // adding to a document fails only for memory
    return line_of(d);
}

// The header of a journal; who is set for a rank's journal.
std::optional<std::string> header_line(const std::vector<std::string> &roots, int64_t started_ns, const RankOf *who) {
    ed::JsonMutDoc doc(yyjson_mut_doc_new(nullptr));
    if (!doc) throw std::bad_alloc();
    yyjson_mut_doc *d = doc.get();
    yyjson_mut_val *o = yyjson_mut_obj(d);
    yyjson_mut_doc_set_root(d, o);
    yyjson_mut_val *arr = yyjson_mut_arr(d);
    const std::string host = who ? who->host : host_name();
    bool ok = yyjson_mut_obj_add_str(d, o, "journal", "edclean") &&
              yyjson_mut_obj_add_str(d, o, "version", EDCLEAN_VERSION) &&
              yyjson_mut_obj_add_int(d, o, "started_ns", started_ns) && yyjson_mut_obj_add_val(d, o, "roots", arr) &&
              yyjson_mut_obj_add_strncpy(d, o, "host", host.data(), host.size());
    if (who) {
        ok = ok && yyjson_mut_obj_add_strncpy(d, o, "run", who->run.data(), who->run.size()) &&
             yyjson_mut_obj_add_int(d, o, "rank", who->rank);
        if (who->attempt > 0) ok = ok && yyjson_mut_obj_add_int(d, o, "attempt", who->attempt);
    }
    for (const std::string &r : roots) ok = ok && yyjson_mut_arr_add_strncpy(d, arr, r.data(), r.size());
    return ok ? line_of(d) : std::nullopt;
}

// mkdir -p, each directory it makes 0700.
bool make_dirs(const std::string &dir, std::string *error) {
    for (size_t at = 1; at <= dir.size(); at++) {
        if (at != dir.size() && dir[at] != '/') continue;
        std::string prefix = dir.substr(0, at);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = errno_text("cannot create " + prefix);
            return false;
        }
    }
    return true;
}

std::string utc_stamp(time_t sec) {
    struct tm tm {};
    gmtime_r(&sec, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    return stamp;
}

// The name of a new journal: its start time (UTC), the process, and a
// counter for a name already taken; names sort by time within a second.
std::string journal_name(const struct timespec &now, int attempt) {
    std::string name = utc_stamp(now.tv_sec) + "-" + std::to_string(getpid());
    if (attempt > 0) name += "-" + std::to_string(attempt);
    return name + ".jsonl";
}

int64_t now_in_ns() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

}  // namespace

bool user_attribute(std::string_view name) { return name.substr(0, 5) == "user."; }

bool kept_attribute(std::string_view name, Kind kind) {
    return user_attribute(name) || name == kAclAccess || (kind == Kind::dir && name == kAclDefault);
}

// The record is taken on the parent directory just before the batch that
// removes the entry. Between it and the library's own checks at removal the
// entry may change (a directory replaced by another empty one, a file's
// times touched); the library re-checks what it removes, and the journal
// keeps what was there at the moment of the record, which is what a restore
// recreates.
std::optional<JournalEntry> capture_at(int dir_fd, const std::string &name, Kind kind, const std::string &path,
                                       std::string *error) {
    struct stat st {};
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        *error =
            errno == ENOENT ? "it was gone before it could be removed" : errno_text("cannot read it for the journal");
        return std::nullopt;
    }
    bool right_kind = kind == Kind::dir ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
    if (!right_kind) {
        *error = S_ISLNK(st.st_mode) ? "it was replaced by a symbolic link"
                 : kind == Kind::dir ? "it is no longer a directory"
                                     : "it is no longer a regular file";
        return std::nullopt;
    }
    JournalEntry e;
    e.kind = kind;
    e.path = path;
    e.mode = st.st_mode & 07777;
    e.uid = st.st_uid;
    e.gid = st.st_gid;
    e.atime_ns = nanoseconds(st.st_atim);
    e.mtime_ns = nanoseconds(st.st_mtim);
    e.dev_ino = std::make_pair(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
    bool readable = false;
    ed::Fd fd = open_for_record(dir_fd, name, kind, &readable);
    struct stat opened {};
    if (!fd.ok() || fstat(fd.get(), &opened) != 0) {
        *error = errno == EWOULDBLOCK ? "in use by a running program" : errno_text("cannot open it for the journal");
        return std::nullopt;
    }
    if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        *error = "it was replaced while it was recorded";
        return std::nullopt;
    }
    Attrs at{fd.get(), readable ? "" : "/proc/self/fd/" + std::to_string(fd.get())};
    if (!read_xattrs(at, kind, &e.xattrs, error)) return std::nullopt;
    if (readable) e.flags = inode_flags(fd.get());
    return e;
}

std::optional<std::string> journal_dir(std::string *error) {
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/edclean";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/edclean";
    *error = "neither XDG_STATE_HOME nor HOME is set to an absolute path";
    return std::nullopt;
}

bool make_journal_dir(const std::string &dir, std::string *error) { return make_dirs(dir, error); }

ed::Fd open_own_dir(const std::string &dir, std::string *error) {
    ed::Fd dfd = ed::open_dir_nofollow(AT_FDCWD, dir.c_str());
    struct stat st {};
    if (!dfd.ok() || fstat(dfd.get(), &st) != 0) {
        *error = errno_text("cannot open " + dir);
        return ed::Fd();
    }
    if (st.st_uid != geteuid()) {
        *error = dir + " belongs to another user";
        return ed::Fd();
    }
    return dfd;
}

bool write_whole(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A name that is not UTF-8 (the kernel takes any bytes) has those bytes
// made '?', so that a journal can always hold it.
std::string host_name() {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return "";
    std::string name = buf;
    if (!json_writable(name)) {
        for (char &c : name) c = static_cast<unsigned char>(c) >= 0x80 ? '?' : c;
    }
    return name;
}

std::string run_name(int64_t started_ns) {
    return utc_stamp(static_cast<time_t>(started_ns / 1000000000)) + "-" + std::to_string(getpid());
}

std::string rank_journal_name(const RankOf &who) {
    std::string host;
    for (char c : who.host.substr(0, 64)) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
        host += safe ? c : '_';
    }
    std::string attempt = who.attempt > 0 ? "-a" + std::to_string(who.attempt) : "";
    return who.run + attempt + "-r" + std::to_string(who.rank) + "-" + (host.empty() ? "_" : host) + ".jsonl";
}

std::unique_ptr<Journal> Journal::start(const std::string &dir, const std::vector<std::string> &roots,
                                        std::string *error) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::vector<std::string> names;
    for (int attempt = 0; attempt < 100; attempt++) names.push_back(journal_name(now, attempt));
    return create(dir, header_line(roots, nanoseconds(now), nullptr), names, error);
}

std::unique_ptr<Journal> Journal::start_rank(const std::string &dir, const std::vector<std::string> &roots,
                                             const RankOf &who, std::string *error) {
    return create(dir, header_line(roots, now_in_ns(), &who), {rank_journal_name(who)}, error);
}

// The file is created 0600 with O_EXCL and O_NOFOLLOW, inside a directory
// opened without following links and owned by this user.
std::unique_ptr<Journal> Journal::create(const std::string &dir, const std::optional<std::string> &header,
                                         const std::vector<std::string> &names, std::string *error) {
    if (!make_dirs(dir, error)) return nullptr;
    ed::Fd dfd = open_own_dir(dir, error);
    if (!dfd.ok()) return nullptr;
    if (!header) {
        *error = "the journal cannot hold a root's or the host's name (not UTF-8)";
        return nullptr;
    }
    for (const std::string &name : names) {
        ed::Fd fd(
            openat(dfd.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600));
        if (!fd.ok() && errno == EEXIST) continue;
        if (!fd.ok()) break;
        std::unique_ptr<Journal> j(new Journal(std::move(fd), std::move(dfd), dir + "/" + name, name));
        if (!j->begin(*header)) {
            *error = j->failure();
            j->discard();
            return nullptr;
        }
        return j;
    }
    *error = errno_text("cannot create a journal in " + dir);
    return nullptr;
}

// The header and the new name itself reach the disk before anything else.
bool Journal::begin(const std::string &header) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (!append(header)) return false;
    }
    if (!flush()) return false;
    if (fsync(dir_.get()) == 0) return true;
    std::lock_guard<std::mutex> lock(mu_);
    return broke("cannot flush the directory of");
}

bool Journal::broke(const std::string &what) {
    failure_ = errno_text(what + " " + path_);
    broken_ = true;
    return false;
}

bool Journal::broken() const {
    std::lock_guard<std::mutex> lock(mu_);
    return broken_;
}

std::string Journal::failure() const {
    std::lock_guard<std::mutex> lock(mu_);
    return failure_;
}

bool Journal::append(const std::string &text) {
    if (!write_whole(fd_.get(), text)) return broke("cannot write the journal");
    written_++;
    return true;
}

bool Journal::record(std::vector<JournalEntry> *entries) {
    unsigned long long mine;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (broken_) return false;
        std::string text;
        long long n = next_;  // taken only once the records are written: memory may run out first
        for (JournalEntry &e : *entries) {
            e.n = n++;
            std::optional<std::string> line = entry_line(e);
            if (!line) {  // the caller left out paths that are not UTF-8; an attribute's name may be one
                errno = EILSEQ;
                return broke("cannot write the journal");
            }
            text += *line;
        }
        if (!append(text)) return false;
        next_ = n;
        mine = written_;
    }
    return sync_to(mine);
}

bool Journal::outcomes(const std::vector<Done> &done) {
    std::string text;
    for (const Done &d : done) {
        text += "{\"n\":" + std::to_string(d.n) + ",\"outcome\":\"" + (d.removed ? "removed" : "kept") + "\"";
        if (d.parent_mtime_ns) text += ",\"parent_mtime_ns\":" + std::to_string(*d.parent_mtime_ns);
        text += "}\n";
    }
    std::lock_guard<std::mutex> lock(mu_);
    return !broken_ && append(text);
}

bool Journal::sync_to(unsigned long long upto) {
    std::lock_guard<std::mutex> one_at_a_time(sync_mu_);
    unsigned long long now;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (broken_) return false;
        if (synced_ >= upto) return true;
        now = written_;
    }
    if (fdatasync(fd_.get()) != 0) {
        std::lock_guard<std::mutex> lock(mu_);
        return broke("cannot flush the journal");
    }
    synced_ = now;
    return true;
}

bool Journal::flush() {
    unsigned long long upto;
    {
        std::lock_guard<std::mutex> lock(mu_);
        upto = written_;
    }
    return sync_to(upto);
}

void Journal::discard() {
    if (unlinkat(dir_.get(), name_.c_str(), 0) == 0) fsync(dir_.get());
}

}  // namespace cli
