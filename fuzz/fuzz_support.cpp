#include "fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yyjson.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/json_doc.h"
#include "support/alone.h"

namespace edfuzz {

namespace {

std::string g_scratch;

int remove_entry(const char *p, const struct stat *, int type, struct FTW *) {
    // FTW_DEPTH reports a directory as FTW_DP after its contents, so rmdir finds it empty.
    // FTW_PHYS in the caller keeps links from being followed, so a link is unlinked and its target
    // left alone.
    if (type == FTW_DP) return rmdir(p);
    return unlink(p);
}

void remove_scratch() {
    if (!g_scratch.empty()) nftw(g_scratch.c_str(), remove_entry, 32, FTW_DEPTH | FTW_PHYS);
}

yyjson_doc *read_strict(const char *text) { return yyjson_read(text, std::strlen(text), YYJSON_READ_NOFLAG); }

}  // namespace

std::string scratch_dir(const char *tag) {
    const char *tmp = std::getenv("EDCLEAN_FUZZ_TMP");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/edclean-" + tag + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, NUL-terminated buffer.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    char real[PATH_MAX];
    if (!mkdtemp(buf.data()) || !realpath(buf.data(), real)) {
        std::perror("edclean fuzz: scratch directory");
        std::abort();
    }
    // Keeps the resolved path, because confined compares prefixes as text and would reject
    // canonical paths if the temporary directory were reached through a link.
    g_scratch = real;
    std::atexit(remove_scratch);
    return g_scratch;
}

bool make(const std::string &base, const Entry &e) {
    std::string p = base + "/" + e.rel;
    switch (e.kind) {
        case Entry::Dir:
            mkdir(p.c_str(), 0755);
            break;
        case Entry::File: {
            int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) return false;
            bool ok = write(fd, e.data.data(), e.data.size()) == static_cast<ssize_t>(e.data.size());
            close(fd);
            if (!ok) return false;
            break;
        }
        case Entry::Link:
            symlink((base + "/" + e.data).c_str(), p.c_str());
            break;
        case Entry::TextLink:
            symlink(e.data.c_str(), p.c_str());
            break;
    }
    return exists(p);
}

void run_alone() { edtest::run_alone_among_processes(); }

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> names_in(const std::string &path) {
    std::vector<std::string> out;
    DIR *d = opendir(path.c_str());
    if (!d) return out;
    while (struct dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.emplace_back(e->d_name);
    }
    closedir(d);
    return out;
}

bool confined(const std::string &path, const std::string &base, int cwd_depth) {
    size_t i = 0;
    int depth = cwd_depth;
    if (!path.empty() && path[0] == '/') {
        if (path.compare(0, base.size(), base) != 0) return false;
        // The prefix must end at a component boundary: with base /tmp/x, the path /tmp/xy is
        // refused.
        if (path.size() > base.size() && path[base.size()] != '/') return false;
        i = base.size();
        depth = 0;
    }
    while (i < path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(i, end - i);
        if (part == "..") {
            // Checked at every step, not only at the end, so a path that leaves base and comes
            // back is refused too. From depth 1, "../o" goes 0, 1 and passes, while "../../o"
            // reaches -1.
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            depth++;
        }
        i = end + 1;
    }
    return true;
}

bool protected_outside(const std::string &p) {
    size_t i = 0;
    while (i < p.size() && p[i] == '/') i++;
    // A relative path is not protected, even one spelled "usr".
    if (i == 0) return false;
    if (i == p.size()) return true;
    if (p.compare(i, 3, "usr") != 0) return false;
    // Only slashes may follow: "//usr/" passes, "/usr/lib" and "/usrx" do not.
    for (i += 3; i < p.size(); i++) {
        if (p[i] != '/') return false;
    }
    return true;
}

bool read_string_array(const char *text, std::vector<std::string> *out, std::string *bad) {
    out->clear();
    bad->clear();
    ed::JsonDoc doc(read_strict(text));
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    // Text that does not parse gives a null root, which also ends here.
    if (!yyjson_is_arr(root)) return false;
    size_t i, n;
    yyjson_val *v;
    yyjson_arr_foreach(root, i, n, v) {
        if (!yyjson_is_str(v)) {
            // Only the first fault is kept, but the loop goes on, so the caller still gets the
            // later strings to check for confinement.
            if (bad->empty()) *bad = "array elements must be strings";
            continue;
        }
        std::string s(yyjson_get_str(v), yyjson_get_len(v));
        if (s.find('\0') != std::string::npos && bad->empty()) *bad = "invalid json array";
        // A string holding a, NUL, b is stored as "a"; without a NUL, find gives npos and substr
        // keeps it whole.
        out->push_back(s.substr(0, s.find('\0')));
    }
    return true;
}

