#ifndef EDCLEAN_ED_CLEAN_REGISTRY_H
#define EDCLEAN_ED_CLEAN_REGISTRY_H

namespace ed {

// 1 if the already canonical candidate is a registered root or lies below
// one, by byte comparison; the last step of ed_is_under_scanned_root.
int candidate_under_registered_root(const char *candidate);

}  // namespace ed

#endif
