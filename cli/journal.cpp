#include "journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <yyjson.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base64.h"
#include "common/json_doc.h"
#include "scan/json_io.h"
#include "scan/roots.h"

namespace cli {

namespace {


std::string errno_text(const std::string &what) { return what + ": " + std::strerror(errno); }

enum class Read { done, raced, failed };

// One attempt at the user.* attributes named in names (as llistxattr gives
// them). raced when one grew between the two calls that read it.
Read read_values(const std::string &path, const std::string &names, std::map<std::string, std::string> *out) {
    out->clear();
    for (size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        std::string name(names.c_str() + at);
        if (name.compare(0, 5, "user.") != 0) continue;
        ssize_t len = lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        std::string value(len > 0 ? static_cast<size_t>(len) : 0, '\0');
        if (len > 0) len = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (len < 0 && errno == ENODATA) continue;  // removed meanwhile
        if (len < 0) return errno == ERANGE ? Read::raced : Read::failed;
        value.resize(static_cast<size_t>(len));
        (*out)[name] = value;
    }
    return Read::done;
}

// The user.* attributes of path, not following a link. A file system
// without extended attributes has none.
bool read_user_xattrs(const std::string &path, std::map<std::string, std::string> *out, std::string *error) {
    Read r = Read::raced;
    for (int attempt = 0; attempt < 8 && r == Read::raced; attempt++) {  // the list may change meanwhile
        ssize_t size = llistxattr(path.c_str(), nullptr, 0);
        if (size < 0 && errno == ENOTSUP) return true;
        std::string names(size > 0 ? static_cast<size_t>(size) : 0, '\0');
        if (size > 0) size = llistxattr(path.c_str(), names.data(), names.size());
        if (size < 0) {
            r = errno == ERANGE ? Read::raced : Read::failed;
            continue;
        }
        names.resize(static_cast<size_t>(size));
        r = read_values(path, names, out);
    }
    if (r == Read::done) return true;
    *error = errno_text("cannot read its extended attributes for the journal");
    return false;
}

// The times of the directory holding path, not following a link.
std::optional<struct stat> parent_stat(const std::string &path) {
    struct stat st {};
    if (fstatat(AT_FDCWD, parent_of(path).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return st;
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
// (a path or attribute name that is not UTF-8).
std::optional<std::string> entry_line(const Entry &e) {
    ed::JsonMutDoc doc(yyjson_mut_doc_new(nullptr));
    if (!doc) return std::nullopt;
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
    return ok ? line_of(d) : std::nullopt;
}

std::optional<std::string> header_line(const std::vector<std::string> &roots, int64_t started_ns) {
    ed::JsonMutDoc doc(yyjson_mut_doc_new(nullptr));
    if (!doc) return std::nullopt;
    yyjson_mut_doc *d = doc.get();
    yyjson_mut_val *o = yyjson_mut_obj(d);
    yyjson_mut_doc_set_root(d, o);
    yyjson_mut_val *arr = yyjson_mut_arr(d);
    bool ok = yyjson_mut_obj_add_str(d, o, "journal", "edclean") &&
              yyjson_mut_obj_add_str(d, o, "version", EDCLEAN_VERSION) &&
              yyjson_mut_obj_add_int(d, o, "started_ns", started_ns) &&
              yyjson_mut_obj_add_val(d, o, "roots", arr);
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

// The name of a new journal: its start time (UTC), the process, and a
// counter for a name already taken; names sort by time within a second.
std::string journal_name(const struct timespec &now, int attempt) {
    struct tm tm {};
    gmtime_r(&now.tv_sec, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    std::string name = std::string(stamp) + "-" + std::to_string(getpid());
    if (attempt > 0) name += "-" + std::to_string(attempt);
    return name + ".jsonl";
}

}  // namespace

int64_t nanoseconds(const struct timespec &t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The record is taken by path just before the removal. Between this lstat
// and the library's own checks at removal the entry may change (a directory
// replaced by another empty one, a file's times touched); the library
// re-checks what it removes, and the journal keeps what was there at the
// moment of the record, which is what a restore recreates.
std::optional<Entry> capture(Kind kind, const std::string &path, std::string *error) {
    struct stat st {};
    if (fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        *error = errno == ENOENT ? "it was gone before it could be removed"
                                 : errno_text("cannot read it for the journal");
        return std::nullopt;
    }
    bool right_kind = kind == Kind::dir ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
    if (!right_kind) {
        *error = kind == Kind::dir ? "it is no longer a directory" : "it is no longer a regular file";
        return std::nullopt;
    }
    Entry e;
    e.kind = kind;
    e.path = path;
    e.mode = st.st_mode & 07777;
    e.uid = st.st_uid;
    e.gid = st.st_gid;
    e.atime_ns = nanoseconds(st.st_atim);
    e.mtime_ns = nanoseconds(st.st_mtim);
    if (!read_user_xattrs(path, &e.xattrs, error)) return std::nullopt;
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

// The file is created 0600 with O_EXCL and O_NOFOLLOW, inside a directory
// opened without following links and owned by this user.
std::unique_ptr<Journal> Journal::start(const std::string &dir, const std::vector<std::string> &roots,
                                        std::string *error) {
    if (!make_dirs(dir, error)) return nullptr;
    ed::Fd dfd = ed::open_dir_nofollow(AT_FDCWD, dir.c_str());
    struct stat st {};
    if (!dfd.ok() || fstat(dfd.get(), &st) != 0) {
        *error = errno_text("cannot open " + dir);
        return nullptr;
    }
    if (st.st_uid != geteuid()) {
        *error = dir + " belongs to another user";
        return nullptr;
    }
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::optional<std::string> header = header_line(roots, nanoseconds(now));
    if (!header) {
        *error = "the journal cannot hold a root's name (not UTF-8)";
        return nullptr;
    }
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string name = journal_name(now, attempt);
        ed::Fd fd(openat(dfd.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC,
                         0600));
        if (!fd.ok() && errno == EEXIST) continue;
        if (!fd.ok()) break;
        fsync(dfd.get());  // the new name itself survives a crash
        std::unique_ptr<Journal> j(new Journal(std::move(fd), dir + "/" + name));
        if (!j->append(*header)) {
            *error = j->failure();
            return nullptr;
        }
        return j;
    }
    *error = errno_text("cannot create a journal in " + dir);
    return nullptr;
}

bool Journal::broke(const std::string &what) {
    failure_ = errno_text(what + " " + path_);
    broken_ = true;
    return false;
}

bool Journal::append(const std::string &line) {
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = write(fd_.get(), line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return broke("cannot write the journal");
        if (n == 0) errno = ENOSPC;
        if (n == 0) return broke("cannot write the journal");
        done += static_cast<size_t>(n);
    }
    return true;
}

std::optional<long long> Journal::record(Kind kind, const std::string &path, std::string *error) {
    if (broken_) {
        *error = failure_;
        return std::nullopt;
    }
    std::optional<Entry> e = capture(kind, path, error);
    if (!e) return std::nullopt;
    e->n = next_;
    if (std::optional<struct stat> p = parent_stat(path)) {
        e->parent_times = std::make_pair(nanoseconds(p->st_atim), nanoseconds(p->st_mtim));
    }
    std::optional<std::string> line = entry_line(*e);
    if (!line) {
        *error = "the journal cannot hold its name (it is not UTF-8)";
        return std::nullopt;
    }
    if (!append(*line)) {
        *error = failure_;
        return std::nullopt;
    }
    last_path_ = path;
    return next_++;
}

bool Journal::outcome(bool removed) {
    std::string line = "{\"n\":" + std::to_string(next_ - 1) + ",\"outcome\":\"" + (removed ? "removed" : "kept") + "\"";
    if (std::optional<struct stat> p = removed ? parent_stat(last_path_) : std::nullopt) {
        line += ",\"parent_mtime_ns\":" + std::to_string(nanoseconds(p->st_mtim));
    }
    return append(line + "}\n");
}

bool Journal::flush() { return fdatasync(fd_.get()) == 0 || broke("cannot flush the journal"); }

}  // namespace cli
