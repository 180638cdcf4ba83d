#include "journal/reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yyjson.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/json_doc.h"
#include "common/plain_path.h"
#include "journal/base64.h"

namespace cli {

namespace {

// Takes the length from yyjson, so a NUL byte inside the string survives and can be refused later.
// Callers check that the value is a string first.
std::string str_of(yyjson_val *v) { return std::string(yyjson_get_str(v), yyjson_get_len(v)); }

// yyjson keeps non-negative and negative integers as different subtypes, so both are tried. An
// unsigned value above INT64_MAX is refused, not wrapped; so are reals and a missing value.
bool get_int(yyjson_val *v, int64_t *out) {
    if (yyjson_is_sint(v))
        *out = yyjson_get_sint(v);
    else if (yyjson_is_uint(v) && yyjson_get_uint(v) <= static_cast<uint64_t>(INT64_MAX))
        *out = static_cast<int64_t>(yyjson_get_uint(v));
    else
        return false;
    return true;
}

bool get_u64(yyjson_val *v, uint64_t *out) {
    if (!yyjson_is_uint(v) && !(yyjson_is_sint(v) && yyjson_get_sint(v) >= 0)) return false;
    *out = yyjson_get_uint(v);
    return true;
}

// For uid and gid: 0 to 4294967295 where unsigned has 32 bits. Anything outside is refused, since
// the cast would turn it into another id.
bool get_id(yyjson_val *v, unsigned *out) {
    int64_t n = 0;
    if (!get_int(v, &n) || n < 0 || n > static_cast<int64_t>(UINT_MAX)) return false;
    *out = static_cast<unsigned>(n);
    return true;
}

// An absolute path without empty, "." or ".." components, and not "/"
// (common/plain_path.h).
bool plain_absolute(const std::string &p) { return ed::is_plain_absolute(p.data(), p.size()); }

bool read_xattrs(yyjson_val *obj, std::map<std::string, std::string> *out) {
    if (!obj) return true;
    if (!yyjson_is_obj(obj)) return false;
    size_t i, n;
    yyjson_val *k, *v;
    yyjson_obj_foreach(obj, i, n, k, v) {
        std::string name = str_of(k);
        // Only what the journal keeps of some entry: a default ACL in a
        // file's record is read, and never set (journal/restore_attrs.h).
        if (!kept_attribute(name, Kind::dir) || name.find('\0') != std::string::npos || !yyjson_is_str(v)) {
            return false;
        }
        std::optional<std::string> value = base64_decode(str_of(v));
        if (!value) return false;
        (*out)[name] = *value;
    }
    return true;
}

// "dev" and "ino" come together or not at all; "flags" is a 32-bit number
// where present.
bool read_identity(yyjson_val *o, JournalEntry *e) {
    yyjson_val *dev = yyjson_obj_get(o, "dev"), *ino = yyjson_obj_get(o, "ino"), *flags = yyjson_obj_get(o, "flags");
    if (dev || ino) {
        std::pair<uint64_t, uint64_t> id;
        // With just one of the two keys present, the other is null and get_u64 fails on it, which
        // refuses the entry.
        if (!get_u64(dev, &id.first) || !get_u64(ino, &id.second)) return false;
        e->dev_ino = id;
    }
    int64_t f = 0;  // the ioctl's int, written either signed or unsigned
    if (flags && (!get_int(flags, &f) || f < INT32_MIN || f > static_cast<int64_t>(UINT32_MAX))) return false;
    // Both spellings give the same bits: -2147483648 and 2147483648 each become 0x80000000. A
    // missing "flags" leaves f, and so the flags, at 0.
    e->flags = static_cast<unsigned>(static_cast<uint32_t>(f));
    return true;
}

// Builds an entry only when every required field is present and in range; the first bad one gives
// nullopt, and the caller then reports the line as a problem.
std::optional<JournalEntry> read_entry(yyjson_val *o) {
    JournalEntry e;
    int64_t n = 0;
    yyjson_val *kind = yyjson_obj_get(o, "kind"), *path = yyjson_obj_get(o, "path"), *mode = yyjson_obj_get(o, "mode");
    if (!get_int(yyjson_obj_get(o, "n"), &n) || n < 1 || !yyjson_is_str(kind) || !yyjson_is_str(path) ||
        !yyjson_is_str(mode)) {
        return std::nullopt;
    }
    e.n = n;
    std::string k = str_of(kind);
    if (k != "dir" && k != "file") return std::nullopt;
    e.kind = k == "dir" ? Kind::dir : Kind::file;
    e.path = str_of(path);
    std::string m = str_of(mode);
    char *end = nullptr;
    unsigned long bits = std::strtoul(m.c_str(), &end, 8);
    // strtoul alone would accept leading blanks, a sign or a "0" prefix followed by junk, so the
    // digits are checked too. "0755" gives 493 (7*64 + 5*8 + 5); the highest value accepted is
    // 07777, the permission bits with setuid, setgid and sticky.
    if (m.empty() || *end != '\0' || m.find_first_not_of("01234567") != std::string::npos || bits > 07777) {
        return std::nullopt;
    }
    e.mode = static_cast<unsigned>(bits);
    if (!plain_absolute(e.path) || !get_id(yyjson_obj_get(o, "uid"), &e.uid) ||
        !get_id(yyjson_obj_get(o, "gid"), &e.gid) || !get_int(yyjson_obj_get(o, "atime_ns"), &e.atime_ns) ||
        !get_int(yyjson_obj_get(o, "mtime_ns"), &e.mtime_ns) || !read_xattrs(yyjson_obj_get(o, "xattrs"), &e.xattrs)) {
        return std::nullopt;
    }
    if (!read_identity(o, &e)) return std::nullopt;
    yyjson_val *pa = yyjson_obj_get(o, "parent_atime_ns"), *pm = yyjson_obj_get(o, "parent_mtime_ns");
    // Both parent times or neither: one alone fails the entry.
    if (pa || pm) {
        std::pair<int64_t, int64_t> times;
        if (!get_int(pa, &times.first) || !get_int(pm, &times.second)) return std::nullopt;
        e.parent_times = times;
    }
    return e;
}

bool read_header(yyjson_val *o, JournalFile *j) {
    yyjson_val *magic = yyjson_obj_get(o, "journal"), *version = yyjson_obj_get(o, "version");
    yyjson_val *roots = yyjson_obj_get(o, "roots");
    if (!yyjson_equals_str(magic, "edclean") || !yyjson_is_str(version) || !yyjson_is_arr(roots) ||
        !get_int(yyjson_obj_get(o, "started_ns"), &j->started_ns)) {
        return false;
    }
    j->version = str_of(version);
    yyjson_val *host = yyjson_obj_get(o, "host"), *run = yyjson_obj_get(o, "run"), *rank = yyjson_obj_get(o, "rank");
    yyjson_val *attempt = yyjson_obj_get(o, "attempt");
    int64_t r = 0, a = 0;
    if ((host && !yyjson_is_str(host)) || (run && !yyjson_is_str(run)) ||
        (rank && (!get_int(rank, &r) || r < 0 || r > INT_MAX)) ||
        (attempt && (!get_int(attempt, &a) || a < 0 || a > INT_MAX))) {
        return false;
    }
    if (host) j->host = str_of(host);
    if (run) j->run = str_of(run);
    if (rank) j->rank = static_cast<int>(r);
    j->attempt = static_cast<int>(a);
    size_t i, n;
    yyjson_val *root;
    yyjson_arr_foreach(roots, i, n, root) {
        if (!yyjson_is_str(root) || !plain_absolute(str_of(root))) return false;
        j->roots.push_back(str_of(root));
    }
    return true;
}

// One line after the header: an entry or an outcome. false when it is
// neither.
bool read_record(yyjson_val *o, JournalFile *j, bool dev_from_here) {
    yyjson_val *outcome = yyjson_obj_get(o, "outcome");
    if (!outcome) {
        std::optional<JournalEntry> e = read_entry(o);
        if (e) e->dev_from_here = dev_from_here;
        if (e) j->entries.push_back(std::move(*e));
        return e.has_value();
    }
    int64_t n = 0;
    Recorded r;
    if (!get_int(yyjson_obj_get(o, "n"), &n)) return false;
    if (yyjson_equals_str(outcome, "removed"))
        r.fate = Fate::removed;
    else if (yyjson_equals_str(outcome, "kept"))
        r.fate = Fate::kept;
    else
        return false;
    if (yyjson_val *pm = yyjson_obj_get(o, "parent_mtime_ns")) {
        int64_t t = 0;
        if (!get_int(pm, &t)) return false;
        r.parent_mtime_ns = t;
    }
    j->results[n] = r;
    return true;
}

}  // namespace

// Reading stops, for Reading::header, at the first block holding a newline.
std::optional<std::string> read_own_file(const std::string &path, Reading reading, std::string *error) {
    error->clear();
    ed::Fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.ok() || fstat(fd.get(), &st) != 0) {
        *error = std::string(errno == ELOOP ? "a symbolic link" : std::strerror(errno));
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode))
        *error = "a directory (to restore some paths only, name the journal first)";
    else if (!S_ISREG(st.st_mode))
        *error = "not a regular file";
    else if (st.st_uid != geteuid())
        *error = "it belongs to another user";
    else if (st.st_mode & 022)
        *error = "others may write to it";
    if (!error->empty()) return std::nullopt;
    std::string text;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd.get(), buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::strerror(errno);
            return std::nullopt;
        }
        text.append(buf, static_cast<size_t>(n));
        if (reading == Reading::header && std::memchr(buf, '\n', static_cast<size_t>(n))) break;
    }
    return text;
}

