// The policy's scan: the request it sends the core for a host's request,
// and the core's document narrowed by the policy.
#ifndef EDCLEAN_PROTECT_SCAN_DOC_H
#define EDCLEAN_PROTECT_SCAN_DOC_H

#include <optional>
#include <string>

#include "protect/run.h"

namespace edp {

// A walk exclusion of the policy's own, with what it keeps.
struct OwnPattern {
    std::string pattern;
    const char *code;
    const char *reason;
};

// The policy's exclusions for a walk of the canonical roots: the name rules
// (the built-in ones when wanted, the standing ones always), then the
// network and FUSE mount points inside the roots unless enter_remote.
std::vector<OwnPattern> own_patterns(const edclean_protect &run, const Paths &roots);

// What the core is asked, and what of the host's request shapes the answer.
struct CoreScan {
    std::string options;       // the core's options text
    bool host_report = false;  // the host asked for "report_skipped"
    bool counts = false;       // "protected_counts"
};

// The core's options: the host's members (each name's first), the own
// patterns before the host's "exclude", and "report_skipped". nullopt when
// the host's options are not a JSON object (or its "exclude" no array of
// strings): the core is then given them as they are, to refuse them.
std::optional<CoreScan> core_scan(const char *host_options, const std::vector<OwnPattern> &own);

// The canonical roots of dirs_json, each that resolves; nullopt when it is
// not an array of strings (the core refuses it).
std::optional<Paths> canonical_roots(const char *dirs_json);

// The core's document narrowed by the policy (see edclean_protect.h), as a
// malloc'd string; nullptr when it is no scan document. The roots become
// anchors of the run. Throws std::bad_alloc when memory runs out.
char *narrowed(const char *core_doc, const CoreScan &ask, const std::vector<OwnPattern> &own, const Paths &roots,
               edclean_protect *run);

}  // namespace edp

#endif
