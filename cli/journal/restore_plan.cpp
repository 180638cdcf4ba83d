#include "journal/restore_plan.h"

#include <algorithm>
#include <map>

#include "base.h"
#include "path_tree.h"

namespace cli {

namespace {

// Kept entries are restored only from an aside name; so only files, and
// only by their inode.
bool in_plan(const JournalFile &j, const JournalEntry &e) {
    // An entry without an outcome counts as possibly removed, so it is in the plan like a removed
    // one.
    return j.result_of(e).fate != Fate::kept || (e.kind == Kind::file && e.dev_ino);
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
    // Shallower paths come first, so a directory is there before its contents. The stable sort
    // keeps journal order within one depth.
    std::stable_sort(plan.todo.begin(), plan.todo.end(),
                     [](const JournalEntry *a, const JournalEntry *b) { return depth(a->path) < depth(b->path); });
    return plan;
}

}  // namespace cli
