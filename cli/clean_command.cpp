// edclean clean: scan, show, ask, remove files and then directories with
// the removal's workers, and go round again for the directories the removal
// emptied.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <unordered_map>

#include "clean/clean_report.h"
#include "clean/descriptor_budget.h"
#include "clean/remover.h"
#include "clean/tree_lock.h"
#include "commands.h"
#include "journal/journal.h"
#include "path_tree.h"
#include "pick/pick.h"
#include "scan/offer.h"
#include "ui/escape.h"
#include "ui/interrupt.h"
#include "ui/listing.h"
#include "ui/output.h"
#include "ui/spinner.h"
#include "ui/terminal.h"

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
std::FILE *people_out(const Args &args) { return args.paths || args.json ? stderr : stdout; }

// Drops what earlier rounds offered already and, after the first round,
// what is not a directory above an entry the round before removed: each
// later round is shallower than the one before, so rounds end however fast
// others create empty directories. Only directories are remembered in
// *offered: a later round offers no file.
Findings only_new(Findings f, std::set<std::string> *offered, const std::set<std::string> *above_removed) {
    for (Paths *list : {&f.empty_dirs, &f.zero_files}) {
        Paths fresh;
        for (std::string &p : *list) {
            if (above_removed && (list == &f.zero_files || !above_removed->count(p))) continue;
            if (list == &f.zero_files || offered->insert(p).second) fresh.push_back(std::move(p));
        }
        *list = std::move(fresh);
    }
    return f;
}

// Adds every directory above an entry a round removed.
void add_above(const std::string &removed, std::set<std::string> *above) {
    for (std::string_view d : ancestors(removed)) {
        if (!above->emplace(d).second) break;
    }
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

// The number of removal workers: --threads (0: one), else the CPUs this
// process may run on, at most 8 (the directories' locks, not the CPUs, bound
// what more would gain).
unsigned removal_workers(const Args &args) {
    unsigned n = args.scan.threads < 0 ? std::min(usable_cpus(), 8u) : static_cast<unsigned>(args.scan.threads);
    return n == 0 ? 1 : n;
}

// What was kept, in the order of removal: the files as listed, then the
// directories deepest first.
void in_removal_order(const Findings &f, std::vector<Kept> *kept) {
    if (kept->size() < 2) return;  // the order of every listed entry is not needed
    Paths dirs = f.empty_dirs;
    sort_for_removal(&dirs);
    std::unordered_map<std::string, size_t> order;
    for (const Paths *list : {&f.zero_files, static_cast<const Paths *>(&dirs)}) {
        for (const std::string &p : *list) order.emplace(p, order.size());
    }
    std::sort(kept->begin(), kept->end(),
              [&](const Kept &a, const Kept &b) { return order.at(a.path) < order.at(b.path); });
}

// Removes the round's files, then its directories, with the workers and
// batches of remover.h, until all are done, a stop signal came or the
// journal could not be written; counts them into *t. Each removal goes to
// the report as it happens, each kept entry after the round; the spinner
// shows only with show_progress; every directory above what was removed is
// added to *above. The policy judges every entry again as it goes.
// Returns what was kept, and why.
std::vector<Kept> remove_found(const Args &args, const Findings &f, const PolicyRun &policy, Tally *t, Journal *journal,
                               CleanReport *report, bool show_progress, std::set<std::string> *above) {
    const long long total = static_cast<long long>(f.zero_files.size() + f.empty_dirs.size());
    std::optional<Spinner> spinner;
    if (show_progress) spinner.emplace("removing");
    std::mutex report_mu;
    RemovalPlan plan;
    DescriptorShare share = share_descriptors(removal_workers(args));
    plan.workers = share.workers;
    plan.parents = share.parents;
    plan.journal = journal;
    plan.stop = interrupted;
    plan.policy = policy.get();
    plan.on_progress = [&](long long done) {
        if (spinner) spinner->progress(done, total);
    };
    plan.on_removed = [&](const std::string &path, Kind kind) {
        std::lock_guard<std::mutex> lock(report_mu);
        add_above(path, above);
        report->removed(path, kind);
    };
    RoundDone done = remove_round(f.zero_files, f.empty_dirs, plan);
    t->files += static_cast<long long>(f.zero_files.size());
    t->dirs += static_cast<long long>(f.empty_dirs.size());
    t->files_removed += done.files_removed;
    t->dirs_removed += done.dirs_removed;
    if (done.out_of_memory) throw std::bad_alloc();  // the workers hand it to the thread that reports it
    in_removal_order(f, &done.kept);
    for (const Kept &k : done.kept) report->kept(k.path, k.kind, k.code, k.message.empty() ? k.reason : k.message);
    return std::move(done.kept);
}

enum class Step { go_on, stop, leave };

// The listing of one round and the decision about it; *status is set when
// the program must leave.
Step offer(const Args &args, const Findings &f, const Protected &kept, const Roots &roots, int round, int *status) {
    if (!args.json && !args.pick) {
        if (round > 0 && list_mode(args) == ListMode::full) std::printf("\nEmptied by the removal:\n");
        print_listing(stdout, f, roots.scan, output_style(args.colour), list_mode(args));
        if (round == 0) report_protected(people_out(args), args.scan, roots, kept);
    }
    bool unreadable = report_unscanned(f);
    if (!output_written()) {
        *status = exit_failed;
        return Step::leave;
    }
    if (unreadable) *status = exit_failed;
    if (f.empty_dirs.empty() && f.zero_files.empty()) {
        if (round == 0) std::fprintf(people_out(args), "Nothing to remove.\n");
        return round == 0 ? Step::leave : Step::stop;
    }
    if (args.dry_run) {
        std::fprintf(people_out(args), "Dry run: nothing removed.\n");
        return Step::leave;
    }
    if (args.yes || args.pick) return Step::go_on;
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
        *status = interrupted_status();
    }
    if (round == 0) {
        std::fprintf(people_out(args), "Nothing removed.\n");
        return Step::leave;
    }
    return Step::stop;
}

