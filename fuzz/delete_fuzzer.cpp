// Fuzzes the request readers behind edclean_delete_dirs,
// edclean_delete_files and edclean_remove, and the checks behind them.
//
// Input: one mode byte, then the request text. 'f' deletes files; 'r' sends
// a batch request to edclean_remove (after a scan with hidden entries on
// when the byte after it is 'h'); 'h' deletes directories after a scan with
// hidden entries on; anything else deletes directories after a scan with
// default options. The paths point
// into a scratch tree (the current directory, the only scanned root) that is
// rebuilt after every run, beside a sibling tree that is never scanned.
// The oracle: only entries that the request named and that may go (empty
// directories, zero-byte files, never the home directory, a link or what
// is outside the root) disappear; the count is the number that did; -1
// comes exactly with the reader's message; a short count leaves a refusal.
// For the batch call: NULL comes exactly with the reader's message and
// nothing removed; otherwise there is one result per path, junk files in
// the order given (only a junk file named in "junk_files" may go), files in
// the order given, then links in the order given (only a dangling one named in
// "links" may go), then directories deepest first, the results that say
// removed are exactly what went, and each refusal carries a message of the
// delete functions with its code.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <yyjson.h>

#include "common/json_doc.h"
#include "edclean.h"
#include "fuzz_support.h"

