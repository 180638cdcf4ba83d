// The calling thread's error slot, and the one place where a message becomes
// its text. The entry points write it, and so does guarded deletion (each
// refused path overwrites the slot).
#ifndef EDCLEAN_COMMON_ERROR_SLOT_H
#define EDCLEAN_COMMON_ERROR_SLOT_H

#include "common/messages.h"

namespace ed {

// Writes the text of m into the calling thread's error slot; arg fills the
// text's %s, if it has one. Msg::None empties the slot.
void set_error(Msg m, const char *arg = nullptr);

}  // namespace ed

#endif
