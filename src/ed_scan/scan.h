// Scanning several roots into the same lists, with one index each kept for
// the whole session, so that de-duplication stays linear across roots.
#ifndef EDCLEAN_ED_SCAN_SCAN_H
#define EDCLEAN_ED_SCAN_SCAN_H

#include <cstdint>
#include <optional>

#include "common/fd.h"
#include "ed_scan/dedup_index.h"
#include "ed_scan/exclude.h"
#include "ed_scan/subtree.h"
#include "ed_scan/walk.h"
#include "edclean_module.h"

namespace ed {

// Everything a request's options can ask of a scan.
struct ScanOptions {
    ed_scan_opts flags{0, 1};
    bool one_file_system = false;
    bool report_skipped = false;
    bool cascade = false;
    bool dangling_links = false;
    bool junk = false;
    Exclusions exclude;
    // Bounded scans, of one root: the subtrees of it to walk instead of the
    // root itself (has_subtrees: the request lists them, maybe none), and
    // how many directories the scan may enter in all (0: no bound).
    bool has_subtrees = false;
    Subtrees subtrees;
    int64_t budget = 0;

    bool bounded() const { return has_subtrees || budget > 0; }
};

class ScanSession {
public:
    // unreadable: where directories that could not be read go, for the
    // requests that ask for that report; NULL for a session that never does.
    ScanSession(PathStore &empty_dirs, PathStore &zero_files, PathStore *unreadable = nullptr);

    // ed_scan_tree for one root (all arguments non-NULL but counter).
    void scan(const char *root, const ed_scan_opts &opts, int *counter);

    // The same for a root already open on dir (not ok() for one that cannot
    // be opened), named root in the lists, with every option of a request.
    // Directories that could not be read go to the unreadable store only
    // when the options ask for that report and the session has that store.
    void scan_open(Fd dir, const char *root, const ScanOptions &opts, int *counter);

    // Entries left out of the lists because their path does not fit or is
    // not well-formed UTF-8, over every root so far.
    int64_t skipped() const { return skipped_; }

    // Walks that report what they skipped add to counts[i] the entries the
    // i-th exclusion pattern leaves out. counts (one per pattern, owned by
    // the caller) must outlive the session; NULL counts nothing.
    void count_exclusions(int64_t *counts) { excluded_ = counts; }

    // The mount tables the walks judge mount points and pseudo file systems
    // by (see WalkRules::mounts); they must outlive the session.
    void use_mounts(const MountPoints *mounts) { mounts_ = mounts; }

    // Bounds the session's walks by budget directories in all (0: no bound),
    // and reports what they leave for later to deferred and undecided (see
    // WalkSink::budget), which must outlive the session. A root or listed
    // subtree met once the budget is spent is deferred whole.
    void bound(int64_t budget, PathStore &deferred, PathStore &undecided);

    // Lets walks whose options ask for dangling links report them: their
    // paths to paths and, in the same places, their targets to targets
    // (see NotedList); both must outlive the session.
    void list_dangling(PathStore &paths, ArenaStore &targets) { dangling_.emplace(paths, targets); }

    // The same for junk files (see WalkSink::junk), with their notes.
    void list_junk(PathStore &paths, ArenaStore &notes) { junk_.emplace(paths, notes); }

private:
    void walk(Fd dir, const char *path, const WalkRules &rules, const WalkSink &sink, const WalkBelow *below = nullptr);
    void walk_subtrees(int root_fd, const char *root, const ScanOptions &opts, const WalkRules &rules,
                       const WalkSink &sink);

    DedupIndex empty_dirs_;
    DedupIndex zero_files_;
    std::optional<DedupIndex> unreadable_;
    int64_t skipped_ = 0;
    int64_t *excluded_ = nullptr;
    const MountPoints *mounts_ = nullptr;
    std::optional<DedupIndex> deferred_, undecided_;
    std::optional<NotedList> dangling_, junk_;
    int64_t budget_left_ = 0;
    bool budgeted_ = false;
};

// The emptiness re-check on a directory already open on dir; path is how the
// caller names it, for the path-length rule.
int dir_still_empty_fd(Fd dir, const char *path, int include_hidden);

}  // namespace ed

#endif
