// The policy's rows for what services and projects make of a tree: what a
// service account owns, what running programs use, what a data store
// writes, and a project's source tree.
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "protect/data_stores.h"
#include "protect/policy.h"
#include "protect/source_trees.h"

namespace edp {

namespace {

bool strictly_inside_one(const std::string &dir, const Paths &tops) {
    return std::any_of(tops.begin(), tops.end(), [&dir](const std::string &t) { return strictly_under(dir, t); });
}

}  // namespace

// A data store's directory is kept whole wherever it lies, but a home; a
// source tree starts strictly inside a DIR, outside git work trees (whose
// own rules hold) and homes, and stops at build output.
void Policy::add_kept_trees(const std::string &dir, const DirView &v, Facts *f) {
    bool home = false, home_known = false;
    auto is_a_home = [&] {
        if (!home_known) home = is_home(dir, f->owner);
        home_known = true;
        return home;
    };
    if (!f->whole && run_->service_data) {
        const char *store = data_store_of(v);
        if (store && !is_a_home()) f->whole = Verdict{kDataStoreCode, store};
    }
    if (f->whole || !run_->default_names || !f->worktrees.empty()) return;
    if (f->source && is_build_output(v)) {
        f->source = {};
    } else if (!f->source && strictly_inside_one(dir, run_->anchors)) {
        const char *manifest = source_manifest(v);
        if (manifest && !is_a_home()) f->source = Verdict{kSourceTreeCode, manifest};
    }
}

// The topmost directory of a service's owner strictly inside a DIR is kept
// whole; a home never is.
Verdict Policy::owned_whole(const std::string &dir, long long owner) {
    struct stat st;
    if (!strictly_inside_one(dir, run_->anchors) || lstat(dir.c_str(), &st) != 0) return {};
    const char *why = run_->services.reason_for(st.st_uid);
    return why && !is_home(dir, owner) ? Verdict{kServiceAccountCode, why} : Verdict{};
}

// A file a service account owns, and what running programs use, read from
// /proc at the first question of this look.
Verdict Policy::by_service(const std::string &path, bool is_dir) {
    struct stat st;
    if (!is_dir && lstat(path.c_str(), &st) == 0) {
        if (const char *why = run_->services.reason_for(st.st_uid)) return Verdict{kServiceAccountCode, why};
    }
    if (!in_use_) {
        ServiceAccounts &services = run_->services;
        std::future<std::vector<ProcessSeen>> &ahead = run_->processes_ahead;
        in_use_.emplace(ahead.valid() ? ahead.get() : read_processes(),
                        [&services](uid_t uid) { return services.is_service(uid); });
    }
    const char *why = in_use_->reason(path, is_dir);
    return why ? Verdict{kInUseCode, why} : Verdict{};
}

SweepAhead::SweepAhead(RunFacts *run) : run_(run) {
    if (!run->service_data) return;
    try {
        run->processes_ahead = std::async(std::launch::async, read_processes);
    } catch (const std::system_error &) {
        run->processes_ahead = {};
    }
}

}  // namespace edp
