#include "journal/restore_plan.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>

#include "base.h"
#include "path_tree.h"

namespace cli {

namespace {

// Kept entries are restored only from an aside name; so only files, and
// only by their inode.
bool in_plan(const JournalFile &j, const JournalEntry &e) {
    return j.result_of(e).fate != Fate::kept || (e.kind == Kind::file && e.dev_ino);
}

std::vector<std::string> components(const std::string &path) {
    std::vector<std::string> out;
    for (size_t at = 0; at <= path.size();) {
        size_t end = std::min(path.find('/', at), path.size());
        if (end > at) out.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string joined(const std::string &base, const std::string &name) {
    return base == "/" ? "/" + name : base + "/" + name;
}

// The entries at or below the paths, with every entry of the journal
// that is a directory holding one of them.
std::vector<const JournalEntry *> chosen(const JournalFile &j, const std::vector<std::string> &paths, Plan *plan) {
    std::map<std::string, std::vector<const JournalEntry *>> by_path;
    for (const JournalEntry &e : j.entries) {
        if (in_plan(j, e)) by_path[e.path].push_back(&e);
    }
    std::set<const JournalEntry *> picked;
    for (const std::string &p : paths) {
        bool removed = false;
        for (const auto &[path, entries] : by_path) {
            if (!at_or_under(path, p)) continue;
            for (const JournalEntry *e : entries) {
                picked.insert(e);
                removed |= j.result_of(*e).fate != Fate::kept;
            }
        }
        if (!removed) plan->unmatched.push_back(p);
    }
    std::set<const JournalEntry *> needed;
    for (const JournalEntry *e : picked) {
        for (std::string_view up : ancestors(e->path)) {
            auto it = by_path.find(std::string(up));
            if (it != by_path.end()) needed.insert(it->second.begin(), it->second.end());
        }
    }
    picked.insert(needed.begin(), needed.end());
    std::vector<const JournalEntry *> out;
    for (const JournalEntry &e : j.entries) {
        if (picked.count(&e))
            out.push_back(&e);
        else if (j.result_of(e).fate != Fate::kept)
            plan->partial.insert(parent_of(e.path));
    }
    return out;
}

}  // namespace

Plan plan_restore(const JournalFile &j, const std::vector<std::string> &paths) {
    Plan plan;
    if (paths.empty()) {
        for (const JournalEntry &e : j.entries) {
            if (in_plan(j, e)) plan.todo.push_back(&e);
        }
    } else {
        plan.todo = chosen(j, paths, &plan);
    }
    std::stable_sort(plan.todo.begin(), plan.todo.end(),
                     [](const JournalEntry *a, const JournalEntry *b) { return depth(a->path) < depth(b->path); });
    return plan;
}

std::optional<std::string> restore_target(const std::string &typed) {
    std::string abs = typed;
    if (typed.empty() || typed[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return std::nullopt;
        abs = std::string(cwd) + "/" + typed;
    }
    std::vector<std::string> parts = components(abs);
    for (size_t keep = parts.size() + 1; keep-- > 0;) {
        std::string prefix = "/";
        for (size_t i = 0; i < keep; i++) prefix = joined(prefix, parts[i]);
        char real[PATH_MAX];
        if (!realpath(prefix.c_str(), real)) continue;
        std::string out = real;
        for (size_t i = keep; i < parts.size(); i++) {
            if (parts[i] == "..")
                out = parent_of(out);
            else if (parts[i] != ".")
                out = joined(out, parts[i]);
        }
        return out;
    }
    return std::nullopt;
}

}  // namespace cli
