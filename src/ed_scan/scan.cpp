// The empty-tree scanner and the emptiness re-check.
#include "ed_scan/scan.h"

#include <cstring>
#include <utility>

#include "common/alloc.h"
#include "common/path_join.h"
#include "common/podvec.h"
#include "common/utf8.h"
#include "ed_scan/walk.h"

namespace ed {

ScanSession::ScanSession(PathStore &empty_dirs, PathStore &zero_files, PathStore *unreadable)
    : empty_dirs_(empty_dirs), zero_files_(zero_files) {
    if (unreadable) unreadable_.emplace(*unreadable);
}

void ScanSession::scan(const char *root, const ed_scan_opts &opts, int *counter) {
    // Every option outside the flags keeps its default here: no exclusions, no report of skipped
    // entries, no cascade.
    ScanOptions only_flags;
    only_flags.flags = opts;
    scan_open(open_dir_as_named(root), root, only_flags, counter);
}

void ScanSession::scan_open(Fd dir, const char *root, const ScanOptions &opts, int *counter) {
    WalkRules rules;
    rules.include_hidden = opts.flags.include_hidden != 0;
    rules.include_zero_byte = opts.flags.include_zero_byte != 0;
    rules.exclude = opts.exclude.empty() ? nullptr : &opts.exclude;
    rules.one_file_system = opts.one_file_system;
    rules.cascade = opts.cascade;
    rules.mounts = mounts_;
    WalkSink sink{&empty_dirs_, &zero_files_, counter};
    if (opts.dangling_links && dangling_) {
        rules.dangling_links = true;
        sink.dangling = &*dangling_;
    }
    if (opts.junk && junk_) {
        rules.junk = true;
        sink.junk = &*junk_;
    }
    if (opts.report_skipped && unreadable_) {
        sink.unreadable = &*unreadable_;
        sink.skipped = &skipped_;
        sink.excluded = excluded_;
    }
    if (deferred_) {
        sink.budget = budgeted_ ? &budget_left_ : nullptr;
        sink.deferred = &*deferred_;
        sink.undecided = &*undecided_;
    }
    if (opts.has_subtrees) {
        if (dir.ok()) walk_subtrees(dir.get(), root, opts, rules, sink);
        return;
    }
    walk(std::move(dir), root, rules, sink);
}

void ScanSession::bound(int64_t budget, PathStore &deferred, PathStore &undecided) {
    deferred_.emplace(deferred);
    undecided_.emplace(undecided);
    budgeted_ = budget > 0;
    budget_left_ = budget;
}

// Each outermost subtree in request order, as its own walk below the root.
// One the root's walk would not enter is left out: not counted, not listed,
// so whatever waited on it counts as not empty.
void ScanSession::walk_subtrees(int root_fd, const char *root, const ScanOptions &opts, const WalkRules &rules,
                                const WalkSink &sink) {
    PodVec<size_t> places;
    if (!opts.subtrees.outermost(&places)) return;
    const size_t root_len = std::strlen(root);
    for (size_t i : places) {
        const char *rel = opts.subtrees.at(i);
        SubtreeOpen sub = open_subtree(root_fd, root, root_len, rel, rules);
        if (sub.reach == SubtreeReach::left_out) continue;
        size_t rel_len = std::strlen(rel);
        char *path = static_cast<char *>(mem_alloc(root_len + 1 + rel_len + 1));
        if (!path) continue;  // neither walked nor listed: not empty, to the host
        std::memcpy(path, root, root_len);
        join_in_place(path, root_len, rel, rel_len);
        WalkBelow below{root_len, sub.root_dev};
        walk(std::move(sub.dir), path, rules, sink, &below);
        mem_free(path);
    }
}

void ScanSession::walk(Fd dir, const char *path, const WalkRules &rules, const WalkSink &sink, const WalkBelow *below) {
    size_t len = std::strlen(path);
    bool reportable = utf8_valid(path, len);
    empty_dirs_.begin_walk();
    zero_files_.begin_walk();
    if (sink.dangling) sink.dangling->begin_walk();
    if (sink.junk) sink.junk->begin_walk();
    if (sink.unreadable) unreadable_->begin_walk();
    if (sink.deferred) {
        deferred_->begin_walk();
        undecided_->begin_walk();
    }
    if (!spend_budget(sink.budget)) {
        if (reportable) deferred_->add(path, len);
        return;
    }
    if (sink.counter) ++*sink.counter;  // counted whether or not it can be opened
    if (!reportable && sink.skipped) ++*sink.skipped;
    int verdict = dir.ok() ? walk_open_dir(std::move(dir), path, rules, sink, below) : -1;
    if (verdict == 1 && reportable) empty_dirs_.add(path, len);
    if (verdict == kUndecided && reportable) undecided_->add(path, len);
    if (verdict == -1 && reportable && sink.unreadable) unreadable_->add(path, len);
}

int dir_still_empty_fd(Fd dir, const char *path, int include_hidden) {
    WalkRules rules;
    rules.include_hidden = include_hidden != 0;
    rules.stop_at_first = true;
    // Only a verdict of 1 counts as empty: a directory that cannot be read answers 0, as one with
    // contents does.
    return walk_open_dir(std::move(dir), path, rules, WalkSink{}) == 1 ? 1 : 0;
}

}  // namespace ed

extern "C" {

int ed_scan_tree(const char *root, const ed_scan_opts *opts, ed_strlist *empty_dirs, ed_strlist *zero_files,
                 int *counter) {
    if (!root || !opts || !empty_dirs || !zero_files) return -1;
    ed::MountPoints mounts;
    if (mounts.load() != ed::Msg::None) return -1;
    ed::StrlistStore dirs(empty_dirs), files(zero_files);
    ed::ScanSession session(dirs, files);  // this walk lists no unreadable directories
    session.use_mounts(&mounts);
    session.scan(root, *opts, counter);
    return 0;
}

int ed_dir_still_empty(const char *dir, int include_hidden) {
    if (!dir) return 0;
    ed::Fd fd = ed::open_dir_as_named(dir);
    if (!fd.ok()) return 0;
    return ed::dir_still_empty_fd(std::move(fd), dir, include_hidden);
}

}  // extern "C"
