#ifndef EDCLEAN_ED_CLEAN_REMOVE_H
#define EDCLEAN_ED_CLEAN_REMOVE_H

#include "common/messages.h"
#include "ed_scan/guards.h"

namespace ed {

// No refusal: the entry was removed (or, inside, the checks so far passed).
constexpr Msg kPass = static_cast<Msg>(-1);

// Removes the listed directory if it passes every check at this moment: no
// ".." component, under a scanned root, exists, not a link, a directory, not
// protected, still empty under include_hidden. Returns kPass or the refusal.
Msg remove_dir(const char *path, int include_hidden, const HomeDir &home);

// Removes the listed file if it passes every check at this moment: no ".."
// component, under a scanned root, exists, not a link, a regular file of
// size 0. Returns kPass or the refusal.
Msg remove_file(const char *path);

}  // namespace ed

#endif
