// The policy's removal: a request split into what the policy keeps and what
// the core may judge, and the core's document with the refusals added.
#ifndef EDCLEAN_PROTECT_REMOVE_DOC_H
#define EDCLEAN_PROTECT_REMOVE_DOC_H

#include <optional>
#include <string>

#include "protect/run.h"

namespace edp {

struct SplitRemoval {
    std::string core_request;  // {"files":[...],"dirs":[...]} of what may go
    std::string refusals;      // the results of what stays, comma-separated, in request order
};

// Judges every entry of the request afresh (under the run's lock); nullopt
// when the request is not an object with arrays of strings, which the core
// is then given as it is, to refuse it. Throws std::bad_alloc.
std::optional<SplitRemoval> split_removal(const char *request_json, edclean_protect *run);

// The core's document with the refusals as its first results, as a malloc'd
// string; nullptr when there is no memory for it.
char *with_refusals(const char *core_doc, const std::string &refusals);

}  // namespace edp

#endif
