// The empty-tree scanner and the emptiness re-check.
#include "ed_scan/scan.h"

#include <cstring>

#include "common/utf8.h"
#include "ed_scan/walk.h"

namespace ed {

void ScanSession::scan(const char *root, const ed_scan_opts &opts, int *counter) {
    scan_open(open_dir_as_named(root), root, opts, counter);
}

void ScanSession::scan_open(int fd, const char *root, const ed_scan_opts &opts, int *counter) {
    if (counter) ++*counter;  // counted whether or not it could be opened
    if (fd < 0) return;
    WalkRules rules;
    rules.include_hidden = opts.include_hidden != 0;
    rules.include_zero_byte = opts.include_zero_byte != 0;
    empty_dirs_.begin_walk();
    zero_files_.begin_walk();
    WalkSink sink{&empty_dirs_, &zero_files_, counter};
    size_t len = std::strlen(root);
    if (walk_open_dir(fd, root, rules, sink) == 1 && utf8_valid(root, len)) empty_dirs_.add(root, len);
}

int dir_still_empty_fd(int dir_fd, const char *path, int include_hidden) {
    WalkRules rules;
    rules.include_hidden = include_hidden != 0;
    rules.stop_at_first = true;
    return walk_open_dir(dir_fd, path, rules, WalkSink{}) == 1 ? 1 : 0;
}

}  // namespace ed

extern "C" {

int ed_scan_tree(const char *root, const ed_scan_opts *opts, ed_strlist *empty_dirs,
                 ed_strlist *zero_files, int *counter) {
    if (!root || !opts || !empty_dirs || !zero_files) return -1;
    ed::StrlistStore dirs(empty_dirs), files(zero_files);
    ed::ScanSession session(dirs, files);
    session.scan(root, *opts, counter);
    return 0;
}

int ed_dir_still_empty(const char *dir, int include_hidden) {
    if (!dir) return 0;
    int fd = ed::open_dir_as_named(dir);
    if (fd < 0) return 0;
    return ed::dir_still_empty_fd(fd, dir, include_hidden);
}

}  // extern "C"
