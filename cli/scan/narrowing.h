// What the program keeps back from what the library found, for the filters
// the library has no key for: --older-than, --max-depth, and the exclusion
// patterns it matches itself (see patterns.h).
//
// An entry changed within the age, or matched by such a pattern, is kept as
// content, as the library keeps an excluded entry: it is not offered, and
// neither is any directory that holds it (it is not empty while the entry
// stays). An entry deeper than the depth is offered only as part of an
// offered directory at that depth, whose empty chain goes with it.
#ifndef EDCLEAN_CLI_NARROWING_H
#define EDCLEAN_CLI_NARROWING_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "findings.h"
#include "scan/choices.h"
#include "scan/patterns.h"
#include "scan/roots.h"

namespace cli {

class Narrowing {
public:
    // The age counts back from the moment of the call.
    Narrowing(const ScanChoices &asked, const Roots &roots);

    // The exclusion patterns the library receives: the user's that it
    // matches itself (the policy adds its own before them).
    const Paths &library_patterns() const { return library_; }

    // True when apply() can change anything.
    bool active() const;

    // Narrows f as described above. Modification times are those the first
    // call saw (later rounds see times that removals changed). The first
    // call also warns, unless quiet, about each pattern that left nothing
    // out: by the library's counts where it has them, else as far as a look
    // at the tree tells (see may_have_matched), never for a pattern that
    // only hidden entries can match while they are not looked at.
    void apply(Findings *f);

private:
    bool fresh(const std::string &path);
    bool own_excluded(const std::string &path, bool is_dir) const;
    void record_times(const Findings &f);
    void drop_held(Findings *f);
    void drop_deep(Findings *f) const;
    bool left_something_out(const UserPattern &p, const Findings &f) const;
    void warn_unmatched(const Findings &f) const;

    const Roots &roots_;
    std::vector<UserPattern> user_;  // every one, in order, for the warning
    Paths library_, bases_;
    int64_t cutoff_ns_ = -1;  // changed after it: fresh; -1: no age
    int max_depth_ = -1;
    bool has_own_ = false;  // a pattern the program matches itself
    bool quiet_ = false, hidden_ = false, first_ = true;
    std::unordered_map<std::string, int64_t> mtime_ns_;  // as the first call saw them
};

}  // namespace cli

#endif
