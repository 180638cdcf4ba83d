#include "ed_scan/exclude.h"

#include <fnmatch.h>

#include <cstring>

#include "common/alloc.h"
#include "common/hash.h"

namespace {

// The bytes that may make a pattern character something other than itself.
bool is_glob_byte(char c) { return c == '*' || c == '?' || c == '[' || c == ']' || c == '\\'; }

constexpr size_t kFirstSlots = 64;

}  // namespace

namespace ed {

Exclusions::~Exclusions() { mem_free(slots_); }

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
                 : g.prefix_len == len        ? add_plain(copy, len, place)
                                              : name_globs_.push(g);
    if (added) count_++;
    return added;
}

bool Exclusions::add_plain(const char *name, size_t len, long place) {
    uint32_t h = hash_bytes(name, len);
    if (plain_place(name, len) >= 0) return true;  // the first one decides
    if ((plain_used_ + 1) * 2 > mask_ + 1) {
        size_t n = slots_ ? (mask_ + 1) * 2 : kFirstSlots;
        Slot *bigger = static_cast<Slot *>(mem_alloc(n * sizeof(Slot)));
        if (!bigger) return false;
        for (size_t i = 0; i < n; i++) bigger[i] = Slot{nullptr, 0, 0, 0};
        for (size_t i = 0; slots_ && i <= mask_; i++) {
            if (!slots_[i].name) continue;
            size_t j = slots_[i].hash & (n - 1);
            while (bigger[j].name) j = (j + 1) & (n - 1);
            bigger[j] = slots_[i];
        }
        mem_free(slots_);
        slots_ = bigger;
        mask_ = n - 1;
    }
    size_t i = h & mask_;
    while (slots_[i].name) i = (i + 1) & mask_;
    slots_[i] = Slot{name, h, static_cast<uint32_t>(len), place};
    plain_used_++;
    return true;
}

long Exclusions::plain_place(const char *name, size_t len) const {
    if (plain_used_ == 0) return -1;
    uint32_t h = hash_bytes(name, len);
    for (size_t i = h & mask_; slots_[i].name; i = (i + 1) & mask_) {
        const Slot &s = slots_[i];
        if (s.hash == h && s.len == len && std::memcmp(s.name, name, len) == 0) return s.place;
    }
    return -1;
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
