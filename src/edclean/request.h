// Readers of the two request formats: a JSON array of path strings, and the
// scan options object. Both write their message into the error slot.
#ifndef EDCLEAN_EDCLEAN_REQUEST_H
#define EDCLEAN_EDCLEAN_REQUEST_H

#include "ed_scan/scan.h"
#include "edclean_module.h"

namespace ed {

// Fills list (initialised here, whatever happens) with the array's strings in
// order. 0 on success; -1 with the list empty and a message on failure.
int parse_string_array(const char *json, ed_strlist *list);

// Fills opts, which must be fresh (the defaults). 0 on success; -1 with a
// message.
int parse_scan_options(const char *json, ScanOptions *opts);

}  // namespace ed

#endif
