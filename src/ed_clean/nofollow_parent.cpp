#include "ed_clean/nofollow_parent.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "common/alloc.h"
#include "common/open_no_symlinks.h"
#include "edclean_module.h"

namespace ed {

bool ListedEntry::parse(const char *path) {
    size_t n = std::strlen(path);
    if (n >= kPathMax) return false;
    std::memcpy(buf_, path, n + 1);
    trailing_slash_ = false;
    while (n > 1 && buf_[n - 1] == '/') {
        buf_[--n] = '\0';
        trailing_slash_ = true;
    }
    if (n == 1 && buf_[0] == '/') {  // the file-system root, however written
        parent_ = "/";
        name_ = ".";
        return true;
    }
    char *slash = std::strrchr(buf_, '/');
    if (!slash) {
        parent_ = ".";
        name_ = buf_;
    } else if (slash == buf_) {
        parent_ = "/";
        name_ = slash + 1;
    } else {
        *slash = '\0';
        parent_ = buf_;
        name_ = slash + 1;
    }
    return true;
}

ParentDir::~ParentDir() { mem_free(canonical_); }

bool ParentDir::open(const ListedEntry &entry) {
    canonical_ = ed_realpath_dup(entry.parent());
    if (!canonical_) return false;
    fd_ = open_dir_no_symlinks(canonical_);
    return fd_.ok();
}

bool stat_listed(const ParentDir &dir, const ListedEntry &entry, struct stat *st, bool *followed) {
    *followed = false;
    if (fstatat(dir.fd(), entry.name(), st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!entry.trailing_slash()) return true;
    if (S_ISLNK(st->st_mode)) {
        *followed = true;
        if (fstatat(dir.fd(), entry.name(), st, 0) != 0) return false;
    }
    return S_ISDIR(st->st_mode);  // "name/" of anything else does not resolve
}

bool entry_canonical(const ParentDir &dir, const ListedEntry &entry, char *out) {
    return ed_join_path(out, static_cast<int>(kPathMax), dir.canonical(), entry.name()) == 0;
}

}  // namespace ed