namespace {

// The strings of an array member; false when it is not an array of strings
// that each read whole as a C string.
bool read_member(yyjson_val *v, std::vector<std::string> *out) {
    // A null pointer means the member is absent, which counts as an empty list; a JSON null is a
    // value and fails the array check below.
    if (!v) return true;
    if (!yyjson_is_arr(v)) return false;
    size_t i, n;
    yyjson_val *e;
    yyjson_arr_foreach(v, i, n, e) {
        if (!yyjson_is_str(e)) return false;
        std::string s(yyjson_get_str(e), yyjson_get_len(e));
        if (s.find('\0') != std::string::npos) return false;
        out->push_back(s);
    }
    return true;
}

}  // namespace

// The paths of a "links" member, each of an object {"path":P,"target":T}
// whose first members of those names are strings without NUL.
bool read_links(yyjson_val *v, std::vector<std::string> *out) {
    if (!v) return true;
    if (!yyjson_is_arr(v)) return false;
    size_t i, n;
    yyjson_val *e;
    yyjson_arr_foreach(v, i, n, e) {
        std::vector<std::string> both;
        for (const char *key : {"path", "target"}) {
            yyjson_val *s = yyjson_is_obj(e) ? yyjson_obj_get(e, key) : nullptr;
            if (!yyjson_is_str(s) || std::memchr(yyjson_get_str(s), '\0', yyjson_get_len(s))) return false;
            both.emplace_back(yyjson_get_str(s));
        }
        out->push_back(both[0]);
    }
    return true;
}

// The paths of a "junk_files" member, each of an object {"path":P,
// "size":N,"sha256":H}: P a string without NUL, N unsigned, H 64
// hexadecimal digits.
bool read_junk(yyjson_val *v, std::vector<std::string> *out) {
    if (!v) return true;
    if (!yyjson_is_arr(v)) return false;
    size_t i, n;
    yyjson_val *e;
    yyjson_arr_foreach(v, i, n, e) {
        yyjson_val *path = yyjson_is_obj(e) ? yyjson_obj_get(e, "path") : nullptr;
        yyjson_val *size = yyjson_is_obj(e) ? yyjson_obj_get(e, "size") : nullptr;
        yyjson_val *digest = yyjson_is_obj(e) ? yyjson_obj_get(e, "sha256") : nullptr;
        if (!yyjson_is_str(path) || std::memchr(yyjson_get_str(path), '\0', yyjson_get_len(path)) ||
            !yyjson_is_uint(size) || !yyjson_is_str(digest) || yyjson_get_len(digest) != 64 ||
            std::strspn(yyjson_get_str(digest), "0123456789abcdefABCDEF") != 64) {
            return false;
        }
        out->emplace_back(yyjson_get_str(path));
    }
    return true;
}

std::string read_remove_request(const char *text, std::vector<std::string> *files, std::vector<std::string> *dirs,
                                std::vector<std::string> *links, std::vector<std::string> *junk) {
    files->clear();
    dirs->clear();
    links->clear();
    junk->clear();
    ed::JsonDoc doc(read_strict(text));
    if (!doc) return "invalid request_json";
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    if (!yyjson_is_obj(root)) return "request_json must be object";
    // yyjson_obj_get finds the first member of a name.
    if (!read_member(yyjson_obj_get(root, "files"), files)) return "files must be an array of strings";
    if (!read_member(yyjson_obj_get(root, "dirs"), dirs)) return "dirs must be an array of strings";
    if (!read_links(yyjson_obj_get(root, "links"), links)) return "links must be an array of path and target objects";
    if (!read_junk(yyjson_obj_get(root, "junk_files"), junk))
        return "junk_files must be an array of path, size and sha256 objects";
    return "";
}

Root read_root(const char *text) {
    ed::JsonDoc doc(read_strict(text));
    if (!doc) return Root::Invalid;
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    return yyjson_is_arr(root) ? Root::Array : yyjson_is_obj(root) ? Root::Object : Root::Other;
}

void fail(const std::string &what, const unsigned char *data, size_t size) {
    std::fprintf(stderr, "edclean fuzz: %s\ninput (%zu bytes):", what.c_str(), size);
    // Dumps at most 512 bytes; the size printed above is still the full one.
    for (size_t i = 0; i < size && i < 512; i++) std::fprintf(stderr, " %02x", data[i]);
    std::fprintf(stderr, "\n");
    std::abort();
}

}  // namespace edfuzz
