// Fuzzes the request readers behind edclean_scan, and the walk behind them.
//
// Input: the roots text, then optionally a NUL and the options text (no NUL
// means options NULL). The roots point into a small fixed tree that is the
// current directory, so that accepted requests really walk. The oracle:
// a refused request carries the message its texts call for; a document is
// strict compact JSON whose paths are canonical, inside the tree, unique,
// and really are empty directories and zero-byte regular files; with
// "report_skipped", "excluded" holds one count per pattern; with "subtrees"
// or "budget", the call enters no more directories than its budget, lists
// deferred and undecided directories that exist, never an undecided one as
// empty and nothing at or below a deferred one; with "dangling_links", each
// listed link is a link inside the tree with the text given, whose target
// the system cannot find; with "junk", each listed junk file is a regular
// file of a junk name inside the tree, of the size given, in a listed
// directory.
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yyjson.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/json_doc.h"
#include "edclean.h"
#include "fuzz_support.h"

namespace {

using edfuzz::Entry;

// The tree every scan walks: empty chains, hidden entries, zero-byte files,
// names that need escaping or are not UTF-8, links that stay inside.
const Entry kTree[] = {
    {Entry::Dir, "t", ""},
    {Entry::Dir, "t/a", ""},
    {Entry::Dir, "t/a/b", ""},
    {Entry::Dir, "t/a/b/c", ""},
    {Entry::Dir, "t/a/d", ""},
    {Entry::Link, "t/a/lnk", "t/a/b"},
    {Entry::Dir, "t/e", ""},
    {Entry::Dir, "t/h", ""},
    {Entry::Dir, "t/h/.hid", ""},
    {Entry::File, "t/h/.z", ""},
    {Entry::Dir, "t/home", ""},
    {Entry::Dir, "t/m", ""},
    {Entry::Dir, "t/m/sp ace", ""},
    {Entry::Dir, "t/m/quo\"te", ""},
    {Entry::File, "t/m/back\\slash", ""},
    {Entry::File, "t/m/line\nbreak", ""},
    {Entry::Dir, "t/deep", ""},
    {Entry::Dir, "t/deep/x", ""},
    {Entry::Dir, "t/deep/x/y", ""},
    {Entry::Dir, "t/bad", ""},
    {Entry::File, "t/bad/\xff\xfe", ""},
    {Entry::Dir, "t/full", ""},
    {Entry::File, "t/full/data", "content"},
    {Entry::File, "t/z0", ""},
    {Entry::File, "t/.z", ""},
    {Entry::Link, "t/ln", "t/a"},
    {Entry::Link, "t/dangling", "t/nowhere"},
    {Entry::Dir, "t/dg", ""},
    {Entry::Link, "t/dg/l", "t/nowhere/x"},
    {Entry::TextLink, "t/dg/through", "../z0/x"},
    {Entry::TextLink, "t/dg/lock", "gone"},
    {Entry::TextLink, "t/dg/loop", "loop/x"},
    {Entry::File, "t/dg/z", ""},
    {Entry::Dir, "t/jk", ""},
    {Entry::File, "t/jk/.DS_Store", std::string("\0\0\0\1Bud1", 8)},
    {Entry::File, "t/jk/desktop.ini", "[.ShellClassInfo]\n"},
    {Entry::Dir, "t/jk/in", ""},
    {Entry::File, "t/jk/in/Thumbs.db", std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8)},
    {Entry::File, "t/full/.DS_Store", std::string("\0\0\0\1Bud1", 8)},
};

std::string g_base;  // the scratch directory
std::string g_tree;  // g_base + "/t", the current directory

bool starts_with(const std::string &s, const std::string &p) { return s.compare(0, p.size(), p) == 0; }

// What an options text that reads as an object asks for, worked out from
// the documented rules: the first occurrence of each key, flags as booleans
// or by the low 32 bits of an integer.
struct Asked {
    std::set<std::string> roots;  // canonical; a root itself is never excluded
    bool exclude_ok = true;
    std::vector<std::string> name_patterns;  // exclusions without '/'
    size_t patterns = 0;                     // all exclusions
    bool report_skipped = false;
    bool cascade = false;
    bool dangling_links = false;
    bool junk = false;
    bool subtrees_ok = true;
    bool has_subtrees = false;
    bool budget_ok = true;
    uint64_t budget = 0;  // 0: none
    bool bounded() const { return has_subtrees || budget > 0; }
};

