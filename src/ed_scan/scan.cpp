// The empty-tree scanner and the emptiness re-check.
#include "ed_scan/scan.h"

#include <cstring>
#include <utility>

#include "common/utf8.h"
#include "ed_scan/walk.h"

namespace ed {

ScanSession::ScanSession(PathStore &empty_dirs, PathStore &zero_files, PathStore *unreadable)
    : empty_dirs_(empty_dirs), zero_files_(zero_files) {
    if (unreadable) unreadable_.emplace(*unreadable);
}

void ScanSession::scan(const char *root, const ed_scan_opts &opts, int *counter) {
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
    if (opts.report_skipped && unreadable_) {
        sink.unreadable = &*unreadable_;
        sink.skipped = &skipped_;
        sink.excluded = excluded_;
    }
    walk(std::move(dir), root, rules, sink);
}

void ScanSession::walk(Fd dir, const char *root, const WalkRules &rules, const WalkSink &sink) {
    if (sink.counter) ++*sink.counter;  // counted whether or not it can be opened
    size_t len = std::strlen(root);
    bool reportable = utf8_valid(root, len);
    if (!reportable && sink.skipped) ++*sink.skipped;
    empty_dirs_.begin_walk();
    zero_files_.begin_walk();
    if (sink.unreadable) unreadable_->begin_walk();
    int verdict = dir.ok() ? walk_open_dir(std::move(dir), root, rules, sink) : -1;
    if (verdict == 1 && reportable) empty_dirs_.add(root, len);
    if (verdict == -1 && reportable && sink.unreadable) unreadable_->add(root, len);
}

int dir_still_empty_fd(Fd dir, const char *path, int include_hidden) {
    WalkRules rules;
    rules.include_hidden = include_hidden != 0;
    rules.stop_at_first = true;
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
