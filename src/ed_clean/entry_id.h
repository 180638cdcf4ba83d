// The identity of a removed entry, as lstat described it just before its
// removal.
#ifndef EDCLEAN_ED_CLEAN_ENTRY_ID_H
#define EDCLEAN_ED_CLEAN_ENTRY_ID_H

#include <sys/stat.h>

#include <cstdint>

namespace ed {

struct EntryId {
    uint64_t dev = 0;
    uint64_t ino = 0;

    static EntryId of(const struct stat &st) {
        return EntryId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    }
};

}  // namespace ed

#endif