namespace {

using edfuzz::Entry;

enum Goes { Stays, DirMayGo, FileMayGo, LinkMayGo, JunkMayGo };

struct Fixture {
    Entry entry;
    Goes goes;
};

// Parents before children, so that rebuilding in order works.
const Fixture kTree[] = {
    {{Entry::Dir, "s", ""}, Stays},
    {{Entry::Dir, "s/a", ""}, DirMayGo},
    {{Entry::Dir, "s/a/b", ""}, DirMayGo},
    {{Entry::Dir, "s/a/b/c", ""}, DirMayGo},
    {{Entry::Dir, "s/d", ""}, DirMayGo},
    {{Entry::Dir, "s/e", ""}, DirMayGo},
    {{Entry::Dir, "s/e/.h", ""}, DirMayGo},
    {{Entry::Dir, "s/deep", ""}, DirMayGo},
    {{Entry::Dir, "s/deep/x", ""}, DirMayGo},
    {{Entry::Dir, "s/home", ""}, Stays},
    {{Entry::Dir, "s/full", ""}, Stays},
    {{Entry::File, "s/full/data", "content"}, Stays},
    // Goes only once its file has: in a batch whose files hold s/keep/z0.
    {{Entry::Dir, "s/keep", ""}, DirMayGo},
    {{Entry::File, "s/keep/z0", ""}, FileMayGo},
    {{Entry::File, "s/z1", ""}, FileMayGo},
    {{Entry::File, "s/.z2", ""}, FileMayGo},
    {{Entry::File, "s/big", "xx"}, Stays},
    {{Entry::File, "s/busy", ""}, Stays},  // held open for writing by the fuzzer itself
    {{Entry::Link, "s/ln", "s/d"}, Stays},
    {{Entry::Link, "s/lz", "s/z1"}, Stays},
    {{Entry::Link, "s/lo", "o/e"}, Stays},
    {{Entry::Link, "s/dangling", "s/none"}, LinkMayGo},
    {{Entry::TextLink, "s/gone", "none"}, LinkMayGo},
    {{Entry::Dir, "s/jk", ""}, DirMayGo},
    {{Entry::File, "s/jk/desktop.ini", "[x]"}, JunkMayGo},
    {{Entry::TextLink, "s/lock", "none"}, Stays},  // a lock token: never offered
    {{Entry::Dir, "o", ""}, Stays},
    {{Entry::Dir, "o/e", ""}, Stays},
    {{Entry::File, "o/z", ""}, Stays},
};

// The code of each message a path's result may carry.
const std::map<std::string, std::string> kCodeOf = {
    {"refused: path contains ..", "path_contains_dotdot"},
    {"refused: outside scanned roots", "outside_scanned_roots"},
    {"path not found", "path_not_found"},
    {"refused: symlink", "symlink"},
    {"refused: not a directory", "not_a_directory"},
    {"refused: system root", "system_root"},
    {"refused: directory no longer empty (TOCTOU)", "no_longer_empty"},
    {"rmdir failed", "rmdir_failed"},
    {"refused: not a regular file", "not_a_regular_file"},
    {"refused: file size != 0", "file_not_empty"},
    {"refused: file in use", "file_in_use"},
    {"unlink failed", "unlink_failed"},
    {"refused: not a symbolic link", "not_a_symlink"},
    {"refused: link target changed", "link_target_changed"},
    {"refused: link no longer dangles", "link_not_dangling"},
    {"refused: link never offered", "link_never_offered"},
    {"refused: not a junk name", "not_junk"},
    {"refused: junk over the size bound", "junk_over_bound"},
    {"refused: junk file changed", "junk_changed"},
};

const std::set<std::string> kRefusals = {
    "refused: path contains ..",
    "refused: outside scanned roots",
    "path not found",
    "refused: symlink",
    "refused: not a directory",
    "refused: system root",
    "refused: directory no longer empty (TOCTOU)",
    "rmdir failed",
    "refused: not a regular file",
    "refused: file size != 0",
    "refused: file in use",
    "unlink failed",
    "out of memory",
};

std::string g_base;  // the scratch directory; g_base + "/s" is the root and the current directory
int g_hidden = -1;   // include_hidden of the last scan

void scan_root(int include_hidden) {
    if (g_hidden == include_hidden) return;
    const std::string roots = "[\"" + g_base + "/s\"]";
    char *doc = edclean_scan(roots.c_str(), include_hidden ? "{\"include_hidden\":true}" : "{}");
    if (!doc) std::abort();
    edclean_free_string(doc);
    g_hidden = include_hidden;
}

// The entry a listed path names: its parent resolved, then its own last
// component, as the entry that a removal would take. "" when there is none.
std::string named_entry(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return "";
    char real[PATH_MAX];
    if (!realpath(parent.c_str(), real)) return "";
    return std::string(real) + "/" + name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    edfuzz::run_alone();
    g_base = edfuzz::scratch_dir("fuzz-delete");
    for (const Fixture &f : kTree) {
        if (!edfuzz::make(g_base, f.entry)) std::abort();
    }
    // A zero-byte file some program is writing: never removed.
    if (open((g_base + "/s/busy").c_str(), O_WRONLY | O_CLOEXEC) < 0) std::abort();
    setenv("HOME", (g_base + "/s/home").c_str(), 1);
    if (chdir((g_base + "/s").c_str()) != 0) std::abort();
    scan_root(0);
    return 0;
}

namespace {

// Rebuilds what a run removed.
void rebuild() {
    for (const Fixture &f : kTree) {
        if (!edfuzz::make(g_base, f.entry)) std::abort();
    }
}

// Never aim outside the scratch directory, but for what can never go.
bool all_confined(const std::vector<std::string> &paths) {
    for (const std::string &p : paths) {
        if (!edfuzz::confined(p, g_base, 1) && !edfuzz::protected_outside(p)) return false;
    }
    return true;
}

// The fixture entries that are gone, each checked against what may go: a
// file that may go named (by the entry it leads to) among `files`, a
// directory that may go named among `dirs`, or a link that may go named
// among `links`, or a junk file that may go named among `junk`.
std::set<std::string> gone_entries(const std::set<std::string> &files, const std::set<std::string> &dirs,
                                   const uint8_t *data, size_t size, const std::set<std::string> &links = {},
                                   const std::set<std::string> &junk = {}) {
    std::set<std::string> gone;
    for (const Fixture &f : kTree) {
        const std::string abs = g_base + "/" + f.entry.rel;
        if (edfuzz::exists(abs)) continue;
        gone.insert(abs);
        if (f.goes == Stays) edfuzz::fail("removed " + f.entry.rel, data, size);
        const std::set<std::string> &named = f.goes == FileMayGo   ? files
                                             : f.goes == LinkMayGo ? links
                                             : f.goes == JunkMayGo ? junk
                                                                   : dirs;
        if (!named.count(abs)) {
            edfuzz::fail("removed without being named as its kind: " + f.entry.rel, data, size);
        }
    }
    return gone;
}

void named_entries(const std::vector<std::string> &paths, std::set<std::string> *named) {
    for (const std::string &p : paths) {
        if (!p.empty()) named->insert(named_entry(p));
    }
}

// One delete function on a JSON array.
void fuzz_list(bool files, const std::string &text, const uint8_t *data, size_t size) {
    std::vector<std::string> paths;
    std::string bad_element;
    const edfuzz::Root root = edfuzz::read_root(text.c_str());
    edfuzz::read_string_array(text.c_str(), &paths, &bad_element);
    if (!all_confined(paths)) return;
    std::set<std::string> named;
    named_entries(paths, &named);
    int non_empty = 0;
    for (const std::string &p : paths) non_empty += !p.empty();

    const int n = files ? edclean_delete_files(text.c_str()) : edclean_delete_dirs(text.c_str());
    const std::string err = edclean_last_error();
    const std::set<std::string> none;
    const int gone = static_cast<int>(gone_entries(files ? named : none, files ? none : named, data, size).size());

    std::string unusable;
    if (root == edfuzz::Root::Invalid) {
        unusable = "invalid json array";
    } else if (root != edfuzz::Root::Array) {
        unusable = "expected JSON array";
    } else if (!bad_element.empty()) {
        unusable = bad_element;
    } else if (paths.empty()) {
        unusable = files ? "invalid files list" : "invalid dirs list";
    }
    if (!unusable.empty()) {
        if (n != -1 || err != unusable)
            edfuzz::fail("expected -1 with '" + unusable + "', got '" + err + "'", data, size);
    } else {
        if (n != gone)
            edfuzz::fail("count " + std::to_string(n) + " for " + std::to_string(gone) + " removed", data, size);
        if (n < non_empty && !kRefusals.count(err)) edfuzz::fail("short count with '" + err + "'", data, size);
        if (non_empty == 0 && !err.empty()) edfuzz::fail("a message for a request of empty paths", data, size);
    }
    if (gone > 0) rebuild();
}

int depth(const std::string &p) { return static_cast<int>(std::count(p.begin(), p.end(), '/')); }

// The order the batch call processes its paths in: files as given, then
// directories deepest first, equal depths in descending byte order.
std::vector<std::string> processing_order(const std::vector<std::string> &junk, const std::vector<std::string> &files,
                                          const std::vector<std::string> &links, std::vector<std::string> dirs) {
    std::sort(dirs.begin(), dirs.end(), [](const std::string &a, const std::string &b) {
        return depth(a) != depth(b) ? depth(a) > depth(b) : a > b;
    });
    std::vector<std::string> order = junk;
    order.insert(order.end(), files.begin(), files.end());
    order.insert(order.end(), links.begin(), links.end());
    order.insert(order.end(), dirs.begin(), dirs.end());
    return order;
}

// Checks one result of a batch response against the path it should be for
// (want, which named `entry` before the call); adds the entry it says was
// removed to *reported.
void check_result(yyjson_val *r, const std::string &want, const std::string &entry, std::set<std::string> *reported,
                  const uint8_t *data, size_t size) {
    const char *path = yyjson_get_str(yyjson_obj_get(r, "path"));
    if (!path || std::string(path, yyjson_get_len(yyjson_obj_get(r, "path"))) != want) {
        edfuzz::fail("result out of order: '" + std::string(path ? path : "") + "' for '" + want + "'", data, size);
    }
    if (yyjson_is_true(yyjson_obj_get(r, "removed"))) {
        if (!yyjson_is_uint(yyjson_obj_get(r, "dev")) || !yyjson_is_uint(yyjson_obj_get(r, "ino"))) {
            edfuzz::fail("a removed result without its identity", data, size);
        }
        if (!reported->insert(entry).second) edfuzz::fail("removed twice: " + want, data, size);
        return;
    }
    const char *code = yyjson_get_str(yyjson_obj_get(r, "code"));
    const char *message = yyjson_get_str(yyjson_obj_get(r, "message"));
    auto it = message ? kCodeOf.find(message) : kCodeOf.end();
    if (it == kCodeOf.end() || !code || it->second != code) {
        edfuzz::fail("refusal '" + std::string(message ? message : "") + "' with code '" + (code ? code : "") + "'",
                     data, size);
    }
}

// edclean_remove on a batch request.
void fuzz_batch(const std::string &text, const uint8_t *data, size_t size) {
    std::vector<std::string> files, dirs, links, junk;
    const std::string unusable = edfuzz::read_remove_request(text.c_str(), &files, &dirs, &links, &junk);
    if (!all_confined(files) || !all_confined(dirs) || !all_confined(links) || !all_confined(junk)) return;
    std::set<std::string> named_files, named_dirs, named_links, named_junk;
    named_entries(files, &named_files);
    named_entries(dirs, &named_dirs);
    named_entries(links, &named_links);
    named_entries(junk, &named_junk);
    const std::vector<std::string> order = processing_order(junk, files, links, dirs);
    std::vector<std::string> entries;  // what each path names, before anything goes
    for (const std::string &p : order) entries.push_back(p.empty() ? "" : named_entry(p));

    char *doc = edclean_remove(text.c_str());
    const std::string err = edclean_last_error();
    const std::string out = doc ? doc : "";
    edclean_free_string(doc);
    const std::set<std::string> gone = gone_entries(named_files, named_dirs, data, size, named_links, named_junk);
    if (!unusable.empty()) {
        if (doc || err != unusable)
            edfuzz::fail("expected NULL with '" + unusable + "', got '" + err + "'", data, size);
        if (!gone.empty()) edfuzz::fail("a refused request removed something", data, size);
        return;
    }
    if (!doc) edfuzz::fail("refused with '" + err + "'", data, size);
    if (!err.empty()) edfuzz::fail("a message after an accepted request: '" + err + "'", data, size);

    ed::JsonDoc response(yyjson_read(out.data(), out.size(), 0));
    yyjson_val *root = yyjson_doc_get_root(response.get());
    yyjson_val *results = yyjson_obj_get(root, "results");
    if (!yyjson_is_arr(results) || yyjson_arr_size(results) != order.size()) {
        edfuzz::fail("not one result per path: " + out.substr(0, 200), data, size);
    }
    std::set<std::string> reported;
    for (size_t i = 0; i < order.size(); i++) {
        check_result(yyjson_arr_get(results, i), order[i], entries[i], &reported, data, size);
    }
    if (reported != gone) edfuzz::fail("the results disagree with what went", data, size);
    if (yyjson_get_uint(yyjson_obj_get(root, "removed")) != gone.size()) edfuzz::fail("a wrong count", data, size);
    if (!gone.empty()) rebuild();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const char mode = static_cast<char>(data[0]);
    if (mode == 'r') {
        const bool hidden = size > 1 && data[1] == 'h';
        scan_root(hidden ? 1 : 0);
        const size_t skip = hidden ? 2 : 1;
        fuzz_batch(std::string(reinterpret_cast<const char *>(data) + skip, size - skip), data, size);
        return 0;
    }
    if (mode != 'f') scan_root(mode == 'h' ? 1 : 0);
    fuzz_list(mode == 'f', std::string(reinterpret_cast<const char *>(data) + 1, size - 1), data, size);
    return 0;
}
