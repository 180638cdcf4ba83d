// A growable array of trivially copyable values on malloc/realloc that
// reports allocation failure by return value instead of throwing.
#ifndef EDCLEAN_COMMON_PODVEC_H
#define EDCLEAN_COMMON_PODVEC_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/alloc.h"

namespace ed {

template <class T>
class PodVec {
    static_assert(std::is_trivially_copyable_v<T>, "PodVec holds plain values only");

public:
    PodVec() = default;
    ~PodVec() { mem_free(data_); }
    PodVec(const PodVec &) = delete;
    PodVec &operator=(const PodVec &) = delete;

    // Appends v; false (vector unchanged) when memory runs out.
    bool push(const T &v) {
        if (size_ == cap_ && !grow_doubling(data_, cap_, size_t{16}, SIZE_MAX / sizeof(T))) return false;
        data_[size_++] = v;
        return true;
    }
    // Makes room for n elements in all; false (vector unchanged) on failure.
    bool reserve(size_t n) {
        if (n <= cap_) return true;
        void *p = mem_realloc(data_, n * sizeof(T));
        if (!p) return false;
        data_ = static_cast<T *>(p);
        cap_ = n;
        return true;
    }
    // Releases the storage, leaving an empty vector.
    void free_all() {
        mem_free(data_);
        data_ = nullptr;
        size_ = cap_ = 0;
    }
    // Exchanges the contents of two vectors.
    void swap(PodVec &o) {
        T *d = data_;
        size_t n = size_, c = cap_;
        data_ = o.data_, size_ = o.size_, cap_ = o.cap_;
        o.data_ = d, o.size_ = n, o.cap_ = c;
    }
    T &back() { return data_[size_ - 1]; }
    // Drops the last element (there is one).
    void pop() { size_--; }
    // Keeps the first n elements (n no more than size()).
    void truncate(size_t n) { size_ = n; }
    T &operator[](size_t i) { return data_[i]; }
    const T &operator[](size_t i) const { return data_[i]; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T *begin() { return data_; }
    T *end() { return data_ + size_; }
    const T *begin() const { return data_; }
    const T *end() const { return data_ + size_; }

private:
    T *data_ = nullptr;
    size_t size_ = 0;
    size_t cap_ = 0;
};

}  // namespace ed

#endif
