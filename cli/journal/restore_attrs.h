// What a restore sets back beyond an entry's owner, mode and times: its
// POSIX ACLs and its inode flags.
#ifndef EDCLEAN_CLI_RESTORE_ATTRS_H
#define EDCLEAN_CLI_RESTORE_ATTRS_H

#include "journal/journal.h"

namespace cli {

// Removes from the entry just made on fd the ACLs it took from its parent's
// default ACL and its record does not hold. Only a record that knows its
// ACLs (one with its inode number) says that an ACL was absent: for an
// older record what the entry inherited stays. Comes before the mode is set,
// since removing an access ACL leaves its mask in the group bits. false with
// errno when an ACL could not be removed.
bool drop_unrecorded_acls(int fd, const JournalEntry &e);

// Sets the ACLs the record holds, after the owner and the mode (setting an
// access ACL sets the permission bits it covers): the access ACL, and for a
// directory the default ACL its later entries inherit. false with errno
// when one could not be set.
bool set_recorded_acls(int fd, const JournalEntry &e);

// Sets the inode flags of the record that a user can set (no-dump,
// no-atime, synchronous updates, no copy-on-write, immutable, append-only,
// ...), clearing settable ones the entry inherited when the record knows
// its flags, and keeping those the file system manages itself (extents,
// inline data, encryption, ...). Comes last of all: an immutable or
// append-only entry refuses any later change, its times included. false
// with errno when they could not be set: the file system has no such
// flags, or immutable and append-only need a privilege the user lacks.
bool set_recorded_flags(int fd, const JournalEntry &e);

}  // namespace cli

#endif
