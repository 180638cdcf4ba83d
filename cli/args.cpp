#include "args.h"

#include <algorithm>
#include <cstring>

#include "age.h"
#include "protect/name_rules.h"
#include "scan/patterns.h"

namespace cli {

namespace {

// Bits, one for each command that takes options of its own, so that a row's scope is tested with a
// single &. scan_or_clean is 1 | 2 = 3 and everywhere 1 | 2 | 4 = 7; a further command would need
// the bit 8, and everywhere widened to 15.
enum Scope : unsigned { scan_only = 1, clean_only = 2, restore_only = 4, scan_or_clean = 3, everywhere = 7 };

// What the command line asked for, before the command is known.
struct Parse {
    Args args;
    // Kept apart from args.command, because --help may stand beside a real command such as clean
    // and must then win over it.
    bool help = false;
    bool version = false;
};

using Apply = bool (*)(Parse &p, const char *value, std::string *error);

struct Option {
    const char *long_name;   // without the leading "--"
    // The character '0' of -0 differs from the 0 that stands for none.
    char short_name;         // 0: none
    // The first character only decides how --help joins name and value: --color always and
    // --type=d are read as well, since read_long looks just at whether this is null.
    const char *value_name;  // nullptr: a switch; else " NAME" or "=NAME", as --help shows it
    unsigned scope;
    // Gets the value as text, an empty string for a switch and never null; returning false ends
    // the parse.
    Apply apply;
    const char *help;  // shown by --help; nullptr: not shown
};

bool set_type(Parse &p, const char *v, std::string *error) {
    if (!std::strcmp(v, "d") || !std::strcmp(v, "dir") || !std::strcmp(v, "directory")) {
        p.args.scan.kinds = KindFilter::dirs;
    } else if (!std::strcmp(v, "f") || !std::strcmp(v, "file")) {
        p.args.scan.kinds = KindFilter::files;
    } else {
        *error = std::string("--type takes d, dir, directory, f or file, not '") + v + "'";
        return false;
    }
    return true;
}

// The default can be asked for by name too, which lets a later --color=auto undo an earlier
// --color=always.
bool set_colour(Parse &p, const char *v, std::string *error) {
    if (!std::strcmp(v, "auto")) {
        p.args.colour = Colour::automatic;
    } else if (!std::strcmp(v, "always")) {
        p.args.colour = Colour::always;
    } else if (!std::strcmp(v, "never")) {
        p.args.colour = Colour::never;
    } else {
        *error = std::string("--color takes auto, always or never, not '") + v + "'";
        return false;
    }
    return true;
}

// Both limits serve the check and the error message alike, so the two cannot disagree.
constexpr int kMaxThreads = 256;
constexpr int kMaxDepth = 4096;

// A decimal number from low to high into *n; false for anything else.
bool read_number(const char *v, int low, int high, int *n) {
    long long x = 0;
    // Nine digits at most, so x stays at or below 999999999 and fits an int. Leading zeros count
    // towards the nine: 007 reads as 7, but ten characters are refused whatever their value.
    bool ok = *v != '\0' && std::strlen(v) <= 9;
    for (const char *c = v; ok && *c; c++) {
        ok = *c >= '0' && *c <= '9';
        x = x * 10 + (*c - '0');
    }
    // *n is written only after this test, so a refused value leaves the field as it was. For "300"
    // and a high of 256, x goes 3, 30, 300 and is refused here; "-1" has already failed at its
    // '-'.
    if (!ok || x < low || x > high) return false;
    *n = static_cast<int>(x);
    return true;
}

bool set_threads(Parse &p, const char *v, std::string *error) {
    if (read_number(v, 0, kMaxThreads, &p.args.scan.threads)) return true;
    *error = "--threads needs a number from 0 to " + std::to_string(kMaxThreads) + ", not '" + v + "'";
    return false;
}

bool set_max_depth(Parse &p, const char *v, std::string *error) {
    if (read_number(v, 1, kMaxDepth, &p.args.scan.max_depth)) return true;
    *error = "--max-depth needs a number from 1 to " + std::to_string(kMaxDepth) + ", not '" + v + "'";
    return false;
}

bool set_older_than(Parse &p, const char *v, std::string *error) {
    std::optional<int64_t> age = parse_age(v);
    if (age) {
        p.args.scan.older_than = *age;
        return true;
    }
    *error = std::string("--older-than takes ") + kAgeForms + ", not '" + v + "'";
    return false;
}

bool add_exclude_file(Parse &p, const char *v, std::string *error) {
    std::string reason;
    if (read_pattern_file(v, &p.args.scan.excludes, &reason)) return true;
    *error = std::string("cannot read the patterns in '") + v + "': " + reason;
    return false;
}

// Checks the age but keeps the text, not the seconds. An accepted age has at least two characters,
// so restore_operands can take a non-empty prune to mean that the option was given.
bool set_prune(Parse &p, const char *v, std::string *error) {
    if (!parse_age(v)) {
        *error = std::string("--prune takes ") + kAgeForms + ", not '" + v + "'";
        return false;
    }
    p.args.prune = v;
    return true;
}

// Every option, in the order --help shows them. A new option is one row.
constexpr Option kOptions[] = {
    {"json", 0, nullptr, scan_or_clean, [](Parse &p, const char *, std::string *) { return p.args.json = true; },
     "scan: print the library's result document;\n"
     "clean (with -y): print one document of what was\n"
     "removed and what was kept, with the reason"},
    {"yes", 'y', nullptr, clean_only, [](Parse &p, const char *, std::string *) { return p.args.yes = true; },
     "clean: remove without asking"},
    {"verbose", 'v', nullptr, clean_only, [](Parse &p, const char *, std::string *) { return p.args.verbose = true; },
     "clean: print each path as it is removed"},
    {"dry-run", 'n', nullptr, clean_only, [](Parse &p, const char *, std::string *) { return p.args.dry_run = true; },
     "clean: list what would be removed, remove nothing"},
    {"pick", 0, nullptr, clean_only, [](Parse &p, const char *, std::string *) { return p.args.pick = true; },
     "clean: choose what goes in a full-screen view\n"
     "of the tree (? there shows the keys), then\n"
     "remove what is still selected"},
    {"no-journal", 0, nullptr, clean_only,
     [](Parse &p, const char *, std::string *) { return p.args.no_journal = true; },
     "clean: keep no journal, so restore cannot undo it"},
    {"wait", 0, nullptr, clean_only, [](Parse &p, const char *, std::string *) { return p.args.wait = true; },
     "clean: wait for another clean of the same trees\nto end, instead of refusing"},
    {"no-lock", 0, nullptr, clean_only, [](Parse &p, const char *, std::string *) { return p.args.no_lock = true; },
     "clean: do not keep other cleans off the trees"},
    {"list", 0, nullptr, restore_only, [](Parse &p, const char *, std::string *) { return p.args.list = true; },
     "restore: list the journals, oldest first"},
    {"prune", 0, " AGE", restore_only, set_prune,
     "restore: delete the journals of runs started\nmore than AGE ago (30m, 12h, 7d)"},
    {"hidden", 0, nullptr, scan_or_clean,
     [](Parse &p, const char *, std::string *) { return p.args.scan.hidden = true; },
     "also look at entries whose names begin with '.'"},
    {"no-zero-files", 0, nullptr, scan_or_clean,
     [](Parse &p, const char *, std::string *) { return p.args.scan.no_zero_files = true; },
     "do not look for zero-byte files (as --type d)"},
    {"exclude", 0, " PATTERN", scan_or_clean,
     [](Parse &p, const char *v, std::string *) {
         p.args.scan.excludes.emplace_back(v);
         return true;
     },
     "leave alone what matches PATTERN (repeatable):\n"
     "a glob matched against the name, or, with a\n"
     "'/', against the path below DIR; see below"},
    {"exclude-from", 0, " FILE", scan_or_clean, add_exclude_file, "--exclude for each line of FILE ('#': comment)"},
    {"older-than", 0, " AGE", scan_or_clean, set_older_than,
     "offer only what has not changed for AGE (30m,\n"
     "12h, 7d): a newer entry, and each directory\n"
     "holding it, is kept"},
    {"max-depth", 0, " N", scan_or_clean, set_max_depth,
     "offer only entries at most N levels below a DIR\n"
     "(its own entries: 1); an empty chain below an\n"
     "offered directory goes with it"},
    {"no-default-excludes", 0, nullptr, scan_or_clean,
     [](Parse &p, const char *, std::string *) {
         p.args.scan.default_excludes = false;
         return true;
     },
     "do not leave alone the entries listed below"},
    {"one-file-system", 'x', nullptr, scan_or_clean,
     [](Parse &p, const char *, std::string *) { return p.args.scan.one_file_system = true; },
     "do not enter other file systems below DIR"},
    {"enter-remote", 0, nullptr, scan_or_clean,
     [](Parse &p, const char *, std::string *) { return p.args.scan.enter_remote = true; },
     "enter network and FUSE file systems (nfs, cifs,\nsmb3, fuse.*) mounted below DIR"},
    {"in-source-trees", 0, nullptr, scan_or_clean,
     [](Parse &p, const char *, std::string *) { return p.args.scan.in_source_trees = true; },
     "offer what source trees hold, but files git\n"
     "tracks, sources and placeholders"},
    {"include-service-data", 0, nullptr, scan_or_clean,
     [](Parse &p, const char *, std::string *) { return p.args.scan.include_service_data = true; },
     "offer what service accounts own, running\n"
     "programs use and data stores write"},
    {"show-protected", 0, nullptr, scan_or_clean,
     [](Parse &p, const char *, std::string *) { return p.args.scan.show_protected = true; },
     "also list what was left alone, with the reasons"},
    {"type", 't', " TYPE", scan_or_clean, set_type, "only directories (d, dir, directory) or only\nfiles (f, file)"},
    {"quiet", 'q', nullptr, scan_or_clean,
     [](Parse &p, const char *, std::string *) { return p.args.scan.quiet = true; }, "print the summary line only"},
    {"paths", 0, nullptr, scan_or_clean, [](Parse &p, const char *, std::string *) { return p.args.paths = true; },
     "print one absolute path per line, nothing else,\n"
     "in removal order: files, then directories\n"
     "deepest first (so xargs rmdir works); escaped\n"
     "only on a terminal; a path with a newline is\n"
     "left out (use -0)"},
    {"print0", '0', nullptr, scan_or_clean,
     [](Parse &p, const char *, std::string *) { return p.args.paths = p.args.print0 = true; },
     "as --paths, each path ended by a NUL byte"},
    {"color", 0, "=WHEN", scan_or_clean, set_colour, "auto (on a terminal, without NO_COLOR), always\nor never"},
    {"threads", 0, " N", scan_or_clean, set_threads,
     "threads that read the trees ahead of the scan so\nthat it finds them in memory (default: one fewer\nthan the CPUs, at most 8, none on 1 or 2 CPUs;\n0: none), and (clean) workers that remove\n(default: the CPUs, at most 8; 0: one)"},
    {"help", 'h', nullptr, everywhere, [](Parse &p, const char *, std::string *) { return p.help = true; },
     "show this help"},
    {"version", 'V', nullptr, everywhere, [](Parse &p, const char *, std::string *) { return p.version = true; },
     "show the version"},
};

// Matches the full name, so a shortened form such as --verb is unknown. The pointer leads into
// kOptions, which lasts for the whole run, and each name has one row, so read_command can tell
// options apart by comparing pointers.
const Option *find_long(const std::string &name) {
    for (const Option &o : kOptions) {
        if (name == o.long_name) return &o;
    }
    return nullptr;
}

const Option *find_short(char c) {
    for (const Option &o : kOptions) {
        if (o.short_name && o.short_name == c) return &o;
    }
    return nullptr;
}

// An option as found, before it takes effect. Holding options back lets edclean --json scan work:
// the command word comes after the option, and whether the option applies depends on it.
struct Given {
    const Option *option;
    std::string value;
    std::string spelled;  // as typed, for messages
};

// The value of an option from the next argument, moving *i past it.
bool next_value(int argc, char **argv, int *i, const std::string &spelled, std::string *value, std::string *error) {
    // Whatever comes next is the value, even if it begins with '-': --exclude -x takes -x as the
    // pattern. Only the end of argv makes a value missing. *i is left on the value, so the loop in
    // split_args goes on behind it.
    if (*i + 1 >= argc) {
        *error = "option '" + spelled + "' needs a value";
        return false;
    }
    *value = argv[++*i];
    return true;
}

// A long option, name being the argument without its "--" (--type=d holds
// its value; --type d takes the next argument).
bool read_long(int argc, char **argv, int *i, std::string name, std::vector<Given> *given, std::string *error) {
    std::string value;
    // Splits at the first '=' only, so --exclude=a=b gives the value a=b. An empty value, as in
    // --type=, still counts as inline and does not reach for the next argument; the option's own
    // apply then judges it.
    size_t eq = name.find('=');
    bool inline_value = eq != std::string::npos;
    if (inline_value) {
        value = name.substr(eq + 1);
        name.resize(eq);
    }
    const Option *o = find_long(name);
    // Built after the cut, so messages name --type and not --type=d.
    std::string spelled = "--" + name;
    if (!o) {
        *error = "unknown option '" + spelled + "'";
        return false;
    }
    // Without this, --quiet=no would turn quiet on, the opposite of what was typed.
    if (!o->value_name && inline_value) {
        *error = "option '" + spelled + "' takes no value";
        return false;
    }
    if (o->value_name && !inline_value && !next_value(argc, argv, i, spelled, &value, error)) return false;
    given->push_back(Given{o, value, spelled});
    return true;
}

// A cluster of short options (-qx), cluster being the argument without its
// '-'; one that takes a value ends it and takes the rest of the cluster or
// the next argument (-td, -t d).
bool read_short(int argc, char **argv, int *i, const char *cluster, std::vector<Given> *given, std::string *error) {
    // Switches are added one by one until an option that takes a value: -qtd gives -q, then -t
    // with the value d, while -tdq gives -t the value dq, which set_type later refuses.
    for (const char *c = cluster; *c; c++) {
        const Option *o = find_short(*c);
        std::string spelled = std::string("-") + *c;
        if (!o) {
            *error = "unknown option '" + spelled + "'";
            return false;
        }
        std::string value;
        if (o->value_name) {
            // The rest is taken as it stands, so -t=d yields the value =d, with its '='.
            if (c[1]) {
                value = c + 1;
            } else if (!next_value(argc, argv, i, spelled, &value, error)) {
                return false;
            }
            given->push_back(Given{o, value, spelled});
            return true;
        }
        given->push_back(Given{o, "", spelled});
    }
    return true;
}

// Reads one argument that starts with '-' (and is not "-" or "--") into
// *given; *i moves past a value taken from the next argument.
bool read_option(int argc, char **argv, int *i, std::vector<Given> *given, std::string *error) {
    const char *a = argv[*i];
    // split_args has ruled out "-" and "--" before this, so at least one character follows the
    // dashes.
    if (a[1] == '-') return read_long(argc, argv, i, a + 2, given, error);
    return read_short(argc, argv, i, a + 1, given, error);
}

// Meant for scan, clean and restore; anything else lands on restore_only. That happens for an
// unknown word beside --help or --version, where args.command is still Command::help, but
// parse_args then returns before all_apply could report it.
unsigned scope_of(Command c) {
    return c == Command::scan ? scan_only : c == Command::clean ? clean_only : restore_only;
}

// restore takes a journal and the paths to restore from it; --list and
// --prune take neither, and exclude each other.
bool restore_operands(const std::vector<std::string> &operands, Args *args, std::string *error) {
    bool prune = !args->prune.empty();
    // The first condition that holds picks the message: --list --prune 7d run1 reports the pair,
    // not the journal. The later conditions can thus assume that at most one of the two was given.
    const char *why = args->list && prune               ? "--list and --prune exclude each other"
                      : args->list && !operands.empty() ? "restore --list takes no journal"
                      : prune && !operands.empty()      ? "restore --prune takes no journal"
                                                        : nullptr;
    if (why) {
        *error = why;
        return false;
    }
    // For the operands run1 a b the journal is run1 and the restore paths are a and b. With no
    // operand both stay empty, which stands for the most recent journal and all its paths.
    if (!operands.empty()) args->journal = operands.front();
    if (operands.size() > 1) args->restore_paths.assign(operands.begin() + 1, operands.end());
    return true;
}

// Options that cannot be combined; an error names the first such pair.
bool consistent(const Args &a, std::string *error) {
    struct Conflict {
        bool both;
        const char *text;
    } conflicts[] = {
        {a.yes && a.dry_run, "--yes and --dry-run exclude each other"},
        {a.pick && (a.yes || a.dry_run || a.json || a.paths),
         "--pick excludes --yes, --dry-run, --json, --paths and --print0"},
        {a.json && (a.scan.quiet || a.paths), "--json excludes --quiet, --paths and --print0"},
        {a.json && a.verbose, "--json excludes --verbose"},
        {a.json && a.dry_run, "--json excludes --dry-run (scan --json shows what would be removed)"},
        {a.json && a.command == Command::clean && !a.yes, "clean --json needs --yes"},
        {a.json && a.scan.kinds == KindFilter::files, "--json excludes --type f"},
        {a.scan.quiet && a.paths, "--quiet excludes --paths and --print0"},
        {a.scan.no_zero_files && a.scan.kinds == KindFilter::files, "--no-zero-files excludes --type f"},
    };
    for (const Conflict &c : conflicts) {
        if (c.both) {
            *error = c.text;
            return false;
        }
    }
    return true;
}

// Sorts the arguments into options (read as they come) and positional ones;
// after "--" every argument is positional.
bool split_args(int argc, char **argv, std::vector<Given> *given, std::vector<std::string> *positional,
                std::string *error) {
    bool options_done = false;
    // read_option gets the address of i and may move it past a value, so that the value is not
    // seen again as a positional argument.
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        // A lone "-" and an empty argument are positional. After "--" even -x is, which is how a
        // directory whose name begins with '-' can be given.
        if (options_done || a[0] != '-' || a[1] == '\0') {
            positional->emplace_back(a);
        } else if (std::strcmp(a, "--") == 0) {
            options_done = true;
        } else if (!read_option(argc, argv, &i, given, error)) {
            return false;
        }
    }
    return true;
}

// Reads the command word into p; an unknown one is an error unless --help or
// --version was given.
bool read_command(const std::string &cmd, const std::vector<Given> &given, Parse *p, std::string *error) {
    if (cmd == "scan") {
        p->args.command = Command::scan;
    } else if (cmd == "clean") {
        p->args.command = Command::clean;
    } else if (cmd == "restore") {
        p->args.command = Command::restore;
    } else if (cmd == "help") {
        p->help = true;
    } else {
        // The options have not been applied yet, so p->help cannot be asked; the list of given
        // options is searched instead. With edclean foo --help the word foo is let through and
        // command keeps its default.
        bool asked = false;
        for (const Given &g : given) {
            asked = asked || g.option == find_long("help") || g.option == find_long("version");
        }
        if (!asked) {
            *error = "unknown command '" + cmd + "'";
            return false;
        }
    }
    return true;
}

// Every option given applies to the command; an error names the first that
// does not, and the command as typed.
bool all_apply(const std::vector<Given> &given, Command c, const std::string &word, std::string *error) {
    // Runs after parse_args has dealt with help and version, so a misplaced option beside those is
    // not reported here.
    for (const Given &g : given) {
        if (!(g.option->scope & scope_of(c))) {
            *error = "option '" + g.spelled + "' does not apply to '" + word + "'";
            return false;
        }
    }
    return true;
}

}  // namespace

