// What the command line asks of a scan: where to look, what to look for,
// what to leave out and how much to say about it. The command line fills it
// (args.h); every part of the scan reads only this.
#ifndef EDCLEAN_CLI_CHOICES_H
#define EDCLEAN_CLI_CHOICES_H

#include <string>
#include <vector>

namespace cli {

// Which kinds of entry are offered.
enum class KindFilter { both, dirs, files };

struct ScanChoices {
    std::vector<std::string> roots;       // as typed; never empty after a parse
    bool hidden = false;                  // include hidden entries
    bool no_zero_files = false;           // do not look for zero-byte files
    KindFilter kinds = KindFilter::both;  // --type
    bool default_excludes = true;         // apply the built-in exclusion list
    std::vector<std::string> excludes;    // --exclude and --exclude-from patterns, in order given
    long long older_than = -1;            // seconds; -1: any age
    int max_depth = -1;                   // levels below a DIR; -1: any
    bool one_file_system = false;         // stay on each DIR's file system
    bool enter_remote = false;            // enter network and FUSE file systems below a DIR
    bool show_protected = false;          // list what was left alone, with the reasons
    bool in_source_trees = false;         // offer what source trees hold but their sources
    bool include_service_data = false;    // offer what services own, use or write
    bool quiet = false;                   // the summary only, without warnings or the count of what stayed
    int threads = -1;                     // the threads that warm the caches, and clean's workers; -1: the default
    bool for_clean = false;               // the scan of a clean, which lists what removing the files empties
};

}  // namespace cli

#endif
