/*
 * Appends paths to a store while keeping out duplicates, by one of three modes. begin_walk leaves
 * an empty store unchecked and otherwise builds a hash index; when memory for that runs out, add
 * falls back to searching the store. Once checking has begun, it stays on for later walks.
 */
#include "ed_scan/dedup_index.h"

#include <cstring>

#include "common/hash.h"

namespace {

constexpr size_t kFirstSlots = 512;  // one page of slots

}  // namespace

namespace ed {

DedupIndex::DedupIndex(PathStore &store) : store_(store), index_(kFirstSlots) {}

void DedupIndex::begin_walk() {
    if (mode_ != Mode::Unchecked) return;  // an index (or its lack) carries on
    if (store_.size() > 0) build_index();
}

void DedupIndex::build_index() {
    // Set first, so a failed reserve leaves the slower search in force.
    mode_ = Mode::Linear;
    if (!index_.reserve(store_.size())) return;
    mode_ = Mode::Indexed;
    for (size_t i = 0; i < store_.size(); i++) {
        const char *s = store_.at(i);
        if (!s) continue;
        size_t n = std::strlen(s);
        uint32_t h = hash_bytes(s, n);
        // A path the store already holds twice is indexed once, at its first position.
        if (!held(s, n, h) && !index_.insert(h, i)) {
            drop_index();
            return;
        }
    }
}

void DedupIndex::drop_index() {
    index_.release();
    mode_ = Mode::Linear;
}

bool DedupIndex::held(const char *path, size_t len, uint32_t hash) const {
    return index_.find(hash, [&](size_t i) {
        const char *s = store_.at(i);
        // The NUL test rejects longer paths: "/a/bc" matches "/a/b" for 4 bytes, but s[4] is 'c'.
        return std::strncmp(s, path, len) == 0 && s[len] == '\0';
    }) >= 0;
}

bool DedupIndex::held_linear(const char *path) const {
    for (size_t i = 0; i < store_.size(); i++) {
        const char *s = store_.at(i);
        if (s && std::strcmp(s, path) == 0) return true;
    }
    return false;
}

bool DedupIndex::add(const char *path, size_t len) {
    if (mode_ == Mode::Unchecked) return store_.append(path, len);
    if (mode_ == Mode::Linear) {
        // Without an index the answer is the same, only slower.
        return held_linear(path) || store_.append(path, len);
    }
    uint32_t h = hash_bytes(path, len);
    if (held(path, len, h)) return true;
    if (!store_.append(path, len)) return false;
    // An index missing one path would let its duplicate in, so it is dropped whole; the path
    // itself stays stored.
    if (!index_.insert(h, store_.size() - 1)) drop_index();
    return true;
}

}  // namespace ed
