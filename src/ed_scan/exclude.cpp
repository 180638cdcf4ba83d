#include "ed_scan/exclude.h"

#include <fnmatch.h>

#include <cstring>

#include "common/hash.h"

namespace {

// The bytes that may make a pattern character something other than itself.
bool is_glob_byte(char c) { return c == '*' || c == '?' || c == '[' || c == ']' || c == '\\'; }

constexpr size_t kFirstSlots = 64;

}  // namespace

namespace ed {

Exclusions::Exclusions() : plains_(kFirstSlots) {}

// The literal prefix runs up to the first glob byte and the literal suffix
// back from the last one: outside those, every pattern byte matches only
// itself, so a name without them cannot match.
Exclusions::Glob Exclusions::glob_of(const char *pattern, size_t len, long place) {
    size_t prefix = 0;
    while (prefix < len && !is_glob_byte(pattern[prefix])) prefix++;
    size_t suffix = 0;
    while (suffix < len - prefix && !is_glob_byte(pattern[len - 1 - suffix])) suffix++;
    return Glob{pattern, static_cast<uint32_t>(prefix), static_cast<uint32_t>(suffix), len, place};
}

bool Exclusions::may_match(const Glob &g, const char *s, size_t len) {
    if (len < g.prefix_len || len < g.suffix_len) return false;
    return std::memcmp(s, g.pattern, g.prefix_len) == 0 &&
           std::memcmp(s + len - g.suffix_len, g.pattern + g.len - g.suffix_len, g.suffix_len) == 0;
}

bool Exclusions::add(const char *pattern, size_t len) {
    if (!copies_.append(pattern, len)) return false;
    const char *copy = copies_.at(copies_.size() - 1);
    long place = static_cast<long>(count_);
    Glob g = glob_of(copy, len, place);
    bool added = std::memchr(copy, '/', len) ? path_globs_.push(g)
                 : g.prefix_len == len       ? add_plain(copy, len, place)
                                             : name_globs_.push(g);
    if (added) count_++;
    return added;
}

bool Exclusions::add_plain(const char *name, size_t len, long place) {
    if (plain_place(name, len) >= 0) return true;  // the first one decides
    return plains_.insert(hash_bytes(name, len), static_cast<size_t>(place));
}

// A plain name's key is its place, which is also the index of its copy:
// every add before it succeeded (a failed add leaves the set unusable).
long Exclusions::plain_place(const char *name, size_t len) const {
    return plains_.find(hash_bytes(name, len), [&](size_t place) {
        const char *held = copies_.at(place);
        return std::strncmp(held, name, len) == 0 && held[len] == '\0';
    });
}

// The globs are held in list order: only those before a plain name that
// matches can decide instead of it.
long Exclusions::name_excluded_by(const char *name, size_t len) const {
    long plain = plain_place(name, len);
    for (const Glob &g : name_globs_) {
        if (plain >= 0 && g.place > plain) break;
        if (may_match(g, name, len) && fnmatch(g.pattern, name, 0) == 0) return g.place;
    }
    return plain;
}

long Exclusions::path_excluded_by(const char *rel, size_t len) const {
    for (const Glob &g : path_globs_) {
        if (may_match(g, rel, len) && fnmatch(g.pattern, rel, FNM_PATHNAME) == 0) return g.place;
    }
    return -1;
}

}  // namespace ed
