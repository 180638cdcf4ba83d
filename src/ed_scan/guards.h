// The protected-directory test with the home directory worked out once, for
// callers that test many paths in one call.
#ifndef EDCLEAN_ED_SCAN_GUARDS_H
#define EDCLEAN_ED_SCAN_GUARDS_H

#include "common/limits.h"

namespace ed {

// The home directory as the guards compare it: HOME canonicalised, or HOME as
// written when it cannot be canonicalised, or nothing when HOME is unset or
// empty. Nothing here allocates, so running out of memory can never make the
// home directory look unprotected.
class HomeDir {
public:
    HomeDir();  // reads HOME now
    HomeDir(const HomeDir &) = delete;
    HomeDir &operator=(const HomeDir &) = delete;

    // true if path equals the home directory byte for byte.
    bool matches(const char *path) const;
    // The home directory as compared (canonical when it could be made), or
    // NULL when HOME is unset or empty.
    const char *path() const { return canonical_ok_ ? canonical_ : raw_; }

private:
    const char *raw_ = nullptr;  // HOME as written (environment-owned)
    bool canonical_ok_ = false;
    char canonical_[kPathMax];
};

// ed_is_system_root with the home directory given rather than read.
int is_system_root(const char *path, const HomeDir &home);

// 1 if the canonical path is "/" or "/usr" or the home directory.
int is_protected_canonical(const char *canonical, const HomeDir &home);

}  // namespace ed

#endif