JournalSummary summary_of(JournalFile j) {
    JournalSummary s;
    s.path = std::move(j.path);
    s.started_ns = j.started_ns;
    s.roots = std::move(j.roots);
    for (const JournalEntry &e : j.entries) {
        Fate f = j.result_of(e).fate;
        s.removed += f == Fate::removed;
        s.in_hand += f == Fate::unknown;
    }
    return s;
}

Recorded JournalFile::result_of(const JournalEntry &e) const {
    // An entry without an outcome gets the default, Fate::unknown, which summary_of counts as in
    // hand.
    auto it = results.find(e.n);
    return it == results.end() ? Recorded{} : it->second;
}

std::optional<JournalFile> read_journal(const std::string &path, std::string *error, Reading reading) {
    error->clear();
    std::optional<std::string> text = read_own_file(path, reading, error);
    if (!text) return std::nullopt;
    JournalFile j;
    j.path = path;
    size_t at = 0;
    bool have_header = false, dev_from_here = true;
    for (long line_no = 1; at < text->size(); line_no++) {
        size_t end = text->find('\n', at);
        if (end == std::string::npos) break;  // cut short: never acted upon
        ed::JsonDoc doc(yyjson_read(text->data() + at, end - at, 0));
        yyjson_val *o = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
        at = end + 1;
        if (line_no == 1 && !(yyjson_is_obj(o) && read_header(o, &j))) {
            *error = "not an edclean journal";
            return std::nullopt;
        }
        if (line_no == 1) dev_from_here = j.host.empty() || j.host == host_name();
        have_header = true;
        if (reading == Reading::header) break;
        if (line_no > 1 && !(yyjson_is_obj(o) && read_record(o, &j, dev_from_here))) {
            j.problems.push_back("line " + std::to_string(line_no) + " is not a journal record");
        }
    }
    if (!have_header) {
        *error = "not an edclean journal";
        return std::nullopt;
    }
    return j;
}

std::vector<std::string> files_in(const std::string &dir, const std::string &suffix) {
    std::vector<std::string> out;
    std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(dir.c_str()), closedir);
    while (struct dirent *de = d ? readdir(d.get()) : nullptr) {
        std::string name = de->d_name;
        if (name.size() > suffix.size() && name.ends_with(suffix)) out.push_back(dir + "/" + name);
    }
    return out;
}

void sort_by_start(std::vector<JournalSummary> *list) {
    std::sort(list->begin(), list->end(), [](const JournalSummary &a, const JournalSummary &b) {
        return a.started_ns != b.started_ns ? a.started_ns < b.started_ns : a.path < b.path;
    });
}

std::vector<JournalSummary> journals_in(const std::string &dir, Reading reading) {
    std::vector<JournalSummary> out;
    for (const std::string &path : files_in(dir, ".jsonl")) {
        std::string error;
        std::optional<JournalFile> j = read_journal(path, &error, reading);
        if (j) out.push_back(summary_of(std::move(*j)));
    }
    sort_by_start(&out);
    return out;
}

}  // namespace cli
