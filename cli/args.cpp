#include "args.h"

#include <cstring>

namespace cli {

namespace {

enum Scope { any = 3, scan_only = 1, clean_only = 2 };

struct Flag {
    const char *long_name;
    const char *short_name;  // nullptr: none
    bool Args::*field;
    Scope scope;
};

// Every option that sets a switch.
constexpr Flag kFlags[] = {
    {"--json", nullptr, &Args::json, scan_only},
    {"--hidden", nullptr, &Args::hidden, any},
    {"--no-zero-files", nullptr, &Args::no_zero_files, any},
    {"--yes", "-y", &Args::yes, clean_only},
    {"--dry-run", "-n", &Args::dry_run, clean_only},
};

const Flag *find_flag(const char *arg) {
    for (const Flag &f : kFlags) {
        if (std::strcmp(arg, f.long_name) == 0) return &f;
        if (f.short_name && std::strcmp(arg, f.short_name) == 0) return &f;
    }
    return nullptr;
}

Scope scope_of(Command c) { return c == Command::scan ? scan_only : clean_only; }

constexpr int kMaxThreads = 256;

// The value of --threads: a decimal number from 0 to kMaxThreads.
bool parse_threads(const char *text, int *threads) {
    if (!text || !*text || std::strlen(text) > 3) return false;
    int n = 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        n = n * 10 + (*p - '0');
    }
    if (n > kMaxThreads) return false;
    *threads = n;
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
        } else if (std::strcmp(a, "--threads") == 0 || std::strncmp(a, "--threads=", 10) == 0) {
            const char *value = a[9] == '=' ? a + 10 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!parse_threads(value, &args->threads)) {
                *error = "--threads needs a number from 0 to " + std::to_string(kMaxThreads);
                return false;
            }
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
    args->roots.assign(positional.begin() + 1, positional.end());
    if (args->roots.empty()) args->roots.emplace_back(".");
    return true;
}

const char *usage_text() {
    return "usage: edclean scan  [--json] [--hidden] [--no-zero-files] [--threads N] [DIR...]\n"
           "       edclean clean [--yes | --dry-run] [--hidden] [--no-zero-files] [--threads N] [DIR...]\n"
           "       edclean --help | --version\n";
}

const char *help_text() {
    return "edclean - find and remove empty directories and zero-byte files\n"
           "\n"
           "usage: edclean scan  [OPTIONS] [DIR...]\n"
           "       edclean clean [OPTIONS] [DIR...]\n"
           "\n"
           "Commands:\n"
           "  scan   list the directories that are empty (or hold only empty\n"
           "         directories) and the zero-byte files under each DIR\n"
           "  clean  list them as scan does, ask, then remove them; every entry\n"
           "         is checked again at the moment it is removed\n"
           "DIR defaults to the current directory.\n"
           "\n"
           "Options:\n"
           "  --hidden          also look at entries whose names begin with '.'\n"
           "  --no-zero-files   do not look for zero-byte files\n"
           "  --json            scan: print the result as one line of JSON\n"
           "  -y, --yes         clean: remove without asking\n"
           "  -n, --dry-run     clean: show what would be removed, remove nothing\n"
           "  --threads N       threads that read the trees ahead of the scan to warm\n"
           "                    the caches (default: the CPUs, at most 8; 0: none)\n"
           "  -h, --help        show this help\n"
           "  -V, --version     show the version\n"
           "\n"
           "Never removed: anything outside the DIRs, symbolic links, '/', '/usr',\n"
           "the home directory, a directory that gained content since the scan, a\n"
           "file that is no longer empty.\n"
           "\n"
           "Exit status: 0 done, 1 refused or not everything removed, 2 usage error.\n"
           "Colour is used only on a terminal, and never when NO_COLOR is set.\n";
}

}  // namespace cli