bool parse_args(int argc, char **argv, Args *args, std::string *error) {
    Parse p;
    std::vector<Given> given;
    std::vector<std::string> positional;
    if (!split_args(argc, argv, &given, &positional, error)) return false;
    bool have_command = !positional.empty();
    if (have_command && !read_command(positional.front(), given, &p, error)) return false;
    for (const Given &g : given) {
        if (have_command && !p.help && !(g.option->scope & scope_of(p.args.command))) {
            // Checked below, once --help has had its chance.
            continue;
        }
        if (!g.option->apply(p, g.value.c_str(), error)) return false;
    }
    if (p.help || p.version) {
        args->command = p.help ? Command::help : Command::version;
        return true;
    }
    if (!have_command) {
        *error = "no command given";
        return false;
    }
    if (!all_apply(given, p.args.command, positional.front(), error)) return false;
    if (!consistent(p.args, error)) return false;
    if (p.args.command == Command::restore) {
        if (!restore_operands({positional.begin() + 1, positional.end()}, &p.args, error)) return false;
        *args = std::move(p.args);
        return true;
    }
    p.args.scan.roots.assign(positional.begin() + 1, positional.end());
    if (p.args.scan.roots.empty()) p.args.scan.roots.emplace_back(".");
    p.args.scan.for_clean = p.args.command == Command::clean;
    *args = std::move(p.args);
    return true;
}

