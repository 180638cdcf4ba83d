// Removing a listed junk file: the checks of a zero-byte file's removal,
// with the size and content the listing gave it in place of "empty".
#ifndef EDCLEAN_ED_CLEAN_JUNK_REMOVAL_H
#define EDCLEAN_ED_CLEAN_JUNK_REMOVAL_H

#include <cstdint>

#include "common/messages.h"
#include "ed_clean/entry_checks.h"
#include "ed_clean/entry_id.h"
#include "ed_scan/junk.h"

namespace ed {

// The most bytes of junk one call removes, all its files together.
constexpr uint64_t kJunkCallMax = 64 * 1024 * 1024;

// Room for one junk file's content: on the heap, made once per call that
// removes junk.
struct JunkRoom {
    unsigned char data[kJunkMaxSize];
};

// Removes the listed junk file if its name is a junk name (ed_scan/junk.h),
// its expected size is 1 to kJunkMaxSize bytes and within what is left of
// the call's bound (*call_left, lowered by it), and it passes every check
// remove_file makes, with "size bytes, this digest, of its kind" in place of
// "zero bytes": the size is checked when it is opened and again, with the
// content read through the leased descriptor, after it was moved aside (see
// aside_unlink.h). Returns Msg::None (removed, with *gone what it was) or
// the refusal.
Msg remove_junk(const char *path, uint64_t size, const unsigned char *sha256, RemoveCall &call, JunkRoom &room,
                uint64_t *call_left, EntryId *gone);

}  // namespace ed

#endif
