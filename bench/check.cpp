#include "check.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <edclean.h>
#include <yyjson.h>

#include "common/json_doc.h"
#include "json_text.h"

namespace bench {
namespace {

struct Expected {
    // Stays -1 if the manifest has no such line; no real count equals that, so the comparison in
    // check then fails.
    long scanned_dirs = -1;
    std::unordered_set<std::string> dirs, files;
};

bool read_manifest(const char *file, const std::string &root, Expected *out) {
    std::ifstream in(file);
    if (!in) return std::fprintf(stderr, "cannot read %s\n", file), false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("scanned_dirs ", 0) == 0) out->scanned_dirs = std::stol(line.substr(13));
        // Drops header lines such as "scanned_dirs 7", whose second character is not a space. What
        // passes is a kind letter, a space and a path.
        if (line.size() < 3 || line[1] != ' ') continue;
        std::string rel = line.substr(2);
        // With root /tmp/t, "D a/b" becomes /tmp/t/a/b and "D ." becomes /tmp/t itself.
        std::string path = rel == "." ? root : root + "/" + rel;
        if (line[0] == 'D') out->dirs.insert(path);
        if (line[0] == 'F') out->files.insert(path);
    }
    return true;
}

std::vector<std::string> strings_of(yyjson_val *arr) {
    std::vector<std::string> v;
    size_t i, n;
    yyjson_val *s;
    yyjson_arr_foreach(arr, i, n, s) v.emplace_back(yyjson_get_str(s), yyjson_get_len(s));
    return v;
}

// Prints at most a few differences of one kind; returns how many there are.
int report(const char *what, const std::vector<std::string> &items) {
    for (size_t i = 0; i < items.size() && i < 5; i++) std::fprintf(stderr, "%s: %s\n", what, items[i].c_str());
    return static_cast<int>(items.size());
}

// Compares both ways, using seen for duplicates and for what is missing. Got {a, a, x} against
// want {a, b} gives one duplicate (a), one extra (x) and one missing (b), so 3.
int compare(const char *kind, const std::vector<std::string> &got, const std::unordered_set<std::string> &want) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> dup, extra, missing;
    for (const std::string &p : got) {
        if (!seen.insert(p).second) dup.push_back(p);
        if (!want.count(p)) extra.push_back(p);
    }
    for (const std::string &p : want) {
        if (!seen.count(p)) missing.push_back(p);
    }
    std::string k = kind;
    return report((k + " listed twice").c_str(), dup) + report((k + " not expected").c_str(), extra) +
           report((k + " missing").c_str(), missing);
}

// Every directory must come after the listed directories below it; checking
// each one against its parent covers all ancestors.
int check_order(const std::vector<std::string> &dirs) {
    std::unordered_map<std::string, size_t> at;
    for (size_t i = 0; i < dirs.size(); i++) at.emplace(dirs[i], i);
    std::vector<std::string> bad;
    for (size_t i = 0; i < dirs.size(); i++) {
        size_t slash = dirs[i].rfind('/');
        if (slash == std::string::npos || slash == 0) continue;
        auto parent = at.find(dirs[i].substr(0, slash));
        // With /t/a at 0 and /t/a/b at 1, the parent's 0 is less than 1, so /t/a/b is reported. A
        // parent that is not in the list sets no order.
        if (parent != at.end() && parent->second < i) bad.push_back(dirs[i]);
    }
    return report("listed after its parent", bad);
}

int count_still_there(const std::unordered_set<std::string> &paths) {
    std::vector<std::string> left;
    struct stat st;
    for (const std::string &p : paths) {
        // lstat does not follow links, so a symbolic link left at the path counts as present even
        // if its target is gone.
        if (lstat(p.c_str(), &st) == 0) left.push_back(p);
    }
    return report("still there after deletion", left);
}

// Deletes what the document lists and checks that it is gone.
int remove_found(char *doc, const Expected &want) {
    int faults = 0;
    // member_array returns views into doc; the copies give each array the terminating NUL that the
    // delete calls need.
    std::string dirs(member_array(doc, "empty_dirs")), files(member_array(doc, "zero_files"));
    if (!want.files.empty()) {
        int n = edclean_delete_files(files.c_str());
        if (n != static_cast<int>(want.files.size())) {
            std::fprintf(stderr, "removed %d of %zu files: %s\n", n, want.files.size(), edclean_last_error());
            faults++;
        }
    }
    if (!want.dirs.empty()) {
        int n = edclean_delete_dirs(dirs.c_str());
        if (n != static_cast<int>(want.dirs.size())) {
            std::fprintf(stderr, "removed %d of %zu dirs: %s\n", n, want.dirs.size(), edclean_last_error());
            faults++;
        }
    }
    return faults + count_still_there(want.dirs) + count_still_there(want.files);
}

}  // namespace

int check(const char *root, const char *manifest, bool remove) {
    char canonical[PATH_MAX];
    if (!realpath(root, canonical)) return std::perror(root), 1;
    Expected want;
    if (!read_manifest(manifest, canonical, &want)) return 1;

    char *doc = edclean_scan(one_path_array(root).c_str(), "{}");
    if (!doc) return std::fprintf(stderr, "scan refused: %s\n", edclean_last_error()), 1;
    ed::JsonDoc parsed(yyjson_read(doc, std::strlen(doc), 0));
    yyjson_val *top = yyjson_doc_get_root(parsed.get());
    yyjson_val *dirs_v = yyjson_obj_get(top, "empty_dirs"), *files_v = yyjson_obj_get(top, "zero_files");
    yyjson_val *count_v = yyjson_obj_get(top, "scanned_dirs");
    int faults = 0;
    if (!yyjson_is_arr(dirs_v) || !yyjson_is_arr(files_v) || !yyjson_is_int(count_v)) {
        std::fprintf(stderr, "not a result document: %.200s\n", doc);
        faults = 1;
    } else {
        std::vector<std::string> dirs = strings_of(dirs_v), files = strings_of(files_v);
        faults += compare("empty dir", dirs, want.dirs) + compare("zero file", files, want.files);
        faults += check_order(dirs);
        if (yyjson_get_sint(count_v) != want.scanned_dirs) {
            std::fprintf(stderr, "scanned_dirs %lld, expected %ld\n", static_cast<long long>(yyjson_get_sint(count_v)),
                         want.scanned_dirs);
            faults++;
        }
        if (faults == 0) {
            std::printf("ok: %zu empty dirs, %zu zero files, %ld dirs scanned\n", dirs.size(), files.size(),
                        want.scanned_dirs);
        }
    }
    parsed.reset();
    if (faults == 0 && remove) {
        faults += remove_found(doc, want);
        if (faults == 0) std::printf("ok: all of them removed\n");
    }
    edclean_free_string(doc);
    return faults == 0 ? 0 : 1;
}

}  // namespace bench
