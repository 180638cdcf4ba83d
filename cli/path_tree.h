// The program's path rules. By their bytes alone (nothing on disk is looked
// at): a path's parent and its name there, the directories above it, one
// at or under another, how deep, and the order in which directories are
// removed. On the disk, once: a path as a person typed it, resolved to the
// absolute path the program works with.
#ifndef EDCLEAN_CLI_PATH_TREE_H
#define EDCLEAN_CLI_PATH_TREE_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base.h"

namespace cli {

// The directory that holds path (textually), "/" for a top-level entry,
// "." for a name without '/'.
std::string parent_of(const std::string &path);

// The name path has in that directory: what follows its last '/', the whole
// of a name without '/', "" for a path that ends in '/'.
std::string base_name(const std::string &path);

// The directories above path, nearest first: the parts of path before each
// of its '/', an empty part left out, so that "/a/b/c" gives "/a/b" then
// "/a" ("/", above everything, is not named), "a/b/c" gives "a/b" then
// "a", and "/a" none. Each is a view into path, which must outlive the
// walk. What lies above one that a walk has met before follows it, so such
// a walk may stop there.
class Ancestors {
public:
    class iterator {
    public:
        std::string_view operator*() const { return path_.substr(0, len_); }
        iterator &operator++() {
            len_ = above(path_, len_);
            return *this;
        }
        bool operator==(const iterator &other) const { return len_ == other.len_; }

    private:
        friend class Ancestors;
        iterator(std::string_view path, size_t len) : path_(path), len_(len) {}
        std::string_view path_;
        size_t len_;  // of the one in hand; 0 past the last
    };

    explicit Ancestors(std::string_view path) : path_(path) {}
    iterator begin() const { return iterator(path_, above(path_, path_.size())); }
    iterator end() const { return iterator(path_, 0); }

private:
    // The length of the nearest one above the first len bytes of path, 0
    // for none.
    static size_t above(std::string_view path, size_t len) {
        size_t slash = len == 0 ? std::string_view::npos : path.rfind('/', len - 1);
        return slash == std::string_view::npos ? 0 : slash;
    }
    std::string_view path_;
};

inline Ancestors ancestors(const std::string &path) { return Ancestors(path); }
Ancestors ancestors(const std::string &&path) = delete;  // the views would outlive it

// True when path is top itself or lies anywhere below it, by the rule of
// ed_path_under_root (common/path_under.h): "/" holds every absolute path, a
// top ending in '/' holds what starts with it, an empty top holds nothing.
// Relative paths work alike ("var/tmp" holds "var/tmp/x").
bool at_or_under(const std::string &path, const std::string &top);

// True when path lies below top, top itself excluded.
bool strictly_under(const std::string &path, const std::string &top);

// How deep a path lies: the number of '/' in it.
size_t depth(const std::string &path);

// How resolve_typed reads a path as a person typed it.
enum class Resolve {
    // Every directory before the last component must exist and is
    // resolved; the last component is kept as typed, so that a symbolic
    // link named there is seen as one, unless it is "." or "..". A DIR to
    // scan.
    all_but_last,
    // The longest leading part that exists is resolved, links followed;
    // the rest, which need not exist, is taken by its bytes ("." dropped,
    // ".." a step up). A path a journal holds that is gone from the disk.
    what_exists,
};

// The absolute path that typed names (relative to the working directory
// unless it begins with '/'), without empty, "." or ".." components or a
// trailing '/', resolved as `how` says. nullopt with errno set when the
// working directory cannot be had or, for all_but_last, what lies before
// the last component cannot be resolved (for what_exists: not even "/").
std::optional<std::string> resolve_typed(const std::string &typed, Resolve how);

// Sorts directories in the order the library removes them
// (common/removal_order.h): deepest first, equal depths in descending byte
// order, so that a directory comes after every listed directory inside it.
void sort_for_removal(Paths *dirs);

}  // namespace cli

#endif
