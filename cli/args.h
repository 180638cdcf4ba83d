// The command line of edclean: which command, which options, which roots.
#ifndef EDCLEAN_CLI_ARGS_H
#define EDCLEAN_CLI_ARGS_H

#include <string>
#include <vector>

namespace cli {

enum class Command { scan, clean, restore, help, version };

// What a listing shows of the findings.
enum class KindFilter { both, dirs, files };

enum class Colour { automatic, always, never };

struct Args {
    Command command = Command::help;
    bool json = false;                       // scan: print the library's document; clean: one of the outcomes
    bool verbose = false;                    // clean: print each path removed
    bool hidden = false;                     // include hidden entries
    bool no_zero_files = false;              // do not look for zero-byte files
    bool yes = false;                        // clean: do not ask
    bool dry_run = false;                    // clean: show, remove nothing
    bool no_journal = false;                 // clean: keep no journal of the removals
    bool list = false;                       // restore: list the journals
    std::string prune;                       // restore --prune: the AGE as given, checked; empty: not asked
    std::string journal;                     // restore: which journal (empty: the most recent)
    std::vector<std::string> restore_paths;  // restore: only these paths (empty: all)
    bool default_excludes = true;            // apply the built-in exclusion list
    std::vector<std::string> excludes;       // --exclude and --exclude-from patterns, in order given
    long long older_than = -1;               // seconds; -1: any age
    int max_depth = -1;                      // levels below a DIR; -1: any
    bool one_file_system = false;            // stay on each DIR's file system
    bool enter_remote = false;               // enter network and FUSE file systems below a DIR
    bool show_protected = false;             // list what was left alone, with the reasons
    bool quiet = false;                      // the summary only
    bool paths = false;                      // one absolute path per line
    bool print0 = false;                     // paths separated by NUL
    KindFilter kinds = KindFilter::both;     // --type
    Colour colour = Colour::automatic;
    int threads = -1;                // threads warming the caches; -1: the default, 0: none
    std::vector<std::string> roots;  // scan, clean: as typed; never empty after a parse
};

// Reads argv. On a usage error returns false with a one-line reason in
// *error; --help and --version win over everything else that is valid.
bool parse_args(int argc, char **argv, Args *args, std::string *error);

// The short usage text (for usage errors) and the full help text.
const char *usage_text();
std::string help_text();

}  // namespace cli

#endif
