// Removing a zero-byte file so that what is removed is the inode that was
// checked, and never one that another process is writing.
#ifndef EDCLEAN_ED_CLEAN_ASIDE_UNLINK_H
#define EDCLEAN_ED_CLEAN_ASIDE_UNLINK_H

#include <cstddef>
#include <cstdint>

#include "common/messages.h"
#include "ed_clean/entry_id.h"

namespace ed {

// Room for a name from AsideNames, the NUL included.
constexpr size_t kAsideNameMax = 32;

// Names, distinct within one deletion call and hard to foresee, under which
// a file is moved aside in its own directory for the instant before its
// removal: ".edclean-" and 16 hexadecimal digits. Each call has its own,
// seeded apart, so calls on several threads share nothing; a name that is
// already taken is never replaced (the move is made without replacing).
class AsideNames {
public:
    AsideNames();  // seeded from the kernel's random source
    void next(char *out);

private:
    uint64_t state_;
};

// Removes the entry `name` of the directory open on dir_fd if, at the moment
// of removal, it is a zero-byte regular file that no one holds open for
// writing. The steps:
//   1. open it (never following a link, never blocking, never changing its
//      times) and check on the descriptor that it is regular and empty;
//   2. take a read lease on it, which the kernel refuses while anyone has
//      the file open for writing and which, while held, makes every new
//      open for writing wait;
//   3. move the name aside to a unique name in the same directory, without
//      replacing anything;
//   4. confirm that the aside name holds the inode that was checked, still
//      empty, and that no writer has asked for the file since step 2;
//   5. only then unlink the aside name; otherwise move it back.
// Returns Msg::None (removed, with *gone the identity of the file removed) or
// the refusal. Where the file system cannot rename without replacing, the
// name itself is unlinked after the checks.
// Where a lease cannot be had for another reason than a writer (not the
// owner and no CAP_LEASE, a file system without leases), the other checks
// still apply. A move back that fails (the name was taken again meanwhile)
// leaves the entry under its aside name rather than lose anything.
Msg unlink_aside(int dir_fd, const char *name, AsideNames &names, EntryId *gone);

}  // namespace ed

#endif
