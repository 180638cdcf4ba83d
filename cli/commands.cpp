/*
 * Scans the given roots through the edclean library, lists the empty directories and zero-byte
 * files it found, and on request removes them. Both commands start with scan, which turns the
 * library's JSON into findings or prints why it could not. run_clean then passes its gates in
 * order: nothing found, dry run, confirmation, journal; only past the last does remove_each call
 * the delete functions. The exit status of a clean comes from the counts of removed entries, not
 * from the messages.
 */
#include "commands.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "edclean.h"
#include "journal.h"
#include "json_io.h"
#include "listing.h"
#include "spinner.h"
#include "terminal.h"

namespace cli {

namespace {

struct Scan {
    std::string doc;
    Findings findings;
};

int fail(const std::string &message) {
    std::fprintf(stderr, "edclean: %s\n", message.c_str());
    return exit_failed;
}

// Runs the library's scan; nullopt after the reason was printed.
std::optional<Scan> scan(const Args &args) {
    std::string bad;
    std::optional<std::string> roots = json_array(args.roots, &bad);
    if (!roots) {
        fail("cannot pass a path that is not valid UTF-8: " + shown(bad));
        return std::nullopt;
    }
    std::string options = scan_options(args.hidden, !args.no_zero_files);
    char *doc = nullptr;
    {
        Spinner spinner("scanning");
        doc = edclean_scan(roots->c_str(), options.c_str());
    }
    if (!doc) {
        fail(edclean_last_error());
        return std::nullopt;
    }
    Scan s{doc, {}};
    // s already holds its own copy of the text, so the library's buffer can go back through the
    // library's own function.
    edclean_free_string(doc);
    if (args.json) return s;  // printed as it stands: nothing to read out of it
    std::optional<Findings> f = read_findings(s.doc);
    if (!f) {
        fail("the library returned a document that is not a scan result");
        return std::nullopt;
    }
    s.findings = std::move(*f);
    return s;
}

struct Removal {
    long long removed = 0;
    std::string message;  // the library's last message when fewer were removed
};

// Removes the paths one library call each. With a journal, each is
// recorded before its call and its outcome after it; a path that cannot be
// recorded is not removed, and a journal that cannot be written stops the
// removals. The journal is flushed at the end.
Removal remove_each(const Paths &paths, EntryKind kind, int (*del)(const char *), Journal *journal) {
    Removal r;
    for (const std::string &p : paths) {
        if (journal && journal->broken()) break;
        std::string error;
        std::optional<long long> n;
        // The assignment runs only with a journal, so without one n stays empty and the outcome
        // below is skipped. A path that fails here does not end the loop; the next pass checks
        // whether the whole journal broke.
        if (journal && !(n = journal->record(kind, p, &error))) {
            r.message = shown(p) + " was not recorded: " + error;
            continue;
        }
        std::optional<std::string> json = json_array({p});
        // With one path in the array, a return of 1 means that this path is gone. A path that JSON
        // cannot carry counts as 0 without a library call, and is still journalled as kept.
        int removed = json ? del(json->c_str()) : 0;
        if (removed == 1) r.removed++;
        else r.message = json ? edclean_last_error() : "cannot pass a path back to the library";
        if (n && !journal->outcome(removed == 1, &error)) r.message = error;
    }
    std::string error;
    if (journal && !journal->flush(&error)) r.message = error;
    return r;
}

// A new journal for this clean, or nullptr with --no-journal or when none
// can be kept (then *error says why).
std::unique_ptr<Journal> journal_for(const Args &args, std::string *error) {
    // A failure returns null as well; run_clean tells the two apart by args.no_journal.
    if (args.no_journal) return nullptr;
    std::optional<std::string> dir = journal_dir(error);
    if (!dir) return nullptr;
    Paths roots;
    for (const std::string &r : args.roots) {
        // realpath allocates the buffer when its second argument is null, so std::free releases
        // it. A root that cannot be resolved is recorded as it was typed.
        std::unique_ptr<char, decltype(&std::free)> real(realpath(r.c_str(), nullptr), std::free);
        roots.push_back(real ? real.get() : r);
    }
    return Journal::start(*dir, roots, error);
}

std::string question(const Findings &f) {
    return "Remove " + counted(static_cast<long long>(f.empty_dirs.size()), "directory", "directories") +
           " and " + counted(static_cast<long long>(f.zero_files.size()), "file", "files") + "?";
}

}  // namespace

int run_scan(const Args &args) {
    std::optional<Scan> s = scan(args);
    if (!s) return exit_failed;
    if (args.json) {
        std::printf("%s\n", s->doc.c_str());
        return exit_ok;
    }
    print_listing(stdout, s->findings, args.roots, output_style());
    return exit_ok;
}

int run_clean(const Args &args) {
    std::optional<Scan> s = scan(args);
    if (!s) return exit_failed;
    const Findings &f = s->findings;
    print_listing(stdout, f, args.roots, output_style());
    if (f.empty_dirs.empty() && f.zero_files.empty()) {
        std::printf("Nothing to remove.\n");
        return exit_ok;
    }
    // Checked before the terminal and the journal, so a dry run works in a pipe and creates no
    // journal.
    if (args.dry_run) {
        std::printf("Dry run: nothing removed.\n");
        return exit_ok;
    }
    if (!args.yes) {
        if (!stdin_is_terminal()) {
            return fail("standard input is not a terminal, so nothing was removed "
                        "(use --yes to remove without asking)");
        }
        if (!ask_yes(question(f))) {
            std::printf("Nothing removed.\n");
            return exit_ok;
        }
    }
    std::string journal_error;
    // Started only after consent, so that a declined clean leaves no journal behind.
    std::unique_ptr<Journal> journal = journal_for(args, &journal_error);
    if (!journal && !args.no_journal) {
        return fail("cannot keep a journal (" + journal_error + "), so nothing was removed; "
                    "--no-journal removes without one");
    }
    Removal dirs, files;
    {
        Spinner spinner("removing");
        // Directories go first and both lists are fixed by the scan, so a directory that becomes
        // empty only through the file removals below is not picked up by this run.
        dirs = remove_each(f.empty_dirs, EntryKind::dir, edclean_delete_dirs, journal.get());
        files = remove_each(f.zero_files, EntryKind::file, edclean_delete_files, journal.get());
    }
    std::string journal_note = journal ? " Journal: " + shown(journal->path()) : "";
    std::printf("Removed %lld of %s and %lld of %s.%s\n", dirs.removed,
                counted(static_cast<long long>(f.empty_dirs.size()), "directory", "directories").c_str(),
                files.removed, counted(static_cast<long long>(f.zero_files.size()), "file", "files").c_str(),
                journal_note.c_str());
    if (!dirs.message.empty()) fail("some directories were kept: " + dirs.message);
    if (!files.message.empty()) fail("some files were kept: " + files.message);
    // Success needs every listed entry gone: with 5 directories listed and 4 removed, the files
    // are still processed but the status is exit_failed.
    bool all = dirs.removed == static_cast<long long>(f.empty_dirs.size()) &&
               files.removed == static_cast<long long>(f.zero_files.size());
    return all ? exit_ok : exit_failed;
}

}  // namespace cli
