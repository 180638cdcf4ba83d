// The error layer: the one place where a message becomes the text of the
// calling thread's error slot. The entry points call it, and so does guarded
// deletion (each refused path overwrites the slot), the one call upward.
#ifndef EDCLEAN_EDCLEAN_ERROR_H
#define EDCLEAN_EDCLEAN_ERROR_H

#include "common/messages.h"

namespace ed {

// Writes the text of m into the calling thread's error slot; arg fills the
// text's %s, if it has one. Msg::None empties the slot.
void set_error(Msg m, const char *arg = nullptr);

}  // namespace ed

#endif
