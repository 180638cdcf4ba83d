#include "ed_scan/dedup_index.h"

#include <cstring>

#include "common/alloc.h"
#include "common/hash.h"

namespace {

constexpr size_t kFirstSlots = 512;  // one page of slots

}  // namespace

namespace ed {

void DedupIndex::begin_walk() {
    if (mode_ != Mode::Unchecked) return;  // an index (or its lack) carries on
    if (store_.size() > 0) build_index();
}

void DedupIndex::build_index() {
    mode_ = Mode::Linear;
    size_t want = kFirstSlots;
    while (want < store_.size() * 2) want *= 2;
    slots_ = new_slots(want);
    if (!slots_) return;
    mask_ = want - 1;
    used_ = 0;
    mode_ = Mode::Indexed;
    for (size_t i = 0; i < store_.size(); i++) {
        const char *s = store_.at(i);
        if (!s) continue;
        size_t n = std::strlen(s);
        uint32_t h = hash_bytes(s, n);
        if (!find(s, n, h) && !insert(h, i)) {
            drop_index();
            return;
        }
    }
}

DedupIndex::~DedupIndex() { drop_index(); }

// Slots come zero-filled, so a free slot is one whose index+1 is 0.
DedupIndex::Slot *DedupIndex::new_slots(size_t n) { return static_cast<Slot *>(mem_map(n * sizeof(Slot))); }

void DedupIndex::drop_index() {
    if (slots_) mem_unmap(slots_, (mask_ + 1) * sizeof(Slot));
    slots_ = nullptr;
    if (mode_ == Mode::Indexed) mode_ = Mode::Linear;
}

bool DedupIndex::find(const char *path, size_t len, uint32_t hash) const {
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
        const Slot &s = slots_[i];
        if (s.stored == 0) return false;
        if (s.hash != hash) continue;
        const char *held = store_.at(s.stored - 1);
        if (std::strncmp(held, path, len) == 0 && held[len] == '\0') return true;
    }
}

bool DedupIndex::insert(uint32_t hash, size_t index) {
    if ((used_ + 1) * 2 > mask_ + 1 && !grow()) return false;
    size_t i = hash & mask_;
    while (slots_[i].stored != 0) i = (i + 1) & mask_;
    slots_[i] = Slot{hash, static_cast<uint32_t>(index + 1)};
    used_++;
    return true;
}

bool DedupIndex::grow() {
    size_t n = (mask_ + 1) * 2;
    Slot *bigger = new_slots(n);
    if (!bigger) return false;
    for (size_t i = 0; i <= mask_; i++) {
        if (slots_[i].stored == 0) continue;
        size_t j = slots_[i].hash & (n - 1);
        while (bigger[j].stored != 0) j = (j + 1) & (n - 1);
        bigger[j] = slots_[i];
    }
    drop_index();
    slots_ = bigger;
    mask_ = n - 1;
    return true;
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
    if (find(path, len, h)) return true;
    if (!store_.append(path, len)) return false;
    if (!insert(h, store_.size() - 1)) drop_index();
    return true;
}

}  // namespace ed
