#include "ed_clean/junk_removal.h"

#include <cstring>

namespace ed {

Msg remove_junk(const char *path, uint64_t size, const unsigned char *sha256, RemoveCall &call, JunkRoom &room,
                uint64_t *call_left, EntryId *gone) {
    const char *slash = std::strrchr(path, '/');
    const JunkKind *kind = junk_kind_of(slash ? slash + 1 : path);
    if (!kind) return Msg::NotJunk;
    if (size == 0 || size > kJunkMaxSize || size > *call_left) return Msg::JunkOverBound;
    *call_left -= size;
    call.expected = ExpectedContent{size, sha256, kind->looks_like, room.data};
    Msg m = remove_file(path, call, gone);
    call.expected = ExpectedContent{};
    return m;
}

}  // namespace ed
