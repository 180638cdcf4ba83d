#ifndef EDCLEAN_EDCLEAN_STATE_H
#define EDCLEAN_EDCLEAN_STATE_H

namespace ed {

// include_hidden of the most recent scan whose options were accepted (0
// before any): the rule by which later directory deletions judge emptiness.
int last_include_hidden();

}  // namespace ed

#endif
