// Memory set aside for writing one JSON document, so that the document can
// still be written once nothing else can be allocated.
#ifndef EDCLEAN_COMMON_WRITE_RESERVE_H
#define EDCLEAN_COMMON_WRITE_RESERVE_H

#include <yyjson.h>

#include <cstddef>

namespace ed {

// One block of memory from the library's allocator, lent to yyjson's writer
// through alc(). The writer holds one buffer at a time, which it grows as it
// writes; every request it makes is served from the block, which grows (by
// mem_realloc) when a request is larger than it. The way to use it:
//   1. write the document once in its longest form through alc() (NULL
//      from the writer means there is no memory for it), then forget() that
//      text: the block is now as large as the writer needs;
//   2. change the document only so that no written value becomes longer (a
//      shorter string, a smaller number, a number where a longer string
//      stood), and no value is added;
//   3. write it again through alc(): the writer then asks for no more than
//      the first time, so nothing is allocated, and take() hands the text,
//      at the start of the block, to the caller, who frees it with free().
class WriteReserve {
public:
    WriteReserve();
    ~WriteReserve();
    WriteReserve(const WriteReserve &) = delete;
    WriteReserve &operator=(const WriteReserve &) = delete;

    const yyjson_alc *alc() const { return &alc_; }
    // The text written last is no longer needed; the block is kept.
    void forget() { lent_ = false; }
    // The text written last (which the writer returned), now the caller's.
    char *take(char *text);

private:
    static void *alloc(void *ctx, size_t n);
    static void *grow(void *ctx, void *p, size_t old_size, size_t n);
    static void release(void *ctx, void *p);
    // The block, at least n bytes; NULL when it cannot grow so far.
    void *block_of(size_t n);

    yyjson_alc alc_;
    char *block_ = nullptr;
    size_t size_ = 0;
    bool lent_ = false;  // the writer holds the block
};

}  // namespace ed

#endif
