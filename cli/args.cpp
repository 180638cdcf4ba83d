#include "args.h"

#include <cstring>

namespace cli {

namespace {

enum Scope { scan_only = 1, clean_only = 2, restore_only = 4, scan_and_clean = 3 };

struct Flag {
    const char *long_name;
    const char *short_name;  // nullptr: none
    bool Args::*field;
    Scope scope;
};

// Every option that sets a switch.
constexpr Flag kFlags[] = {
    {"--json", nullptr, &Args::json, scan_only},
    {"--hidden", nullptr, &Args::hidden, scan_and_clean},
    {"--no-zero-files", nullptr, &Args::no_zero_files, scan_and_clean},
    {"--yes", "-y", &Args::yes, clean_only},
    {"--dry-run", "-n", &Args::dry_run, clean_only},
    {"--no-journal", nullptr, &Args::no_journal, clean_only},
    {"--list", nullptr, &Args::list, restore_only},
};

const Flag *find_flag(const char *arg) {
    for (const Flag &f : kFlags) {
        if (std::strcmp(arg, f.long_name) == 0) return &f;
        if (f.short_name && std::strcmp(arg, f.short_name) == 0) return &f;
    }
    return nullptr;
}

Scope scope_of(Command c) {
    return c == Command::scan ? scan_only : c == Command::clean ? clean_only : restore_only;
}

// restore takes one journal at most, and none with --list.
bool restore_operands(const std::vector<std::string> &operands, Args *args, std::string *error) {
    if (operands.size() > 1 || (args->list && !operands.empty())) {
        *error = args->list ? "restore --list takes no journal" : "restore takes one journal at most";
        return false;
    }
    if (!operands.empty()) args->journal = operands.front();
    return true;
}

}  // namespace

bool parse_args(int argc, char **argv, Args *args, std::string *error) {
    bool help = false, version = false, have_command = false, options_done = false;
    std::vector<const Flag *> seen;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (options_done || a[0] != '-' || a[1] == '\0') {
            positional.emplace_back(a);
            continue;
        }
        if (std::strcmp(a, "--") == 0) {
            options_done = true;
        } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            help = true;
        } else if (std::strcmp(a, "--version") == 0 || std::strcmp(a, "-V") == 0) {
            version = true;
        } else if (const Flag *f = find_flag(a)) {
            seen.push_back(f);
        } else {
            *error = std::string("unknown option '") + a + "'";
            return false;
        }
    }
    if (!positional.empty()) {
        const std::string &cmd = positional.front();
        if (cmd == "scan") {
            args->command = Command::scan;
        } else if (cmd == "clean") {
            args->command = Command::clean;
        } else if (cmd == "restore") {
            args->command = Command::restore;
        } else if (!help && !version) {
            *error = "unknown command '" + cmd + "'";
            return false;
        }
        have_command = true;
    }
    if (help || version) {
        args->command = help ? Command::help : Command::version;
        return true;
    }
    if (!have_command) {
        *error = "no command given";
        return false;
    }
    for (const Flag *f : seen) {
        if (!(f->scope & scope_of(args->command))) {
            *error = std::string("option '") + f->long_name + "' does not apply to '" +
                     positional.front() + "'";
            return false;
        }
        args->*(f->field) = true;
    }
    if (args->yes && args->dry_run) {
        *error = "--yes and --dry-run exclude each other";
        return false;
    }
    if (args->command == Command::restore) {
        return restore_operands({positional.begin() + 1, positional.end()}, args, error);
    }
    args->roots.assign(positional.begin() + 1, positional.end());
    if (args->roots.empty()) args->roots.emplace_back(".");
    return true;
}

const char *usage_text() {
    return "usage: edclean scan  [--json] [--hidden] [--no-zero-files] [DIR...]\n"
           "       edclean clean [--yes | --dry-run] [--no-journal] [--hidden] [--no-zero-files] [DIR...]\n"
           "       edclean restore [JOURNAL] | restore --list\n"
           "       edclean --help | --version\n";
}

const char *help_text() {
    return "edclean - find and remove empty directories and zero-byte files\n"
           "\n"
           "usage: edclean scan  [OPTIONS] [DIR...]\n"
           "       edclean clean [OPTIONS] [DIR...]\n"
           "       edclean restore [JOURNAL] | restore --list\n"
           "\n"
           "Commands:\n"
           "  scan   list the directories that are empty (or hold only empty\n"
           "         directories) and the zero-byte files under each DIR\n"
           "  clean  list them as scan does, ask, then remove them; every entry\n"
           "         is checked again at the moment it is removed, and recorded\n"
           "         first in a journal of the run\n"
           "  restore  recreate what a clean removed, from its journal (default:\n"
           "         the most recent); nothing that exists is ever replaced\n"
           "DIR defaults to the current directory.\n"
           "\n"
           "Options:\n"
           "  --hidden          also look at entries whose names begin with '.'\n"
           "  --no-zero-files   do not look for zero-byte files\n"
           "  --json            scan: print the result as one line of JSON\n"
           "  -y, --yes         clean: remove without asking\n"
           "  -n, --dry-run     clean: show what would be removed, remove nothing\n"
           "  --no-journal      clean: keep no journal, so restore cannot undo it\n"
           "  --list            restore: list the journals, oldest first\n"
           "  -h, --help        show this help\n"
           "  -V, --version     show the version\n"
           "\n"
           "Never removed: anything outside the DIRs, symbolic links, '/', '/usr',\n"
           "the home directory, a directory that gained content since the scan, a\n"
           "file that is no longer empty.\n"
           "\n"
           "Journals are kept in $XDG_STATE_HOME/edclean (default\n"
           "~/.local/state/edclean), one file per clean.\n"
           "\n"
           "Exit status: 0 done, 1 refused or not everything removed, 2 usage error.\n"
           "Colour is used only on a terminal, and never when NO_COLOR is set.\n";
}

}  // namespace cli