ListMode list_mode(const Args &args) {
    if (args.print0) return ListMode::print0;
    if (args.paths) return ListMode::paths;
    return args.scan.quiet ? ListMode::quiet : ListMode::full;
}

const char *usage_text() {
    return "usage: edclean scan  [OPTIONS] [DIR...]\n"
           "       edclean clean [OPTIONS] [DIR...]\n"
           "       edclean restore [JOURNAL|MANIFEST [PATH...]] | --list | --prune AGE\n"
           "       edclean help | --help | --version\n";
}

std::string help_text() {
    constexpr size_t kColumn = 30;
    std::string s =
        "edclean - find and remove empty directories and zero-byte files\n"
        "\n"
        "usage: edclean scan  [OPTIONS] [DIR...]\n"
        "       edclean clean [OPTIONS] [DIR...]\n"
        "       edclean restore [JOURNAL|MANIFEST [PATH...]] | --list | --prune AGE\n"
        "       edclean help\n"
        "\n"
        "Commands:\n"
        "  scan   list the directories that are empty (or hold only empty\n"
        "         directories) and the zero-byte files under each DIR\n"
        "  clean  list them as scan does, ask, then remove them: files first,\n"
        "         then directories; every entry is checked again at the moment\n"
        "         it is removed, and directories emptied by the removal are\n"
        "         offered next, until nothing new is found; each removal is\n"
        "         recorded first in the run's journal\n"
        "  restore recreate what a clean removed, from its JOURNAL (a path, or\n"
        "         a name that --list shows; default: the most recent that\n"
        "         removed something) or every journal of a run's MANIFEST,\n"
        "         never replacing anything that exists;\n"
        "         with PATHs, only those (and what was inside them) and the\n"
        "         directories they need\n"
        "  help   show this help\n"
        "DIR defaults to the current directory. A DIR itself is never listed or\n"
        "removed, only what is inside it. Short options combine (-qx).\n"
        "\n"
        "Options:\n";
    for (const Option &o : kOptions) {
        if (!o.help) continue;
        std::string names = o.short_name ? std::string("-") + o.short_name + ", " : "    ";
        names += std::string("--") + o.long_name;
        if (o.value_name) names += o.value_name;
        std::string line = "  " + names;
        line.resize(std::max<size_t>(line.size() + 2, kColumn), ' ');
        for (const char *h = o.help; *h; h++) {
            line += *h;
            if (*h == '\n') line += std::string(kColumn, ' ');
        }
        s += line + "\n";
    }
    auto list = [&s](const char *title, const std::vector<edp::DefaultExclude> &excludes) {
        s += title;
        for (const edp::DefaultExclude &d : excludes) {
            std::string line = std::string("  ") + d.pattern;
            line.resize(std::max<size_t>(line.size() + 2, 26), ' ');
            s += line + d.reason + "\n";
        }
    };
    list("\nLeft alone unless --no-default-excludes is given:\n", edp::default_excludes());
    list("\nLeft alone always:\n", edp::standing_excludes());
    s += "\n"
         "PATTERN forms: 'name' matches that name anywhere; 'a/b' the path below\n"
         "DIR (below home when home is the DIR); './x' only x directly in DIR;\n"
         "'/abs/path' that path; a trailing '/' matches directories only. A\n"
         "pattern that left nothing out is reported (not with -q).\n"
         "\n"
         "Also left alone, each counted with its reason (--show-protected lists\n"
         "them): files git tracks, bare git repositories, virtual and conda\n"
         "environments, trees that pyenv, rustup, cargo, Go, Maven, Gradle or nvm\n"
         "manage, Maildirs, Trash, mount points named in /etc/fstab, homes and\n"
         "what lies directly in them, DIRs inside DIRs, the journal directory;\n"
         "what service accounts own, what running programs use, and data stores'\n"
         "and container engines' directories (all three offered with\n"
         "--include-service-data); source trees, known by their manifest (with\n"
         "--in-source-trees, all but their sources); empty placeholders, data\n"
         "files, and sources and project files in code trees; and the\n"
         "directories above any of these. Network and FUSE file systems below\n"
         "a DIR are not entered without --enter-remote. clean lists at once the\n"
         "directories that its removal of the files empties.\n"
         "\n"
         "Never removed: anything outside the DIRs, the DIRs themselves, symbolic\n"
         "links, '/', '/usr', the home directory, a directory that gained content\n"
         "since the scan, a file that is no longer empty. A home directory as a\n"
         "DIR (yours, SUDO_USER's, or its owner's) means its subdirectories\n"
         "(hidden ones only with --hidden); the files directly in it are left\n"
         "alone. No DIR may lie in /usr, /etc, /var (but /var/tmp), /opt or /boot,\n"
         "nor in those of a tree holding etc/ and usr/ at its top.\n"
         "\n"
         "Journals are kept in $XDG_STATE_HOME/edclean (by default\n"
         "~/.local/state/edclean), one file per clean that removed something.\n"
         "\n"
         "Exit status: 0 done, 1 refused, unreadable, or not everything removed\n"
         "or restored, 2 usage error, 130 interrupted.\n";
    return s;
}

}  // namespace cli
