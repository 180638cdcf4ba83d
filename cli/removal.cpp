#include "removal.h"

#include <unistd.h>
#include <yyjson.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "common/json_doc.h"
#include "edclean.h"
#include "roots.h"

namespace cli {

namespace {

struct Words {
    const char *code;  // the library's code for a refusal
    const char *plain;
};

// The library's refusals, as a person would say them.
constexpr Words kWords[] = {
    {"no_longer_empty", "something was added to it since the scan"},
    {"file_not_empty", "something was written to it since the scan"},
    {"file_in_use", "in use by a running program"},
    {"path_not_found", "it was gone before it could be removed"},
    {"symlink", "it was replaced by a symbolic link"},
    {"not_a_directory", "it is no longer a directory"},
    {"not_a_regular_file", "it is no longer a regular file"},
    {"system_root", "it is a protected directory"},
    {"outside_scanned_roots", "it now leads outside the scanned directories"},
};

// Why the system call itself failed, as far as the program can tell.
std::string failed_call(const std::string &path, const std::string &message) {
    if (access(parent_of(path).c_str(), W_OK | X_OK) != 0) {
        if (errno == EACCES) return "permission denied";
        if (errno == EROFS) return "the file system is read-only";
    }
    return message;
}

std::string in_words(const std::string &path, const std::string &code, const std::string &message) {
    for (const Words &w : kWords) {
        if (code == w.code) return w.plain;
    }
    if (code == "rmdir_failed" || code == "unlink_failed") return failed_call(path, message);
    return message;
}

std::string str_of(yyjson_val *v) { return yyjson_is_str(v) ? std::string(yyjson_get_str(v), yyjson_get_len(v)) : ""; }

// The outcome one result object of the library gives the path.
Outcome outcome_of(yyjson_val *r, const std::string &path) {
    if (yyjson_get_bool(yyjson_obj_get(r, "removed"))) {
        return Outcome{true, "", yyjson_get_uint(yyjson_obj_get(r, "dev")), yyjson_get_uint(yyjson_obj_get(r, "ino"))};
    }
    return Outcome{false, in_words(path, str_of(yyjson_obj_get(r, "code")), str_of(yyjson_obj_get(r, "message"))), 0,
                   0};
}

// The request: {"files":[...],"dirs":[...]}; nullopt when a path cannot be
// written as JSON.
std::optional<std::string> request_of(const Paths &files, const Paths &dirs) {
    std::optional<std::string> f = json_array(files), d = json_array(dirs);
    if (!f || !d) return std::nullopt;
    return "{\"files\":" + *f + ",\"dirs\":" + *d + "}";
}

// Fills out (indexed as files then dirs) from the library's results, which
// name their paths; a path the results do not name stays kept with `none`.
void read_results(const char *doc, const Paths &files, const Paths &dirs, std::vector<Outcome> *out) {
    std::unordered_map<std::string, size_t> at;
    for (size_t i = 0; i < files.size(); i++) at.emplace(files[i], i);
    for (size_t i = 0; i < dirs.size(); i++) at.emplace(dirs[i], files.size() + i);
    ed::JsonDoc parsed(yyjson_read(doc, std::strlen(doc), 0));
    yyjson_val *results = parsed ? yyjson_obj_get(yyjson_doc_get_root(parsed.get()), "results") : nullptr;
    size_t i, n;
    yyjson_val *r;
    yyjson_arr_foreach(results, i, n, r) {
        auto it = at.find(str_of(yyjson_obj_get(r, "path")));
        if (it != at.end()) (*out)[it->second] = outcome_of(r, it->first);
    }
}

}  // namespace

std::vector<Outcome> remove_listed(const Paths &files, const Paths &dirs) {
    std::vector<Outcome> out(files.size() + dirs.size(), Outcome{false, "the library did not say what became of it"});
    if (out.empty()) return out;
    std::optional<std::string> request = request_of(files, dirs);
    if (!request) {
        for (Outcome &o : out) o.reason = "cannot pass the path to the library";
        return out;
    }
    char *doc = edclean_remove(request->c_str());
    if (!doc) {
        for (Outcome &o : out) o.reason = edclean_last_error();
        return out;
    }
    read_results(doc, files, dirs, &out);
    edclean_free_string(doc);
    return out;
}

int depth_of(const std::string &p) { return static_cast<int>(std::count(p.begin(), p.end(), '/')); }

void sort_for_removal(Paths *dirs) {
    std::sort(dirs->begin(), dirs->end(), [](const std::string &a, const std::string &b) {
        int da = depth_of(a), db = depth_of(b);
        return da != db ? da > db : a > b;
    });
}

}  // namespace cli
