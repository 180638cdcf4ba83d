// Removing a zero-byte file so that what is removed is the inode that was
// checked, and never one that another process is writing.
#ifndef EDCLEAN_ED_CLEAN_ASIDE_UNLINK_H
#define EDCLEAN_ED_CLEAN_ASIDE_UNLINK_H

#include <cstddef>
#include <cstdint>

#include <unistd.h>

#include "common/aside_name.h"
#include "common/messages.h"
#include "ed_clean/entry_id.h"

namespace ed {

// Names, distinct within one deletion call and hard to foresee, under which
// a file is moved aside in its own directory for the instant before its
// removal (common/aside_name.h). Each call has its own, seeded apart, so
// calls on several threads share nothing; a name that is already taken is
// never replaced (the move is made without replacing).
class AsideNames {
public:
    AsideNames();  // seeded from the kernel's random source
    // Writes the next name into out (kAsideNameLen + 1 bytes).
    void next(char *out);
    // A number below bound (> 0) from the same sequence.
    uint64_t below(uint64_t bound);

private:
    uint64_t draw();
    uint64_t state_;
};

// What a file must still hold to be removed: size bytes and, when sha256
// is given, content of that digest that looks_like its kind, read into buf
// (at least size bytes). The default is a zero-byte file.
struct ExpectedContent {
    uint64_t size = 0;
    const unsigned char *sha256 = nullptr;  // kSha256Len bytes
    bool (*looks_like)(const unsigned char *data, size_t len) = nullptr;
    unsigned char *buf = nullptr;
};

// Removes the entry `name` of the directory open on dir_fd if, at the moment
// of removal, it is a zero-byte regular file (or, with expected, a file of
// that size and content) that no one else holds open or locked. The steps:
//   1. open it (never following a link, never blocking, never changing its
//      times) and check on the descriptor that it is regular and empty;
//   2. take a write lease on it, which the kernel refuses while any other
//      descriptor of the file is open (a locker's included) and which,
//      while held, makes every new open wait; where no lease can be had,
//      ask whether another process holds a POSIX or OFD lock on it;
//   3. move the name aside to a unique name in the same directory, without
//      replacing anything;
//   4. confirm that the aside name holds the inode that was checked, still
//      empty, and that no one has asked to open the file since step 2;
//   5. only then unlink the aside name; otherwise move it back.
// Returns Msg::None (removed, with *gone the identity of the file removed) or
// the refusal. Where the file system cannot rename without replacing
// (EINVAL or ENOSYS for RENAME_NOREPLACE), nothing is removed:
// Msg::CannotRemoveSafely. Where the file cannot be opened for want of a
// descriptor: Msg::TooManyOpenFiles. Where a lease cannot be had for another reason
// than another descriptor (not the owner and no CAP_LEASE, a file system
// without leases), the lock probe and the other checks still apply. No lock
// is ever taken. A move back that fails (the name was taken again meanwhile)
// leaves the entry under its aside name rather than lose anything.
// Where the file is found in use only because it is open elsewhere or a
// lease on it is wanted (which another thread removing the same file does
// for some microseconds), the steps are tried again a few times, each after
// a random pause that doubles, about 3 ms in all; a file still in use then
// is refused.
// With a digest expected, a file of another size or content is refused as
// Msg::JunkChanged, its content read (through the checked descriptor) after
// it was moved aside and while the lease is held, so a writer is caught.
Msg unlink_aside(int dir_fd, const char *name, AsideNames &names, EntryId *gone, const ExpectedContent &expected = {});

enum class Aside { Moved, Unsupported, Failed };

// Moves `name` of dir_fd to a fresh aside name, written into aside
// (kAsideNameLen + 1 bytes). A clash with an existing entry is never a
// replacement: another name is tried. Unsupported where the file system
// cannot rename without replacing; Failed with the refusal in *why.
Aside move_aside(int dir_fd, const char *name, AsideNames &names, char *aside, Msg *why);

// Puts the entry back under its name, never over something that took the
// name meanwhile: then it stays under the aside name, whole.
void move_back(int dir_fd, const char *aside, const char *name);

// Steps 3 to 5 of unlink_aside for an entry already checked: moves `name`
// aside, asks confirm(aside) (Msg::None or the refusal) whether the aside
// name still holds what was checked, and only then unlinks it; otherwise
// moves it back. Msg::None once unlinked; Msg::CannotRemoveSafely where
// the file system cannot rename without replacing, since the last check
// and an unlink could then only be two steps on the same name, and an entry
// exchanged into it between them would go.
template <class Confirm>
Msg unlink_confirmed(int dir_fd, const char *name, AsideNames &names, Confirm &&confirm) {
    Msg m = Msg::None;
    char aside[kAsideNameLen + 1];
    switch (move_aside(dir_fd, name, names, aside, &m)) {
        case Aside::Moved:
            break;
        case Aside::Unsupported:
            return Msg::CannotRemoveSafely;
        case Aside::Failed:
            return m;
    }
    m = confirm(static_cast<const char *>(aside));
    if (m == Msg::None) {
        if (unlinkat(dir_fd, aside, 0) == 0) return Msg::None;
        m = Msg::UnlinkFailed;
    }
    move_back(dir_fd, aside, name);
    return m;
}

}  // namespace ed

#endif
