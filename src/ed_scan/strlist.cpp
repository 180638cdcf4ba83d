// Owned string lists.
#include "edclean_module.h"

#include <cstring>

#include "common/alloc.h"

namespace {
// The capacity doubles in a signed 32-bit int, so 2^30 is the last size it
// can reach.
constexpr int kFirstCapacity = 16;
constexpr int kMaxCapacity = 1 << 30;

// Makes room for one more element; false (list unchanged) when it cannot.
bool ensure_room(ed_strlist *list) {
    return list->count < list->capacity || ed::grow_doubling(list->items, list->capacity, kFirstCapacity, kMaxCapacity);
}
}  // namespace

extern "C" {

void ed_strlist_init(ed_strlist *list) {
    list->items = nullptr;
    list->count = 0;
    list->capacity = 0;
}

void ed_strlist_free(ed_strlist *list) {
    if (!list) return;
    for (int i = 0; i < list->count; i++) ed::mem_free(list->items[i]);
    ed::mem_free(list->items);
    ed_strlist_init(list);
}

int ed_strlist_push(ed_strlist *list, const char *s) {
    if (!list || !s) return -1;
    if (!ensure_room(list)) return -1;
    char *copy = ed_strdup(s);
    if (!copy) return -1;
    list->items[list->count++] = copy;
    return 0;
}

int ed_strlist_contains(const ed_strlist *list, const char *s) {
    if (!list || !s) return 0;
    for (int i = 0; i < list->count; i++) {
        if (list->items[i] && std::strcmp(list->items[i], s) == 0) return 1;
    }
    return 0;
}

}  // extern "C"