// --pick: the view takes what was offered, and what the person keeps
// selected in it replaces it and goes the way of --yes.
Step picked(const Args &args, Findings *f, const Protected &kept, const Roots &roots, int *status) {
    finish_on_interrupt();
    Picked p = pick_findings(std::move(*f), kept, roots, args.colour, question);
    if (p.end == PickEnd::remove) {
        *f = std::move(p.chosen);
        return Step::go_on;
    }
    if (p.end == PickEnd::failed) *status = fail(p.error);
    if (p.end == PickEnd::interrupted) *status = interrupted_status();
    std::fprintf(people_out(args), "Nothing removed.\n");
    return Step::leave;
}

void print_removed(const Args &args, const Tally &t, const Journal *journal) {
    std::fprintf(people_out(args), "%s\n", removed_line(t, journal).c_str());
}

// After a round: a journal that records no removal is deleted again (a
// later round makes a new one when it needs one); one that does is forced
// to the disk with the outcomes of its last batches. Returns what broke the
// journal, during the round or at that flush; "" when nothing did.
std::string settle(std::unique_ptr<Journal> *journal, const Tally &t) {
    if (!*journal) return "";
    if (t.files_removed + t.dirs_removed > 0) return (*journal)->flush() ? "" : (*journal)->failure();
    std::string broke = (*journal)->broken() ? (*journal)->failure() : "";
    (*journal)->discard();
    journal->reset();
    return broke;
}

// After a round's removals: the exit status when the run ends here (a stop
// signal, or a journal that can no longer be written: `broke` says why),
// else nullopt.
std::optional<int> stopped_after_round(const Args &args, const Tally &t, const Journal *journal,
                                       const std::string &broke) {
    if (interrupted()) {
        print_removed(args, t, journal);
        fail("interrupted: nothing more was removed");
        output_written();
        return interrupted_status();
    }
    if (!broke.empty()) {
        print_removed(args, t, journal);
        fail("nothing more was removed: " + broke);
        output_written();
        return exit_failed;
    }
    return std::nullopt;
}

