// Scanning several roots into the same two lists, with one index each kept
// for the whole session, so that de-duplication stays linear across roots.
#ifndef EDCLEAN_ED_SCAN_SCAN_H
#define EDCLEAN_ED_SCAN_SCAN_H

#include "ed_scan/result_list.h"
#include "edclean_module.h"

namespace ed {

class ScanSession {
public:
    ScanSession(PathStore &empty_dirs, PathStore &zero_files)
        : empty_dirs_(empty_dirs), zero_files_(zero_files) {}

    // ed_scan_tree for one root (all arguments non-NULL but counter).
    void scan(const char *root, const ed_scan_opts &opts, int *counter);

    // The same for a root already open on dir_fd (ownership taken; -1 for
    // one that cannot be opened), named root in the lists.
    void scan_open(int dir_fd, const char *root, const ed_scan_opts &opts, int *counter);

private:
    ResultList empty_dirs_;
    ResultList zero_files_;
};

// The emptiness re-check on a directory already open on dir_fd (ownership
// taken); path is how the caller names it, for the path-length rule.
int dir_still_empty_fd(int dir_fd, const char *path, int include_hidden);

}  // namespace ed

#endif
