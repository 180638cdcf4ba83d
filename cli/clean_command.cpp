// edclean clean: scan, show, ask, remove files and then directories one by
// one, and go round again for the directories the removal emptied.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <set>

#include "clean_report.h"
#include "commands.h"
#include "journal.h"
#include "removal.h"
#include "scan/findings.h"
#include "ui/escape.h"
#include "ui/interrupt.h"
#include "ui/spinner.h"

namespace cli {

namespace {

struct Tally {
    long long dirs = 0, dirs_removed = 0;
    long long files = 0, files_removed = 0;
    bool all_removed() const { return dirs == dirs_removed && files == files_removed; }
};

// The summary, naming the journal when there is one.
std::string removed_line(const Tally &t, const Journal *journal) {
    return "Removed " + grouped(t.dirs_removed) + " of " + counted(t.dirs, "directory", "directories") + " and " +
           grouped(t.files_removed) + " of " + counted(t.files, "file", "files") + "." +
           (journal ? " Journal: " + shown(journal->path()) : "");
}

// A new journal for this clean, or nullptr with --no-journal; *error is
// set when one was wanted and cannot be kept.
std::unique_ptr<Journal> journal_for(const Args &args, const Roots &roots, std::string *error) {
    if (args.no_journal) return nullptr;
    std::optional<std::string> dir = journal_dir(error);
    return dir ? Journal::start(*dir, roots.scan, error) : nullptr;
}

std::string question(const Findings &f) {
    return "Remove " + counted(static_cast<long long>(f.empty_dirs.size()), "directory", "directories") + " and " +
           counted(static_cast<long long>(f.zero_files.size()), "file", "files") + "?";
}

// Where the lines for people go: standard error when standard output
// carries paths or a document for a script.
std::FILE *talk(const Args &args) { return args.paths || args.json ? stderr : stdout; }

// Drops what earlier rounds offered already and, after the first round,
// what is not a directory above an entry the round before removed: each
// later round is shallower than the one before, so rounds end however fast
// others create empty directories.
Findings only_new(Findings f, std::set<std::string> *offered, const std::set<std::string> *above_removed) {
    for (Paths *list : {&f.empty_dirs, &f.zero_files}) {
        Paths fresh;
        for (std::string &p : *list) {
            if (above_removed && (list == &f.zero_files || !above_removed->count(p))) continue;
            if (offered->insert(p).second) fresh.push_back(std::move(p));
        }
        *list = std::move(fresh);
    }
    return f;
}

// Every directory above the entries that a round removed.
std::set<std::string> above(const Paths &removed) {
    std::set<std::string> out;
    for (const std::string &p : removed) {
        for (std::string d = parent_of(p); d != "/" && out.insert(d).second;) d = parent_of(d);
    }
    return out;
}

// The journal directory to keep out of the listings; a run that may write
// a journal creates it first, so that the scan sees it.
std::string journal_dir_for(const Args &args) {
    std::string error;
    std::optional<std::string> dir = journal_dir(&error);
    if (!dir) return "";
    if (!args.dry_run && !args.no_journal) make_journal_dir(*dir, &error);
    return *dir;
}

struct Kept {
    std::string path;
    std::string reason;
};

// A directory that still holds an entry kept in this round cannot be
// empty; the library is not asked, and the reason says what holds it.
bool holds_kept(const std::string &dir, const std::vector<Kept> &kept) {
    for (const Kept &k : kept) {
        struct stat st;
        if (k.path.size() > dir.size() && k.path.compare(0, dir.size(), dir) == 0 && k.path[dir.size()] == '/' &&
            lstat(k.path.c_str(), &st) == 0) {
            return true;
        }
    }
    return false;
}

// Removes the files, then the directories deepest first, one by one, until
// all are done, an interrupt came or the journal could not be written.
// With a journal, each entry is recorded before its removal (one that
// cannot be recorded is kept) and its outcome after it, and the journal is
// flushed at the end. Each outcome also goes to the report; the spinner
// shows only with show_progress; what was removed is added to *removed.
// Returns what was kept, and why.
std::vector<Kept> remove_round(const Findings &f, Tally *t, Journal *journal, CleanReport *report,
                               bool show_progress, Paths *removed) {
    std::vector<Kept> kept;
    Paths dirs = f.empty_dirs;
    sort_for_removal(&dirs);
    const long long total = static_cast<long long>(f.zero_files.size() + dirs.size());
    long long done = 0;
    std::optional<Spinner> spinner;
    if (show_progress) spinner.emplace("removing");
    auto keep = [&](const std::string &p, Kind kind, const std::string &reason, const std::string &code,
                    const std::string &message) {
        kept.push_back(Kept{p, reason});
        report->kept(p, kind, code, message.empty() ? reason : message);
    };
    auto one = [&](const std::string &p, Kind kind) {
        if (interrupted() || (journal && journal->broken())) return;
        if (spinner) spinner->progress(done++, total);
        if (kind == Kind::dir && holds_kept(p, kept)) {
            return keep(p, kind, "something inside it was kept", "inside_kept", "");
        }
        std::string error;
        if (journal && !journal->record(kind, p, &error)) return keep(p, kind, error, "not_recorded", "");
        Outcome o = remove_entry(p, kind);
        if (journal) journal->outcome(o.removed);  // a failure makes it broken()
        if (!o.removed) return keep(p, kind, o.reason, o.code, o.message);
        (kind == Kind::dir ? t->dirs_removed : t->files_removed)++;
        removed->push_back(p);
        report->removed(p, kind);
    };
    t->files += static_cast<long long>(f.zero_files.size());
    t->dirs += static_cast<long long>(dirs.size());
    for (const std::string &p : f.zero_files) one(p, Kind::file);
    for (const std::string &p : dirs) one(p, Kind::dir);
    if (journal) journal->flush();
    return kept;
}

enum class Step { go_on, stop, leave };

// The listing of one round and the decision about it; *status is set when
// the program must leave.
Step offer(const Args &args, const Findings &f, const Protected &kept, const Roots &roots, int round,
           int *status) {
    if (!args.json) {
        if (round > 0 && list_mode(args) == ListMode::full) std::printf("\nEmptied by the removal:\n");
        print_listing(stdout, f, roots.scan, output_style(args.colour), list_mode(args));
        if (round == 0) report_protected(talk(args), args, roots, kept);
    }
    bool unreadable = report_unscanned(f);
    if (!output_written()) {
        *status = exit_failed;
        return Step::leave;
    }
    if (unreadable) *status = exit_failed;
    if (f.empty_dirs.empty() && f.zero_files.empty()) {
        if (round == 0) std::fprintf(talk(args), "Nothing to remove.\n");
        return round == 0 ? Step::leave : Step::stop;
    }
    if (args.dry_run) {
        std::fprintf(talk(args), "Dry run: nothing removed.\n");
        return Step::leave;
    }
    if (args.yes) return Step::go_on;
    if (!stdin_is_terminal()) {
        fail("standard input is not a terminal, so nothing was removed (use --yes to remove without asking)");
        *status = exit_failed;
        return Step::leave;
    }
    finish_on_interrupt();
    Answer a = ask(question(f));
    if (a == Answer::yes) return Step::go_on;
    if (a == Answer::interrupted) {
        std::fputc('\n', stderr);
        *status = exit_interrupted;
    }
    if (round == 0) {
        std::fprintf(talk(args), "Nothing removed.\n");
        return Step::leave;
    }
    return Step::stop;
}

void print_removed(const Args &args, const Tally &t, const Journal *journal) {
    std::fprintf(talk(args), "%s\n", removed_line(t, journal).c_str());
}

// After a round's removals: the exit status when the run ends here (Ctrl-C,
// or a journal that can no longer be written), else nullopt.
std::optional<int> stopped_after_round(const Args &args, const Tally &t, Journal *journal) {
    if (interrupted()) {
        print_removed(args, t, journal);
        fail("interrupted: nothing more was removed");
        output_written();
        return exit_interrupted;
    }
    if (journal && journal->broken()) {
        print_removed(args, t, journal);
        fail("nothing more was removed: " + journal->failure());
        output_written();
        return exit_failed;
    }
    return std::nullopt;
}

// The rounds of a clean, from the first scan to the summary.
int clean_rounds(const Args &args, const Roots &roots, CleanReport *report, std::unique_ptr<Journal> *journal) {
    Narrowing narrowing(args, roots);
    Protections protections(roots, journal_dir_for(args));
    Tally t;
    std::set<std::string> offered;
    std::optional<std::set<std::string>> above_removed;  // after the first round
    int status = exit_ok;
    for (int round = 0;; round++) {
        std::fflush(stdout);
        quit_on_interrupt(fileno(talk(args)),
                          round == 0 ? "Nothing removed.\n" : removed_line(t, journal->get()) + "\n");
        Protected kept;
        std::optional<Findings> found = scan_findings(args, roots, &narrowing, &protections, &kept);
        if (!found) {
            if (round > 0) print_removed(args, t, journal->get());
            return exit_failed;
        }
        Findings f = only_new(std::move(*found), &offered, above_removed ? &*above_removed : nullptr);
        if (round > 0 && f.empty_dirs.empty() && f.zero_files.empty()) break;
        Step step = offer(args, f, kept, roots, round, &status);
        if (step == Step::leave) return status;
        if (step == Step::stop) break;
        std::string error;
        if (round == 0 && !(*journal = journal_for(args, roots, &error)) && !args.no_journal) {
            return fail("cannot keep a journal (" + error + "), so nothing was removed; --no-journal removes without one");
        }
        finish_on_interrupt();
        Paths removed;
        std::vector<Kept> held = remove_round(f, &t, journal->get(), report, !args.verbose, &removed);
        for (const Kept &k : held) fail("kept " + display_path(k.path, roots) + ": " + k.reason);
        above_removed = above(removed);
        if (std::optional<int> stopped = stopped_after_round(args, t, journal->get())) return *stopped;
    }
    print_removed(args, t, journal->get());
    if (!output_written()) return exit_failed;
    if (status == exit_ok && !t.all_removed()) status = exit_failed;
    return status;
}

}  // namespace

int run_clean(const Args &args) {
    quit_on_interrupt(STDERR_FILENO, "");
    std::optional<Roots> roots = checked_roots(args);
    if (!roots) return exit_failed;
    CleanReport report(args.verbose ? talk(args) : nullptr);
    std::unique_ptr<Journal> journal;
    int status = clean_rounds(args, *roots, &report, &journal);
    if (!args.json) return status;
    std::optional<std::string> doc = report.document(journal ? &journal->path() : nullptr);
    if (!doc) return fail("cannot write the document of the outcomes");
    std::printf("%s\n", doc->c_str());
    return status;
}

}  // namespace cli
