#include "ed_clean/protected.h"

namespace ed {

ProtectedIds::Id ProtectedIds::look_up(const char *path) {
    Id id;
    struct stat st;
    // Followed like the path test follows it: a HOME that is a link protects
    // the directory it leads to.
    if (path && stat(path, &st) == 0) {
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        id.known = true;
    }
    return id;
}

ProtectedIds::ProtectedIds(const HomeDir &home) {
    ids_[0] = look_up("/");
    ids_[1] = look_up("/usr");
    ids_[2] = look_up(home.path());
}

bool ProtectedIds::matches(const struct stat &st) const {
    for (const Id &id : ids_) {
        if (id.known && id.dev == st.st_dev && id.ino == st.st_ino) return true;
    }
    return false;
}

}  // namespace ed
