// Removing a listed dangling link: every check made at that moment, then
// the removal through an aside name, relative to the parent that was
// checked.
#ifndef EDCLEAN_ED_CLEAN_LINK_REMOVAL_H
#define EDCLEAN_ED_CLEAN_LINK_REMOVAL_H

#include "common/limits.h"
#include "common/messages.h"
#include "ed_clean/entry_checks.h"
#include "ed_clean/entry_id.h"
#include "ed_scan/dangling.h"

namespace ed {

// The buffers one call's link removals share: on the heap, made once per
// call that removes links.
struct LinkRoom {
    LinkScratch scratch;
    char target[kPathMax];
};

// Removes the listed link if it passes every check at this moment: no ".."
// component, no trailing '/', its parent reached without following links,
// under a scanned root (the parent's canonical path and the link's name,
// since the link itself leads nowhere), a symbolic link whose text is
// `target`, not of a kind never offered (ed_scan/dangling.h), not a mount
// point nor on a pseudo file system, and dangling. It is then moved aside
// (aside_unlink.h: never over another entry), and the aside name is
// confirmed to hold the same link, with the same text, still dangling,
// before it is unlinked; otherwise it is moved back. Returns Msg::None
// (removed, with *gone what it was) or the refusal.
Msg remove_link(const char *path, const char *target, RemoveCall &call, LinkRoom &room, EntryId *gone);

}  // namespace ed

#endif
