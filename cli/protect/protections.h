// What the program leaves alone beyond the library's exclusions: entries a
// scan lists but that software needs (a repository, a managed tree, a mail
// or trash layout, a mount point, a home, its own journal), each with the
// reason a person reads. The scan still walks them; only the listing is
// trimmed, so the walk costs what it did.
#ifndef EDCLEAN_CLI_PROTECTIONS_H
#define EDCLEAN_CLI_PROTECTIONS_H

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base.h"
#include "findings.h"
#include "protect/git_tracked.h"

namespace cli {

class DirView;  // what a directory holds, by name

struct LeftAlone {
    std::string path;
    std::string reason;
};

class Protections {
public:
    // For a scan of the DIRs as named (named_dirs, which stay) and the
    // canonical home directories the home rule covers; journal_dir may be
    // empty (no journal directory known).
    Protections(const Paths &named_dirs, const Paths &homes, std::string journal_dir);

    // Why the entry at path, which a scan listed, must stay; "" when it may
    // go. The answer holds for the whole run: what it reads is cached.
    std::string reason_for(const std::string &path, bool is_dir);

    // What the scan being judged listed: a listed directory holds nothing
    // else, so its contents need no look-up.
    struct Listed {
        std::unordered_set<std::string> dirs, files;
    };
    void know_listing(const Findings &f);

    // Paths that stay whether listed or not (the DIRs as named, the journal
    // directory), so that no listed directory above them goes either.
    const Paths &anchors() const { return anchors_; }

private:
    // What a directory and those above it say about what lies in it, read
    // once per directory: the nearest of each.
    struct Facts {
        std::string whole;       // all below stays, for this reason (a layout)
        std::string worktree;    // the git work tree (holding .git) it lies in
        std::string system_top;  // the tree holding etc/ and usr/ it lies in
    };
    const Facts &facts(const std::string &dir);
    // What the directory itself says, added to what lies above it.
    static void add_facts(const std::string &dir, const DirView &v, Facts *f);
    std::string reason_from_tree(const std::string &path, bool is_dir);
    std::string reason_by_place(const std::string &path, bool is_dir);

    Paths anchors_;
    Paths homes_;
    Paths fstab_;
    std::string journal_dir_;
    Listed listed_;
    std::unordered_map<std::string, Facts> facts_;
    std::unordered_map<std::string, bool> owners_home_;
    GitIndexes git_;
};

// Takes out of f every entry that must stay and every listed directory
// above one (or above an anchor), and returns them with their reasons, in
// byte order.
std::vector<LeftAlone> drop_protected(Findings *f, Protections *p);

// The reasons and their counts, most first: the entries the program left
// alone and, from the library's per-pattern counts, what each exclusion
// pattern hid (patterns in request order, reasons given per pattern; one
// without a reason is not counted).
std::vector<std::pair<std::string, long long>> left_alone_counts(const std::vector<LeftAlone> &left,
                                                                 const Paths &pattern_reasons,
                                                                 const std::vector<long long> &excluded);

}  // namespace cli

#endif
