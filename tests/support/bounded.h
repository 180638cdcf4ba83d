// A host's side of bounded scans ("budget", "subtrees"): it scans one root
// in calls of a bounded size, scans again what each call deferred, and works
// out from the calls' lists what is empty. Every call's document is checked
// against the contract of one bounded call as it is recorded.
#ifndef EDCLEAN_TESTS_SUPPORT_BOUNDED_H
#define EDCLEAN_TESTS_SUPPORT_BOUNDED_H

#include <set>
#include <string>

#include "support/fixture.h"

namespace edtest {

using PathSet = std::set<std::string>;

// How the directories a call deferred are scanned again.
enum class Rerun {
    one_subtree_per_call,  // {"subtrees":[d]} for each, one call each
    all_subtrees_at_once,  // {"subtrees":[every d]} in one call
    each_as_its_own_root,  // [d] as the root
};

class BoundedPicture {
public:
    // Calls on root, each entering at most budget directories, with the
    // further options `more` (",\"key\":value..." or "").
    BoundedPicture(std::string root, long budget, std::string more = "");

    // Makes the first call: the root whole, within the budget.
    void scan_root();
    // Records a call's document made elsewhere (under failing allocations,
    // say); text may be a refusal ("NULL: ..."), which records nothing.
    void record(const std::string &text);
    // Scans what was deferred, and what those calls defer, until nothing is.
    void rescan_deferred(Rerun how);

    // A directory is empty when a call decided it so, or when a call found
    // it undecided and everything it waits on (its subdirectories that call
    // deferred or found undecided) is empty.
    PathSet empty_dirs() const;
    const PathSet &zero_files() const { return zero_files_; }
    long scanned_dirs() const { return scanned_dirs_; }
    int calls() const { return calls_; }

private:
    std::string call(const Paths &roots, const std::string &options);

    std::string root_;
    long budget_;
    std::string more_;
    PathSet decided_empty_, undecided_, waiting_, zero_files_, entered_;
    Paths pending_;
    long scanned_dirs_ = 0;
    int calls_ = 0;
};

}  // namespace edtest

#endif
