// Reaching a listed entry through its parent directory without following
// symbolic links, so that what is checked is what is removed.
#ifndef EDCLEAN_ED_CLEAN_NOFOLLOW_PARENT_H
#define EDCLEAN_ED_CLEAN_NOFOLLOW_PARENT_H

#include <sys/stat.h>

#include "common/fd.h"
#include "common/limits.h"

namespace ed {

// A listed path split into the part that names its parent directory and its
// own last component (trailing slashes dropped). "/a/b/" gives "/a" and "b";
// "b" gives "." and "b"; "/" gives "/" and ".".
class ListedEntry {
public:
    // false when the path is too long to name anything.
    bool parse(const char *path);

    const char *parent() const { return parent_; }
    const char *name() const { return name_; }
    // Written with a trailing '/': the platform then resolves a final link
    // and insists on a directory.
    bool trailing_slash() const { return trailing_slash_; }

private:
    char buf_[kPathMax];
    const char *parent_ = nullptr;
    const char *name_ = nullptr;
    bool trailing_slash_ = false;
};

// The parent directory of a listed entry, opened along its canonical path
// without following any link (common/open_no_symlinks.h: openat2 first,
// else one component at a time from "/"): a component that is, or has become, a
// symbolic link fails the open.
class ParentDir {
public:
    // false when the parent cannot be canonicalised or opened.
    bool open(const ListedEntry &entry);

    int fd() const { return fd_.get(); }
    // The canonical path the descriptor was reached by.
    const char *canonical() const { return canonical_; }

    ~ParentDir();

private:
    Fd fd_;
    char *canonical_ = nullptr;
};

// What lstat of the listed path would say, found relative to the parent's
// descriptor. followed is set when the entry is a link that a trailing '/'
// made the platform follow: such an entry is never removed by its name.
bool stat_listed(const ParentDir &dir, const ListedEntry &entry, struct stat *st, bool *followed);

// The canonical path of the entry: parent's canonical path + "/" + name,
// in out (kPathMax bytes). false when it does not fit.
bool entry_canonical(const ParentDir &dir, const ListedEntry &entry, char *out);

}  // namespace ed

#endif
