// What the policy leaves alone among the entries a scan lists: entries that
// software needs (a repository, a managed tree, a mail or trash layout, a
// mount point, a home, edclean's journals, a system's root file system),
// each with a stable code and the reason a person reads. The scan still
// walks them; only its lists are trimmed, so the walk costs what it did.
#ifndef EDCLEAN_PROTECT_POLICY_H
#define EDCLEAN_PROTECT_POLICY_H

#include <future>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "protect/git_tracked.h"
#include "protect/paths.h"
#include "protect/processes.h"
#include "protect/service_accounts.h"
#include "protect/system_areas.h"

namespace edp {

// Why an entry stays: a code (a stable snake_case name) and its reason.
// Both null: it may go. Every code and reason is a string of the program's
// own, never freed.
struct Verdict {
    const char *code = nullptr;
    const char *reason = nullptr;
    explicit operator bool() const { return code != nullptr; }
};

// The verdict of a directory that holds, or lies above, an entry left alone.
constexpr Verdict kHoldsProtected{"holds_protected", "holds an entry left alone"};

// What one run has read once and keeps: the places that stay, the account
// database's answers and the mount points /etc/fstab names.
struct NameRule {
    std::string glob;  // matched against an entry's name, fnmatch(3) without flags
    Verdict why;
};

struct RunFacts {
    std::vector<NameRule> names;  // what the scan's walk leaves out by name
    Paths anchors;                // stay with every directory above them: the DIRs, the journals' place
    std::string journal_dir;      // edclean's journals, or ""
    Paths homes;                  // the home directories the home rule covers
    Paths user_dirs;              // the folders their user-dirs.dirs name, sorted
    Paths fstab;                  // sorted
    Accounts accounts;
    ServiceAccounts services;
    // The next scan's sweep of /proc, read while the core walks (kept_trees.cpp).
    std::future<std::vector<ProcessSeen>> processes_ahead;
    bool default_names = true;     // the name rules, source trees and content names
    bool service_data = true;      // keep what services own, use or write
    bool in_source_trees = false;  // offer what source trees hold
};

class DirView;  // what a directory holds, by name

// One look at the trees: what it reads (the directories' layouts, the git
// indexes) is read once and holds for its life, which is one scan or one
// removal request, so that an entry tracked since the scan is seen at its
// removal.
class Policy {
public:
    explicit Policy(RunFacts *run) : run_(run) {}

    // Why the entry at path (canonical) must stay; a null verdict when it
    // may go.
    Verdict verdict(const std::string &path, bool is_dir);

    // The places that stay with every directory above them.
    const Paths &anchors() const { return run_->anchors; }

    // What the scan being judged listed: a listed directory holds nothing
    // else, so its contents need no look-up; and its walk left out what the
    // name rules keep, so they need no asking.
    void know_listing(const Paths &empty_dirs, const Paths &zero_files);

private:
    // What a directory and those above it say about what lies in it, read
    // once per directory: the nearest of each.
    struct Facts {
        Verdict whole;           // all below stays (a layout)
        Paths worktrees;         // the git work trees (holding .git) it lies in, outermost first
        std::string system_top;  // the tree holding etc/ and usr/ it lies in
        long long owner = -1;    // the directory's own owner, when it was read
        Verdict source;          // the source tree it lies in, outside build output
    };
    const Facts &facts(const std::string &dir);
    static void add_facts(const std::string &dir, const DirView &v, Facts *f);
    // What services and source trees make of a directory (kept_trees.cpp).
    void add_kept_trees(const std::string &dir, const DirView &v, Facts *f);
    // owner: the directory's own, as its look told it, or -1.
    Verdict owned_whole(const std::string &dir, long long owner);
    Verdict by_service(const std::string &path, bool is_dir);
    Verdict by_content(const std::string &path, bool is_dir);
    Verdict by_tree(const std::string &path, bool is_dir);
    Verdict by_place(const std::string &path, bool is_dir);
    Verdict by_name(const std::string &path) const;
    bool is_home(const std::string &dir);
    // The same while dir's facts are being read: owner is the directory's
    // own, as its look told it, or -1.
    bool is_home(const std::string &dir, long long owner);

    RunFacts *run_;
    std::unordered_set<std::string> listed_dirs_, listed_files_;
    bool names_applied_ = false;
    std::unordered_map<std::string, Facts> facts_;
    std::unordered_map<std::string, bool> owners_home_;
    GitIndexes git_;
    std::optional<InUse> in_use_;  // read at the first question
};

struct LeftAlone {
    std::string path;
    Verdict why;
};

// Takes out of the lists every entry that must stay and every listed
// directory above one (or above an anchor), and returns them with their
// verdicts, in byte order.
std::vector<LeftAlone> drop_protected(Paths *empty_dirs, Paths *zero_files, Policy *p);

// The path a removal request names, as the policy judges it: absolute and
// without "." or ".." components, doubled or trailing slashes (the
// directory above resolved, the entry itself not followed). A clean
// absolute path is returned as it is.
std::string judged_path(const std::string &given);

// For its life, a sweep of /proc read on a thread of its own while the core
// walks, for the scan's look at the trees (without a thread, that look
// sweeps itself); what the scan did not use is dropped at its end, so that
// each removal sweeps afresh.
class SweepAhead {
public:
    explicit SweepAhead(RunFacts *run);
    ~SweepAhead() { run_->processes_ahead = {}; }
    SweepAhead(const SweepAhead &) = delete;
    SweepAhead &operator=(const SweepAhead &) = delete;

private:
    RunFacts *run_;
};

// True when dir lies strictly above one of the anchors.
bool above_an_anchor(const std::string &dir, const Paths &anchors);

}  // namespace edp

#endif
