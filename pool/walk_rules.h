// Which entries a walk of the program's roots examines: the library's own
// rules (src/ed_scan/entry_rules.h), built from the program's options, so
// that the choice is the one the library makes for a scan with the same
// options.
#ifndef EDCLEAN_POOL_WALK_RULES_H
#define EDCLEAN_POOL_WALK_RULES_H

#include <string>
#include <vector>

#include "ed_scan/entry_rules.h"
#include "ed_scan/exclude.h"

namespace pool {

// The options of a scan that decide what is examined.
struct WalkOptions {
    bool hidden = false;               // examine names beginning with '.'
    std::vector<std::string> exclude;  // glob patterns, as the library's "exclude"
    bool one_file_system = false;      // do not enter directories on other devices
};

// The library's rules for options, read once. Every method may be called
// from several threads at once.
class ScanRules {
public:
    // mounts (may be NULL) is the table the rules judge mount points and
    // pseudo file systems by; it must outlive the rules. Throws
    // std::bad_alloc when memory runs out.
    explicit ScanRules(const WalkOptions &options, const ed::MountPoints *mounts = nullptr);
    ScanRules(const ScanRules &) = delete;
    ScanRules &operator=(const ScanRules &) = delete;

    const ed::EntryRules &entry_rules() const { return rules_; }
    bool has_path_patterns() const { return exclusions_.has_path_patterns(); }

    // True for an entry `name` of a root that the scan leaves alone by its
    // name alone: ".", "..", a hidden name, a name pattern.
    bool leaves_out_name(const char *name) const;

private:
    ed::Exclusions exclusions_;
    ed::EntryRules rules_;
};

}  // namespace pool

#endif
