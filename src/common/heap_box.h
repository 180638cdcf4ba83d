// One object of a type on the library's allocator, for state too large for
// the caller's stack. Allocation failure is reported by ok(), never thrown.
#ifndef EDCLEAN_COMMON_HEAP_BOX_H
#define EDCLEAN_COMMON_HEAP_BOX_H

#include <new>
#include <utility>

#include "common/alloc.h"

namespace ed {

template <class T>
class HeapBox {
public:
    template <class... Args>
    explicit HeapBox(Args &&...args) {
        void *p = mem_alloc(sizeof(T));
        if (p) obj_ = new (p) T(std::forward<Args>(args)...);
    }
    ~HeapBox() { reset(); }
    HeapBox(HeapBox &&other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
    HeapBox(const HeapBox &) = delete;
    HeapBox &operator=(const HeapBox &) = delete;

    // Destroys the object, leaving the box not ok().
    void reset() {
        if (obj_) {
            obj_->~T();
            mem_free(obj_);
            obj_ = nullptr;
        }
    }

    bool ok() const { return obj_ != nullptr; }
    T &operator*() const { return *obj_; }
    T *operator->() const { return obj_; }

private:
    T *obj_ = nullptr;
};

}  // namespace ed

#endif
