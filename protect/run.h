// The handle of the C interface: what one run of the policy has read and
// keeps from its opening to its closing.
#ifndef EDCLEAN_PROTECT_RUN_H
#define EDCLEAN_PROTECT_RUN_H

#include <mutex>

#include "protect/policy.h"

struct edclean_protect {
    edp::RunFacts facts;        // facts.anchors gains the roots of each scan
    bool default_names = true;  // the built-in name rules
    bool enter_remote = false;  // walk into network and FUSE file systems
    std::mutex lock;            // over facts, for removals that overlap
};

#endif