yyjson_val *first_member(yyjson_val *obj, const char *key) {
    yyjson_obj_iter it;
    yyjson_obj_iter_init(obj, &it);
    while (yyjson_val *k = yyjson_obj_iter_next(&it)) {
        if (yyjson_get_len(k) == std::strlen(key) && std::memcmp(yyjson_get_str(k), key, yyjson_get_len(k)) == 0)
            return yyjson_obj_iter_get_val(k);
    }
    return nullptr;
}

bool flag_of(yyjson_val *v) {
    if (yyjson_is_bool(v)) return yyjson_get_bool(v);
    if (yyjson_is_int(v)) return static_cast<uint32_t>(yyjson_get_uint(v)) != 0;
    return false;
}

// names joined by single '/', none of them empty, "." or "..".
bool plain_relative(const std::string &p) {
    if (p.empty() || p.find('\0') != std::string::npos) return false;
    size_t start = 0;
    for (;;) {
        size_t end = p.find('/', start);
        const std::string name = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (name.empty() || name == "." || name == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

Asked asked_by(const char *options) {
    Asked a;
    if (!options || options[0] == '\0') return a;
    ed::JsonDoc doc(yyjson_read(options, std::strlen(options), YYJSON_READ_NOFLAG));
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    if (yyjson_is_obj(root)) {
        a.report_skipped = flag_of(first_member(root, "report_skipped"));
        a.cascade = flag_of(first_member(root, "cascade"));
        a.dangling_links = flag_of(first_member(root, "dangling_links"));
        a.junk = flag_of(first_member(root, "junk"));
        if (yyjson_val *ex = first_member(root, "exclude")) {
            a.exclude_ok = yyjson_is_arr(ex);
            size_t i, n;
            yyjson_val *e;
            yyjson_arr_foreach(ex, i, n, e) {
                if (!yyjson_is_str(e)) {
                    a.exclude_ok = false;
                    continue;
                }
                std::string pat(yyjson_get_str(e), yyjson_get_len(e));
                a.patterns++;
                if (pat.find('\0') != std::string::npos) a.exclude_ok = false;
                if (pat.find('/') == std::string::npos) a.name_patterns.push_back(pat);
            }
        }
        if (yyjson_val *sub = first_member(root, "subtrees")) {
            a.has_subtrees = true;
            a.subtrees_ok = yyjson_is_arr(sub);
            size_t i, n;
            yyjson_val *e;
            yyjson_arr_foreach(sub, i, n, e) {
                if (!yyjson_is_str(e) || !plain_relative(std::string(yyjson_get_str(e), yyjson_get_len(e))))
                    a.subtrees_ok = false;
            }
        }
        if (yyjson_val *b = first_member(root, "budget")) {
            a.budget_ok = yyjson_is_uint(b) && yyjson_get_uint(b) >= 1;
            if (a.budget_ok) a.budget = yyjson_get_uint(b);
        }
    }
    return a;
}

// The message the texts call for when they cannot be read, or "" when they
// can and the roots decide.
std::string reader_message(const char *roots, const char *options) {
    if (options && options[0] != '\0' && std::strcmp(options, "{}") != 0) {
        edfuzz::Root r = edfuzz::read_root(options);
        if (r == edfuzz::Root::Invalid) return "invalid options_json";
        if (r != edfuzz::Root::Object) return "options_json must be object";
        Asked a = asked_by(options);
        if (!a.exclude_ok) return "exclude must be an array of strings";
        if (!a.subtrees_ok) return "subtrees must be an array of relative paths below the root";
        if (!a.budget_ok) return "budget must be a positive integer";
    }
    edfuzz::Root r = edfuzz::read_root(roots);
    if (r == edfuzz::Root::Invalid) return "invalid json array";
    if (r != edfuzz::Root::Array) return "expected JSON array";
    return "";
}

bool is_root_refusal(const std::string &err) {
    static const char *const kExact[] = {"empty dirs list",
                                         "empty path in dirs",
                                         "refused: path contains ..",
                                         "refused: symlink root",
                                         "failed to build result JSON",
                                         "array elements must be strings",
                                         "invalid json array",
                                         "subtrees and budget take exactly one root"};
    static const char *const kPrefix[] = {"refused: system root (",
                                          "root not found: ", "not a directory: ", "realpath failed: "};
    for (const char *m : kExact) {
        if (err == m) return true;
    }
    for (const char *m : kPrefix) {
        if (starts_with(err, m)) return true;
    }
    return false;
}

enum class Listed { EmptyDir, ZeroFile, Unreadable, Bounded };

// Checks one array member of a document; every path must be what it claims,
// and no listed name may be one the request excluded.
void check_paths(yyjson_val *arr, Listed what, const Asked &asked, const uint8_t *data, size_t size) {
    const bool dirs = what != Listed::ZeroFile;
    if (!yyjson_is_arr(arr)) edfuzz::fail("a path member is not an array", data, size);
    std::set<std::string> seen;
    size_t i, n;
    yyjson_val *v;
    yyjson_arr_foreach(arr, i, n, v) {
        if (!yyjson_is_str(v)) edfuzz::fail("a reported path is not a string", data, size);
        std::string p(yyjson_get_str(v), yyjson_get_len(v));
        if (p != g_tree && !starts_with(p, g_tree + "/")) edfuzz::fail("reported outside the tree: " + p, data, size);
        if (!seen.insert(p).second) edfuzz::fail("reported twice: " + p, data, size);
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) edfuzz::fail("reported but missing: " + p, data, size);
        if (dirs && !S_ISDIR(st.st_mode)) edfuzz::fail("reported as a directory: " + p, data, size);
        if (!dirs && !(S_ISREG(st.st_mode) && st.st_size == 0))
            edfuzz::fail("reported as a zero-byte file: " + p, data, size);
        const std::string name = p.substr(p.rfind('/') + 1);
        for (const std::string &pat : asked.name_patterns) {
            if (!asked.roots.count(p) && fnmatch(pat.c_str(), name.c_str(), 0) == 0 && what != Listed::Unreadable)
                edfuzz::fail("listed although excluded by '" + pat + "': " + p, data, size);
        }
    }
}

std::set<std::string> strings_of(yyjson_val *arr) {
    std::set<std::string> out;
    size_t i, n;
    yyjson_val *v;
    yyjson_arr_foreach(arr, i, n, v) out.emplace(yyjson_get_str(v), yyjson_get_len(v));
    return out;
}

// The paths of "dangling_links", each checked: a link inside the tree,
// listed once, with the text readlink gives, whose target stat cannot find,
// and never a lock token.
std::set<std::string> checked_links(yyjson_val *arr, const uint8_t *data, size_t size) {
    if (!yyjson_is_arr(arr)) edfuzz::fail("dangling_links is not an array", data, size);
    std::set<std::string> out;
    size_t i, n;
    yyjson_val *v;
    yyjson_arr_foreach(arr, i, n, v) {
        yyjson_val *path = yyjson_obj_get(v, "path"), *target = yyjson_obj_get(v, "target");
        if (!yyjson_is_str(path) || !yyjson_is_str(target) || yyjson_obj_size(v) != 2)
            edfuzz::fail("a dangling link is not {path, target}", data, size);
        const std::string p = yyjson_get_str(path);
        if (!starts_with(p, g_tree + "/")) edfuzz::fail("a link listed outside the tree: " + p, data, size);
        if (!out.insert(p).second) edfuzz::fail("a link listed twice: " + p, data, size);
        char text[4096];
        ssize_t len = readlink(p.c_str(), text, sizeof text);
        struct stat st;
        if (len < 0 || std::string(text, static_cast<size_t>(len)) != yyjson_get_str(target) ||
            stat(p.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR))
            edfuzz::fail("listed as a dangling link: " + p, data, size);
        if (p.substr(p.rfind('/') + 1) == "lock") edfuzz::fail("a lock token offered: " + p, data, size);
    }
    return out;
}

// The paths of "junk_files", each checked: a regular file of a junk name
// inside the tree, listed once, of the size given, with a digest of 64
// hexadecimal digits, in a directory listed empty.
std::set<std::string> checked_junk(yyjson_val *arr, const std::set<std::string> &dirs, const uint8_t *data,
                                   size_t size) {
    if (!yyjson_is_arr(arr)) edfuzz::fail("junk_files is not an array", data, size);
    std::set<std::string> out;
    size_t i, n;
    yyjson_val *v;
    yyjson_arr_foreach(arr, i, n, v) {
        yyjson_val *path = yyjson_obj_get(v, "path"), *bytes = yyjson_obj_get(v, "size");
        yyjson_val *digest = yyjson_obj_get(v, "sha256");
        if (!yyjson_is_str(path) || !yyjson_is_uint(bytes) || !yyjson_is_str(digest) || yyjson_obj_size(v) != 3 ||
            yyjson_get_len(digest) != 64 || std::strspn(yyjson_get_str(digest), "0123456789abcdef") != 64)
            edfuzz::fail("a junk file is not {path, size, sha256}", data, size);
        const std::string p = yyjson_get_str(path);
        const std::string name = p.substr(p.rfind('/') + 1);
        struct stat st;
        if (!starts_with(p, g_tree + "/") || !out.insert(p).second || lstat(p.c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != yyjson_get_uint(bytes) ||
            !(name == ".DS_Store" || name == "Thumbs.db" || name == "desktop.ini" || name == ".directory" ||
              starts_with(name, "._")) ||
            !dirs.count(p.substr(0, p.rfind('/'))))
            edfuzz::fail("listed as junk: " + p, data, size);
    }
    return out;
}

// Removing the lists in order removes every listed directory whole: each
// entry of one is a listed directory, a listed junk file or, under cascade,
// a listed file or link.
void check_removes_all(yyjson_val *root, const Asked &asked, const uint8_t *data, size_t size) {
    const std::set<std::string> dirs = strings_of(yyjson_obj_get(root, "empty_dirs"));
    const std::set<std::string> files = strings_of(yyjson_obj_get(root, "zero_files"));
    const std::set<std::string> links = asked.dangling_links
                                            ? checked_links(yyjson_obj_get(root, "dangling_links"), data, size)
                                            : std::set<std::string>{};
    const std::set<std::string> junk =
        asked.junk ? checked_junk(yyjson_obj_get(root, "junk_files"), dirs, data, size) : std::set<std::string>{};
    for (const std::string &d : dirs) {
        for (const std::string &name : edfuzz::names_in(d)) {
            const std::string p = d + "/" + name;
            if (!dirs.count(p) && !junk.count(p) && !(asked.cascade && (files.count(p) || links.count(p))))
                edfuzz::fail("a listed directory holds what is not listed: " + p, data, size);
        }
    }
}

bool at_or_below(const std::string &p, const std::string &dir) { return p == dir || starts_with(p, dir + "/"); }

// A bounded call's two members: directories of the tree that no name
// pattern excludes; nothing listed lies at or below a deferred one, and no
// undecided one is listed empty.
void check_bounded(yyjson_val *root, const Asked &asked, const uint8_t *data, size_t size) {
    check_paths(yyjson_obj_get(root, "deferred"), Listed::Bounded, asked, data, size);
    check_paths(yyjson_obj_get(root, "undecided"), Listed::Bounded, asked, data, size);
    const std::set<std::string> deferred = strings_of(yyjson_obj_get(root, "deferred"));
    const std::set<std::string> undecided = strings_of(yyjson_obj_get(root, "undecided"));
    const std::set<std::string> empty = strings_of(yyjson_obj_get(root, "empty_dirs"));
    for (const std::string &u : undecided) {
        if (empty.count(u)) edfuzz::fail("undecided and listed empty: " + u, data, size);
    }
    for (const char *key : {"empty_dirs", "zero_files", "undecided"}) {
        for (const std::string &p : strings_of(yyjson_obj_get(root, key))) {
            for (const std::string &d : deferred) {
                if (at_or_below(p, d)) edfuzz::fail(p + " is listed, yet " + d + " was deferred", data, size);
            }
        }
    }
}

void check_document(const char *text, const Asked &asked, const uint8_t *data, size_t size) {
    if (std::strchr(text, '\n')) edfuzz::fail("the document is not one line", data, size);
    ed::JsonDoc doc(yyjson_read(text, std::strlen(text), YYJSON_READ_NOFLAG));
    if (!doc) edfuzz::fail(std::string("the document is not strict JSON: ") + text, data, size);
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    std::vector<const char *> keys = {"empty_dirs", "zero_files"};
    if (asked.junk) keys.push_back("junk_files");
    if (asked.dangling_links) keys.push_back("dangling_links");
    keys.push_back("scanned_dirs");
    if (asked.report_skipped) keys.insert(keys.end(), {"unreadable_dirs", "skipped_entries", "excluded"});
    if (asked.bounded()) keys.insert(keys.end(), {"deferred", "undecided"});
    if (!yyjson_is_obj(root) || yyjson_obj_size(root) != keys.size())
        edfuzz::fail("not an object of " + std::to_string(keys.size()) + " members: " + text, data, size);
    yyjson_obj_iter it;
    yyjson_obj_iter_init(root, &it);
    for (const char *key : keys) {
        yyjson_val *k = yyjson_obj_iter_next(&it);
        if (!k || std::strcmp(yyjson_get_str(k), key) != 0)
            edfuzz::fail(std::string("member order: ") + text, data, size);
    }
    check_paths(yyjson_obj_get(root, "empty_dirs"), Listed::EmptyDir, asked, data, size);
    check_paths(yyjson_obj_get(root, "zero_files"), Listed::ZeroFile, asked, data, size);
    check_removes_all(root, asked, data, size);
    yyjson_val *count = yyjson_obj_get(root, "scanned_dirs");
    if (!yyjson_is_int(count) || yyjson_get_sint(count) < (asked.has_subtrees ? 0 : 1))
        edfuzz::fail("scanned_dirs is not a count", data, size);
    if (asked.budget > 0 && static_cast<uint64_t>(yyjson_get_sint(count)) > asked.budget)
        edfuzz::fail("more directories entered than the budget allows: " + std::string(text), data, size);
    if (asked.bounded()) check_bounded(root, asked, data, size);
    if (asked.report_skipped) {
        check_paths(yyjson_obj_get(root, "unreadable_dirs"), Listed::Unreadable, asked, data, size);
        yyjson_val *skipped = yyjson_obj_get(root, "skipped_entries");
        if (!yyjson_is_int(skipped) || yyjson_get_sint(skipped) < 0)
            edfuzz::fail("skipped_entries is not a count", data, size);
        yyjson_val *excluded = yyjson_obj_get(root, "excluded");
        if (!yyjson_is_arr(excluded) || yyjson_arr_size(excluded) != asked.patterns)
            edfuzz::fail("excluded does not hold one count per pattern: " + std::string(text), data, size);
        size_t i, n;
        yyjson_val *c;
        yyjson_arr_foreach(excluded, i, n, c) {
            if (!yyjson_is_int(c) || yyjson_get_sint(c) < 0)
                edfuzz::fail("an excluded count is not a count", data, size);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    edfuzz::run_alone();
    g_base = edfuzz::scratch_dir("fuzz-scan");
    for (const Entry &e : kTree) {
        if (!edfuzz::make(g_base, e)) std::abort();
    }
    g_tree = g_base + "/t";
    setenv("HOME", (g_tree + "/home").c_str(), 1);
    if (chdir(g_tree.c_str()) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t nul = input.find('\0');
    const std::string roots = input.substr(0, nul);
    std::string options_text;
    const char *options = nullptr;
    if (nul != std::string::npos) {
        options_text = input.substr(nul + 1);
        options = options_text.c_str();  // read up to its own first NUL
    }

    // Keep every walk inside the tree (cwd is one level below the scratch
    // directory); requests that name anything else are not sent.
    std::vector<std::string> paths;
    std::string bad_element;
    edfuzz::read_string_array(roots.c_str(), &paths, &bad_element);
    for (const std::string &p : paths) {
        if (!edfuzz::confined(p, g_base, 1) && !edfuzz::protected_outside(p)) return 0;
    }

    char *doc = edclean_scan(roots.c_str(), options);
    const std::string err = edclean_last_error();
    const std::string expected = reader_message(roots.c_str(), options);
    if (!expected.empty()) {
        if (doc || err != expected) edfuzz::fail("expected '" + expected + "', got '" + err + "'", data, size);
        return 0;
    }
    if (!doc) {
        if (!is_root_refusal(err)) edfuzz::fail("unexpected refusal '" + err + "'", data, size);
        if (paths.empty() && bad_element.empty() && err != "empty dirs list")
            edfuzz::fail("empty request: " + err, data, size);
        if (!bad_element.empty() && err != bad_element) edfuzz::fail("first bad element: " + err, data, size);
        return 0;
    }
    if (!err.empty()) edfuzz::fail("a document with a message: " + err, data, size);
    if (!bad_element.empty() || paths.empty()) edfuzz::fail("a document for a request to refuse", data, size);
    Asked asked = asked_by(options);
    for (const std::string &p : paths) {
        char real[PATH_MAX];
        if (realpath(p.c_str(), real)) asked.roots.insert(real);
    }
    check_document(doc, asked, data, size);
    edclean_free_string(doc);
    return 0;
}
