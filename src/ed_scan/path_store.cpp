#include "ed_scan/path_store.h"

#include <cstring>

#include "common/alloc.h"

namespace {
constexpr size_t kFirstBlock = 16 * 1024;
constexpr size_t kMaxBlock = 4 * 1024 * 1024;
}  // namespace

namespace ed {

ArenaStore::~ArenaStore() {
    for (Block &b : blocks_) mem_free(b.data);
}

bool ArenaStore::append(const char *path, size_t len) {
    if (blocks_.empty() || len + 1 > blocks_.back().size - blocks_.back().used) {
        size_t last = blocks_.empty() ? 0 : blocks_.back().size;
        // Blocks run 16 KiB, 32 KiB and so on up to 4 MiB; a path too long for that gets a block
        // of just its own size.
        size_t size = last == 0 ? kFirstBlock : (last < kMaxBlock ? last * 2 : kMaxBlock);
        if (size < len + 1) size = len + 1;
        char *data = static_cast<char *>(mem_alloc(size));
        if (!data) return false;
        if (!blocks_.push(Block{data, 0, size})) {
            mem_free(data);
            return false;
        }
    }
    Block &b = blocks_.back();
    char *dst = b.data + b.used;
    // used moves on only after this push, so a failure leaves no half-added path for for_each to
    // visit.
    if (!paths_.push(dst)) return false;
    std::memcpy(dst, path, len);
    dst[len] = '\0';
    b.used += len + 1;
    count_++;
    return true;
}

void ArenaStore::drop_last() {
    Block &b = blocks_.back();
    b.used -= std::strlen(paths_.back()) + 1;
    paths_.pop();
    count_--;
}

}  // namespace ed
