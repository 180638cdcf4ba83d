#include "pool/walk_rules.h"

#include <cstring>
#include <new>

namespace pool {

ScanRules::ScanRules(const WalkOptions &options, const ed::MountPoints *mounts) {
    for (const std::string &p : options.exclude) {
        if (!exclusions_.add(p.data(), p.size())) throw std::bad_alloc();
    }
    rules_.include_hidden = options.hidden;
    rules_.exclude = exclusions_.empty() ? nullptr : &exclusions_;
    rules_.one_file_system = options.one_file_system;
    rules_.mounts = mounts;
}

bool ScanRules::leaves_out_name(const char *name) const {
    // No path is judged here: a path pattern never leaves an entry out.
    ed::NameVerdict v =
        ed::judge_name(rules_, name, std::strlen(name), 0, [](size_t *) -> const char * { return nullptr; });
    return v.rule == ed::NameRule::dot || v.rule == ed::NameRule::hidden || v.rule == ed::NameRule::excluded_by_name;
}

}  // namespace pool
