// The exclusion patterns of a scan. A pattern without '/' is matched against
// an entry's name (fnmatch, no flags); one with '/' against the entry's path
// relative to its root (fnmatch with FNM_PATHNAME). Patterns without glob
// characters that name an entry are held in a hash set, so that a long list
// of plain names costs one lookup per entry; every other pattern is tried
// only when the entry has the literal text the pattern begins and ends with.
// Each pattern keeps its place in the list, so that a scan can say which
// pattern excluded an entry: name patterns are tried before path patterns
// (an entry's name is judged before its path), and of each kind the
// earliest matching pattern is the one that decides.
#ifndef EDCLEAN_ED_SCAN_EXCLUDE_H
#define EDCLEAN_ED_SCAN_EXCLUDE_H

#include <cstddef>
#include <cstdint>

#include "common/hash_slots.h"
#include "common/podvec.h"
#include "ed_scan/path_store.h"

namespace ed {

class Exclusions {
public:
    Exclusions();
    Exclusions(const Exclusions &) = delete;
    Exclusions &operator=(const Exclusions &) = delete;

    // Adds a copy of pattern[0 .. len) (no NUL inside) as the next pattern
    // of the list. False when memory runs out; the set is then incomplete
    // and must not be used.
    bool add(const char *pattern, size_t len);
    // How many patterns were added, duplicates included.
    size_t count() const { return count_; }

    bool empty() const { return plains_.size() == 0 && name_globs_.empty() && path_globs_.empty(); }
    bool has_name_patterns() const { return plains_.size() > 0 || !name_globs_.empty(); }
    bool has_path_patterns() const { return !path_globs_.empty(); }

    // The place in the list of the name pattern that excludes name (NUL at
    // name[len]), or -1 when none does.
    long name_excluded_by(const char *name, size_t len) const;
    // The same for the path patterns and rel, a path relative to the root
    // (NUL at rel[len]).
    long path_excluded_by(const char *rel, size_t len) const;

private:
    // A pattern with the literal text every match must begin and end with.
    struct Glob {
        const char *pattern;
        uint32_t prefix_len;  // pattern[0 .. prefix_len) is literal
        uint32_t suffix_len;  // so are its last suffix_len bytes
        size_t len;
        long place;  // in the list
    };

    static Glob glob_of(const char *pattern, size_t len, long place);
    static bool may_match(const Glob &g, const char *s, size_t len);
    bool add_plain(const char *name, size_t len, long place);
    long plain_place(const char *name, size_t len) const;

    ArenaStore copies_;
    PodVec<Glob> name_globs_, path_globs_;
    HashSlots plains_;  // keys: the place of the first pattern of each name
    size_t count_ = 0;
};

}  // namespace ed

#endif
