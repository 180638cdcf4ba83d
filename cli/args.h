// The command line of edclean: which command, which options, which roots.
// What it asks of a scan is a ScanChoices (scan/choices.h), which the scan
// reads without knowing the command line.
#ifndef EDCLEAN_CLI_ARGS_H
#define EDCLEAN_CLI_ARGS_H

#include <string>
#include <vector>

#include "scan/choices.h"
#include "ui/listing.h"
#include "ui/terminal.h"

namespace cli {

enum class Command { scan, clean, restore, help, version };

struct Args {
    Command command = Command::help;
    bool json = false;                       // scan: print the library's document; clean: one of the outcomes
    bool verbose = false;                    // clean: print each path removed
    bool yes = false;                        // clean: do not ask
    bool dry_run = false;                    // clean: show, remove nothing
    bool no_journal = false;                 // clean: keep no journal of the removals
    bool pick = false;                       // clean: choose in a full-screen view what goes
    bool wait = false;                       // clean: wait for another clean of the trees to end
    bool no_lock = false;                    // clean: leave the trees unlocked
    bool list = false;                       // restore: list the journals
    std::string prune;                       // restore --prune: the AGE as given, checked; empty: not asked
    std::string journal;                     // restore: which journal (empty: the most recent)
    std::vector<std::string> restore_paths;  // restore: only these paths (empty: all)
    bool paths = false;                      // one absolute path per line
    bool print0 = false;                     // paths separated by NUL
    Colour colour = Colour::automatic;
    ScanChoices scan;  // scan, clean: the DIRs and what to look for in them
};

// Reads argv. On a usage error returns false with a one-line reason in
// *error; --help and --version win over everything else that is valid.
bool parse_args(int argc, char **argv, Args *args, std::string *error);

// The short usage text (for usage errors) and the full help text.
const char *usage_text();
std::string help_text();

// How the findings are listed: by --print0, --paths and --quiet.
ListMode list_mode(const Args &args);

}  // namespace cli

#endif
