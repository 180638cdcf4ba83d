// The protected directories by identity: a directory reached under another
// name (a bind mount, a second mount of the same file system) is still the
// directory it is.
#ifndef EDCLEAN_ED_CLEAN_PROTECTED_H
#define EDCLEAN_ED_CLEAN_PROTECTED_H

#include <sys/stat.h>

#include "ed_scan/guards.h"

namespace ed {

// The device and inode of "/", "/usr" and the home directory, looked up once
// when constructed. One that cannot be looked up (no /usr, HOME unset or
// missing) protects nothing by identity; the path test still applies.
class ProtectedIds {
public:
    explicit ProtectedIds(const HomeDir &home);

    // true if st describes one of the protected directories.
    bool matches(const struct stat &st) const;

private:
    struct Id {
        dev_t dev = 0;
        ino_t ino = 0;
        bool known = false;
    };
    static Id look_up(const char *path);

    Id ids_[3];
};

}  // namespace ed

#endif
