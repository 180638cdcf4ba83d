// What a directory holds, by name, as the policy's rules ask it: the kind of
// an entry at a relative path, and whether any name of a kind matches a
// glob. Rules that judge a directory by what lies at its top take a view,
// so that they are decisions over what was read and can be tried on a
// table of made-up directories.
#ifndef EDCLEAN_PROTECT_DIR_VIEW_H
#define EDCLEAN_PROTECT_DIR_VIEW_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/fd.h"

namespace edp {

// Kinds: 'd' (directory), 'f' (regular file), 'o' (anything else) and 0
// (nothing there, or the directory is out of reach).
class DirView {
public:
    virtual ~DirView() = default;
    // The kind of what lies at rel, a name or a relative path ("global/x").
    virtual char kind(const char *rel) const = 0;
    // True when the directory at sub ("" for this one) holds a name of the
    // given kind that matches glob (fnmatch(3) without flags).
    virtual bool any(const char *sub, const char *glob, char kind) const = 0;
    // True when the directory holds a regular file of at least one byte
    // whose name matches glob.
    virtual bool any_non_empty(const char *glob) const = 0;
    // The file at rel's first bytes (at most max), "" when unreadable.
    virtual std::string head(const char *rel, size_t max) const = 0;
};

// A directory on disk, looked at without following links: opened at the
// first question, its names read once, at the first question a name
// answers, and nested paths looked up from an O_PATH handle of it.
class FsDir : public DirView {
public:
    explicit FsDir(const std::string &dir);
    char kind(const char *rel) const override;
    bool any(const char *sub, const char *glob, char kind) const override;
    bool any_non_empty(const char *glob) const override;
    std::string head(const char *rel, size_t max) const override;
    // The directory's own owner, -1 when it cannot be opened.
    long long owner() const;

private:
    using Names = std::vector<std::pair<std::string, char>>;  // sorted by name
    // nullopt when the directory cannot be read.
    static std::optional<Names> read_names(int dir_fd, const char *sub);
    static bool matches(const std::optional<Names> &names, const char *glob, char want);
    const std::optional<Names> &names() const;
    int fd() const;
    std::string path_;
    mutable bool opened_ = false;
    mutable ed::Fd fd_;
    mutable bool read_ = false;
    mutable std::optional<Names> names_;
};

}  // namespace edp

#endif
