// Fuzzes the request reader behind edclean_delete_dirs and
// edclean_delete_files, and the checks behind them.
//
// Input: one mode byte, then the request text. 'f' deletes files; 'h'
// deletes directories after a scan with hidden entries on; anything else
// deletes directories after a scan with default options. The paths point
// into a scratch tree (the current directory, the only scanned root) that is
// rebuilt after every run, beside a sibling tree that is never scanned.
// The oracle: only entries that the request named and that may go (empty
// directories, zero-byte files, never the home directory, a link or what
// is outside the root) disappear; the count is the number that did; -1
// comes exactly with the reader's message; a short count leaves a refusal.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "edclean.h"
#include "fuzz_support.h"

namespace {

using edfuzz::Entry;

enum Goes { Stays, DirMayGo, FileMayGo };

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
    {{Entry::Dir, "s/keep", ""}, Stays},
    {{Entry::File, "s/keep/z0", ""}, FileMayGo},
    {{Entry::File, "s/z1", ""}, FileMayGo},
    {{Entry::File, "s/.z2", ""}, FileMayGo},
    {{Entry::File, "s/big", "xx"}, Stays},
    {{Entry::File, "s/busy", ""}, Stays},  // held open for writing by the fuzzer itself
    {{Entry::Link, "s/ln", "s/d"}, Stays},
    {{Entry::Link, "s/lz", "s/z1"}, Stays},
    {{Entry::Link, "s/lo", "o/e"}, Stays},
    {{Entry::Link, "s/dangling", "s/none"}, Stays},
    {{Entry::Dir, "o", ""}, Stays},
    {{Entry::Dir, "o/e", ""}, Stays},
    {{Entry::File, "o/z", ""}, Stays},
};

const std::set<std::string> kRefusals = {
    "refused: path contains ..", "refused: outside scanned roots", "path not found",
    "refused: symlink", "refused: not a directory", "refused: system root",
    "refused: directory no longer empty (TOCTOU)", "rmdir failed", "refused: not a regular file",
    "refused: file size != 0", "refused: file in use", "unlink failed", "out of memory",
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const char mode = static_cast<char>(data[0]);
    const bool files = mode == 'f';
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);

    std::vector<std::string> paths;
    std::string bad_element;
    const edfuzz::Root root = edfuzz::read_root(text.c_str());
    edfuzz::read_string_array(text.c_str(), &paths, &bad_element);
    std::set<std::string> named;
    int non_empty = 0;
    for (const std::string &p : paths) {
        // Never aim outside the scratch directory, but for what can never go.
        if (!edfuzz::confined(p, g_base, 1) && !edfuzz::protected_outside(p)) return 0;
        if (p.empty()) continue;
        non_empty++;
        named.insert(named_entry(p));
    }
    if (!files) scan_root(mode == 'h' ? 1 : 0);

    const int n = files ? edclean_delete_files(text.c_str()) : edclean_delete_dirs(text.c_str());
    const std::string err = edclean_last_error();

    int gone = 0;
    for (const Fixture &f : kTree) {
        const std::string abs = g_base + "/" + f.entry.rel;
        if (edfuzz::exists(abs)) continue;
        gone++;
        if (f.goes != (files ? FileMayGo : DirMayGo)) edfuzz::fail("removed " + f.entry.rel, data, size);
        if (!named.count(abs)) edfuzz::fail("removed without being named: " + f.entry.rel, data, size);
    }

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
        if (n != -1 || err != unusable) edfuzz::fail("expected -1 with '" + unusable + "', got '" + err + "'", data, size);
    } else {
        if (n != gone) edfuzz::fail("count " + std::to_string(n) + " for " + std::to_string(gone) + " removed", data, size);
        if (n < non_empty && !kRefusals.count(err)) edfuzz::fail("short count with '" + err + "'", data, size);
        if (non_empty == 0 && !err.empty()) edfuzz::fail("a message for a request of empty paths", data, size);
    }

    if (gone > 0) {
        for (const Fixture &f : kTree) {
            if (!edfuzz::make(g_base, f.entry)) std::abort();
        }
    }
    return 0;
}