// The rounds of a clean, from the first scan to the summary, counted into
// *tally.
int clean_rounds(const Args &args, const Roots &roots, CleanReport *report, std::unique_ptr<Journal> *journal,
                 Tally *tally) {
    Narrowing narrowing(args.scan, roots);
    std::unique_ptr<PolicyRun> policy = policy_for(args.scan, roots, journal_dir_for(args));
    if (!policy) return exit_failed;
    Tally &t = *tally;
    std::set<std::string> offered;
    std::optional<std::set<std::string>> above_removed;  // after the first round
    int status = exit_ok;
    for (int round = 0;; round++) {
        std::fflush(stdout);
        quit_on_interrupt(fileno(people_out(args)),
                          round == 0 ? "Nothing removed.\n" : removed_line(t, journal->get()) + "\n");
        Protected kept;
        std::optional<Findings> found = scan_findings(args.scan, roots, &narrowing, *policy, &kept);
        if (!found) {
            if (round > 0) print_removed(args, t, journal->get());
            return exit_failed;
        }
        Findings f = only_new(std::move(*found), &offered, above_removed ? &*above_removed : nullptr);
        if (round > 0 && f.empty_dirs.empty() && f.zero_files.empty()) break;
        Step step = offer(args, f, kept, roots, round, &status);
        if (step == Step::go_on && args.pick) step = picked(args, &f, kept, roots, &status);
        if (step == Step::leave) return status;
        if (step == Step::stop) break;
        std::string error;
        if (!*journal && !(*journal = journal_for(args, roots, &error)) && !args.no_journal) {
            if (round > 0) print_removed(args, t, nullptr);
            return fail("cannot keep a journal (" + error + "), so nothing " + (round > 0 ? "more " : "") +
                        "was removed; --no-journal removes without one");
        }
        finish_on_interrupt();
        std::set<std::string> above;
        std::vector<Kept> held = remove_found(args, f, *policy, &t, journal->get(), report, !args.verbose, &above);
        std::string broke = settle(journal, t);
        for (const Kept &k : held) fail("kept " + display_path(k.path, roots) + ": " + k.reason);
        above_removed = std::move(above);
        if (std::optional<int> stopped = stopped_after_round(args, t, journal->get(), broke)) return *stopped;
        if (args.pick) break;  // what was picked, and nothing else
    }
    print_removed(args, t, journal->get());
    if (!output_written()) return exit_failed;
    if (status == exit_ok && !t.all_removed()) status = exit_failed;
    return status;
}

// Memory set aside for the end of a run that ran out of it: the summary
// and the last messages.
constexpr size_t kReserve = 1 << 20;

// Memory ran out: the journal, kept whatever the run removed (a library call
// in hand may have removed what it could not report), is forced to the disk,
// and the summary is printed with the memory reserved for it.
int out_of_memory(const Args &args, const Tally &t, Journal *journal, std::unique_ptr<char[]> *reserve) {
    reserve->reset();
    std::string broke = journal && !journal->flush() ? ": " + journal->failure() : "";
    if (t.dirs + t.files == 0) {
        std::fprintf(people_out(args), "Nothing removed.\n");
        fail("out of memory" + broke);
    } else {
        print_removed(args, t, journal);
        fail("out of memory: nothing more was removed" + broke);
    }
    output_written();
    return exit_failed;
}

// The rounds of a clean. Memory that runs out ends them with the summary;
// *ran_out then says so.
int rounds_with_reserve(const Args &args, const Roots &roots, CleanReport *report, std::unique_ptr<Journal> *journal,
                        bool *ran_out) {
    std::unique_ptr<char[]> reserve(new char[kReserve]);
    Tally t;
    try {
        return clean_rounds(args, roots, report, journal, &t);
    } catch (const std::bad_alloc &) {
        *ran_out = true;
        return out_of_memory(args, t, journal->get(), &reserve);
    }
}

}  // namespace

int run_clean(const Args &args) {
    quit_on_interrupt(STDERR_FILENO, "");
    if (std::string why = args.pick ? pick_refusal() : ""; !why.empty()) return fail(why);
    std::optional<Roots> roots = checked_roots(args.scan);
    if (!roots) return exit_failed;
    std::optional<TreeLock> lock;
    std::string locked_out;
    if (!args.dry_run && !args.no_lock && !(lock = TreeLock::take(roots->scan, args.wait, &locked_out))) {
        return fail(locked_out);
    }
    CleanReport report(args.verbose ? people_out(args) : nullptr, args.json);
    std::unique_ptr<Journal> journal;
    bool ran_out = false;
    int status = rounds_with_reserve(args, *roots, &report, &journal, &ran_out);
    if (!args.json || ran_out) return status;  // the report may miss what memory lacked for
    std::optional<std::string> doc = report.document(journal ? &journal->path() : nullptr);
    if (!doc) return fail("cannot write the document of the outcomes");
    std::printf("%s\n", doc->c_str());
    return status;
}

}  // namespace cli
