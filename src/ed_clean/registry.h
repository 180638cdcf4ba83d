#ifndef EDCLEAN_ED_CLEAN_REGISTRY_H
#define EDCLEAN_ED_CLEAN_REGISTRY_H

namespace ed {

// The process-wide state a scan leaves for later deletions: the registered
// roots (ed_register_roots), and the hidden-entry setting below. Only a scan
// writes it, and no call overlaps a scan; deletions only read it, so any
// number of them may run at once.

// include_hidden of the most recent scan whose options were accepted (0
// before any): the rule by which later directory deletions judge emptiness.
int last_include_hidden();
void set_last_include_hidden(int include_hidden);

// 1 if the already canonical candidate is a registered root or lies below
// one, by bytes with a root's trailing '/' read as one more byte
// (common/path_under.h): a root ending in '/' covers no canonical path, "/"
// covers only itself and "" covers nothing. The last step of
// ed_is_under_scanned_root.
int candidate_under_registered_root(const char *candidate);

}  // namespace ed

#endif
