// Fuzzes the requests of the policy library: a run's options, a scan
// through it and a removal through it.
//
// Input: up to four texts separated by NUL: the run's options, the roots,
// the scan's options, the removal request (a missing one is NULL; without
// a removal request the scan's two lists are asked to be removed). The
// roots point into a small fixed tree, the current directory, that holds
// one entry of each kind the policy keeps beside clutter. The oracle: a
// refused call carries a message; a scan document is strict JSON with
// "protected" (an array of {path, code, reason}, or with "protected_counts"
// an object of counts) and "protected_names", and neither list holds a
// kept entry or a root; a removal answers every path once and never removes
// a kept entry.
#include <sys/stat.h>
#include <unistd.h>
#include <yyjson.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/json_doc.h"
#include "edclean_protect.h"
#include "fuzz_support.h"

namespace {

using edfuzz::Entry;

// Clutter beside one entry of each kind the policy keeps.
const Entry kTree[] = {
    {Entry::Dir, "t", ""},
    {Entry::Dir, "t/junk", ""},
    {Entry::Dir, "t/junk/deeper", ""},
    {Entry::File, "t/junk.tmp", ""},
    {Entry::Dir, "t/mail", ""},
    {Entry::Dir, "t/mail/cur", ""},
    {Entry::Dir, "t/mail/new", ""},
    {Entry::Dir, "t/mail/tmp", ""},
    {Entry::Dir, "t/venv", ""},
    {Entry::File, "t/venv/pyvenv.cfg", "home = /usr/bin\n"},
    {Entry::Dir, "t/venv/include", ""},
    {Entry::Dir, "t/pkg", ""},
    {Entry::File, "t/pkg/__init__.py", ""},
    {Entry::File, "t/pkg/mod.py", "x = 1\n"},
    {Entry::Dir, "t/wt", ""},
    {Entry::Dir, "t/wt/.git", ""},
    {Entry::File, "t/wt/.git/index", "not an index"},
    {Entry::File, "t/wt/empty.c", ""},
    {Entry::Dir, "t/sys", ""},
    {Entry::Dir, "t/sys/etc", ""},
    {Entry::File, "t/sys/etc/passwd", "root:x:0:0::/:/bin/sh\n"},
    {Entry::Dir, "t/sys/usr", ""},
    {Entry::File, "t/sys/usr/sh", "#!\n"},
    {Entry::Dir, "t/sys/proc", ""},
    {Entry::Dir, "t/home", ""},
    {Entry::Dir, "t/home/Desktop", ""},
    {Entry::Dir, "t/state", ""},
    {Entry::Dir, "t/state/edclean", ""},
};

// Below the tree: what the policy keeps, unless the run's options turn off
// the rule that keeps it.
enum class Unless { never, no_names, other_journals };
struct Kept {
    const char *rel;
    Unless unless;
};
const Kept kKept[] = {
    {"mail/cur", Unless::never},           {"mail/new", Unless::never},
    {"mail/tmp", Unless::never},           {"venv/include", Unless::never},
    {"pkg/__init__.py", Unless::no_names}, {"wt", Unless::never},
    {"wt/empty.c", Unless::never},         {"sys/proc", Unless::never},
    {"home/Desktop", Unless::never},       {"state/edclean", Unless::other_journals},
};

// What the run's options turn off, by the policy's documented rules.
struct RunAsked {
    bool names = true;
    bool own_journals = true;
};

RunAsked run_asked(const char *options) {
    RunAsked a;
    if (!options || !*options) return a;
    ed::JsonDoc doc(yyjson_read(options, std::strlen(options), 0));
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    yyjson_val *names = yyjson_obj_get(root, "default_names");
    if (yyjson_is_bool(names)) a.names = yyjson_get_bool(names);
    if (yyjson_is_int(names)) a.names = static_cast<uint32_t>(yyjson_get_uint(names)) != 0;
    a.own_journals = !yyjson_obj_get(root, "journal_dir");
    return a;
}

std::string g_base;  // the scratch directory
std::string g_tree;  // g_base + "/t", the current directory

void plant() {
    for (const Entry &e : kTree) {
        if (!edfuzz::exists(g_base + "/" + e.rel) && !edfuzz::make(g_base, e)) std::abort();
    }
}

RunAsked g_asked;  // of the input at hand

bool applies(const Kept &k) {
    return k.unless == Unless::never || (k.unless == Unless::no_names && g_asked.names) ||
           (k.unless == Unless::other_journals && g_asked.own_journals);
}

bool is_kept(const std::string &path) {
    for (const Kept &k : kKept) {
        if (applies(k) && path == g_tree + "/" + k.rel) return true;
    }
    return false;
}

std::vector<std::string> strings_of(yyjson_val *arr) {
    std::vector<std::string> out;
    size_t i, n;
    yyjson_val *v;
    yyjson_arr_foreach(arr, i, n, v) out.emplace_back(yyjson_get_str(v), yyjson_get_len(v));
    return out;
}

// Checks a scan document; returns the removal request of its two lists.
std::string check_scan(const char *doc, const std::set<std::string> &roots, const uint8_t *data, size_t size) {
    ed::JsonDoc d(yyjson_read(doc, std::strlen(doc), 0));
    yyjson_val *root = yyjson_doc_get_root(d.get());
    if (!yyjson_is_obj(root)) edfuzz::fail("the scan document is not an object", data, size);
    yyjson_val *kept = yyjson_obj_get(root, "protected");
    if (yyjson_is_arr(kept)) {
        size_t i, n;
        yyjson_val *v;
        yyjson_arr_foreach(kept, i, n, v) {
            for (const char *k : {"path", "code", "reason"}) {
                if (!yyjson_is_str(yyjson_obj_get(v, k)))
                    edfuzz::fail(std::string("a kept entry without ") + k, data, size);
            }
        }
    } else if (!yyjson_is_obj(kept)) {
        edfuzz::fail("no \"protected\" member", data, size);
    }
    if (!yyjson_is_arr(yyjson_obj_get(root, "protected_names"))) edfuzz::fail("no \"protected_names\"", data, size);
    for (const char *list : {"empty_dirs", "zero_files"}) {
        for (const std::string &p : strings_of(yyjson_obj_get(root, list))) {
            if (is_kept(p)) edfuzz::fail("a kept entry is listed: " + p, data, size);
            if (roots.count(p)) edfuzz::fail("a root is listed: " + p, data, size);
        }
    }
    ed::JsonMutDoc req(yyjson_mut_doc_new(nullptr));
    yyjson_mut_val *obj = yyjson_mut_obj(req.get());
    yyjson_mut_doc_set_root(req.get(), obj);
    yyjson_mut_obj_add_val(req.get(), obj, "files", yyjson_val_mut_copy(req.get(), yyjson_obj_get(root, "zero_files")));
    yyjson_mut_obj_add_val(req.get(), obj, "dirs", yyjson_val_mut_copy(req.get(), yyjson_obj_get(root, "empty_dirs")));
    char *text = yyjson_mut_write(req.get(), 0, nullptr);
    std::string out = text ? text : "{}";
    std::free(text);
    return out;
}

// Checks a removal document against the request it answers.
void check_removal(const char *doc, const std::string &request, const uint8_t *data, size_t size) {
    // The policy passes files and dirs on, and nothing else of a request.
    std::vector<std::string> files, dirs, links, junk;
    if (!edfuzz::read_remove_request(request.c_str(), &files, &dirs, &links, &junk).empty()) return;
    ed::JsonDoc d(yyjson_read(doc, std::strlen(doc), 0));
    yyjson_val *results = yyjson_obj_get(yyjson_doc_get_root(d.get()), "results");
    if (!yyjson_is_arr(results) || yyjson_arr_size(results) != files.size() + dirs.size())
        edfuzz::fail("not one result per path", data, size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    edfuzz::run_alone();
    g_base = edfuzz::scratch_dir("fuzz-protect");
    plant();
    g_tree = g_base + "/t";
    setenv("HOME", (g_tree + "/home").c_str(), 1);
    setenv("XDG_STATE_HOME", (g_tree + "/state").c_str(), 1);
    if (chdir(g_tree.c_str()) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> texts;
    const std::string input(reinterpret_cast<const char *>(data), size);
    for (size_t at = 0; texts.size() < 4;) {
        size_t nul = input.find('\0', at);
        texts.push_back(input.substr(at, nul == std::string::npos ? std::string::npos : nul - at));
        if (nul == std::string::npos) break;
        at = nul + 1;
    }
    auto text = [&texts](size_t i) { return i < texts.size() ? texts[i].c_str() : nullptr; };

    // Every walk and removal stays inside the tree.
    std::vector<std::string> paths, files, dirs, links, junk;
    std::string bad;
    edfuzz::read_string_array(text(1) ? text(1) : "", &paths, &bad);
    if (text(3)) edfuzz::read_remove_request(text(3), &files, &dirs, &links, &junk);
    for (const std::vector<std::string> *list : {&paths, &files, &dirs, &links, &junk}) {
        for (const std::string &p : *list) {
            if (!edfuzz::confined(p, g_base, 1) && !edfuzz::protected_outside(p)) return 0;
        }
    }

    g_asked = run_asked(text(0));
    edclean_protect *run = edclean_protect_open(text(0));
    if (!run) {
        if (!*edclean_protect_last_error()) edfuzz::fail("open refused without a message", data, size);
        return 0;
    }
    char *doc = edclean_protect_scan(run, text(1), text(2));
    if (!doc) {
        if (!*edclean_protect_last_error()) edfuzz::fail("scan refused without a message", data, size);
        edclean_protect_close(run);
        return 0;
    }
    std::set<std::string> roots;
    for (const std::string &p : paths) {
        char real[PATH_MAX];
        if (realpath(p.c_str(), real)) roots.insert(real);
    }
    std::string request = text(3) ? std::string(text(3)) : check_scan(doc, roots, data, size);
    if (text(3)) check_scan(doc, roots, data, size);
    edclean_protect_free_string(doc);

    char *removed = edclean_protect_remove(run, request.c_str());
    if (removed) check_removal(removed, request, data, size);
    if (!removed && !*edclean_protect_last_error()) edfuzz::fail("removal refused without a message", data, size);
    edclean_protect_free_string(removed);
    edclean_protect_close(run);
    for (const Kept &k : kKept) {
        if (applies(k) && !edfuzz::exists(g_tree + "/" + k.rel))
            edfuzz::fail(std::string("a kept entry was removed: ") + k.rel, data, size);
    }
    plant();
    return 0;
}
