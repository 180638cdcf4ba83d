/*
 * Lends one heap block through allocator callbacks to one borrower at a time, keeping it between
 * loans until take gives it away.
 */
#include "common/write_reserve.h"

#include "common/alloc.h"

namespace ed {

WriteReserve::WriteReserve() : alc_{alloc, grow, release, this} {}

WriteReserve::~WriteReserve() { mem_free(block_); }

void *WriteReserve::block_of(size_t n) {
    if (n <= size_) return block_;
    void *p = mem_realloc(block_, n);
    // On failure block_ and size_ still describe the old block, so a borrower's text survives.
    if (!p) return nullptr;
    block_ = static_cast<char *>(p);
    size_ = n;
    return block_;
}

void *WriteReserve::alloc(void *ctx, size_t n) {
    auto *self = static_cast<WriteReserve *>(ctx);
    if (self->lent_) return nullptr;  // one buffer at a time
    void *p = self->block_of(n);
    self->lent_ = p != nullptr;
    return p;
}

void *WriteReserve::grow(void *ctx, void *p, size_t, size_t n) {
    auto *self = static_cast<WriteReserve *>(ctx);
    if (!self->lent_ || p != self->block_) return nullptr;
    return self->block_of(n);
}

void WriteReserve::release(void *ctx, void *p) {
    auto *self = static_cast<WriteReserve *>(ctx);
    // The memory stays, so a later alloc of at most size_ bytes cannot fail.
    if (p == self->block_) self->lent_ = false;
}

char *WriteReserve::take(char *text) {
    if (!text || text != block_) return nullptr;
    // Ownership passes to the caller; otherwise the destructor would free the text too.
    block_ = nullptr;
    size_ = 0;
    lent_ = false;
    return text;
}

}  // namespace ed
