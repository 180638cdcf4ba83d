#include "commands.h"

#include <cstdio>
#include <optional>
#include <string>

#include "edclean.h"
#include "json_io.h"
#include "listing.h"
#include "prefetch.h"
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

// What the scan will examine, for the pool that warms the caches for it.
WalkOptions walk_options(const Args &args) {
    WalkOptions w;
    w.hidden = args.hidden;
    return w;
}

PrefetchConfig prefetch_config(const Args &args) {
    PrefetchConfig c;
    c.threads = args.threads < 0 ? default_prefetch_threads() : static_cast<unsigned>(args.threads);
    return c;
}

// Runs the library's scan while a pool warms the caches ahead of it;
// nullopt after the reason was printed.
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
        Prefetch warm(args.roots, walk_options(args), prefetch_config(args));
        doc = edclean_scan(roots->c_str(), options.c_str());
    }
    if (!doc) {
        fail(edclean_last_error());
        return std::nullopt;
    }
    Scan s{doc, {}};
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

// Passes a list back to one of the delete functions.
Removal remove_all(const Paths &paths, int (*del)(const char *)) {
    Removal r;
    if (paths.empty()) return r;
    std::optional<std::string> json = json_array(paths);
    if (!json) return Removal{0, "cannot pass the list back to the library"};
    int n = del(json->c_str());
    r.removed = n < 0 ? 0 : n;
    if (r.removed < static_cast<long long>(paths.size())) r.message = edclean_last_error();
    return r;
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
    Removal dirs, files;
    {
        Spinner spinner("removing");
        dirs = remove_all(f.empty_dirs, edclean_delete_dirs);
        files = remove_all(f.zero_files, edclean_delete_files);
    }
    std::printf("Removed %lld of %s and %lld of %s.\n", dirs.removed,
                counted(static_cast<long long>(f.empty_dirs.size()), "directory", "directories").c_str(),
                files.removed, counted(static_cast<long long>(f.zero_files.size()), "file", "files").c_str());
    if (!dirs.message.empty()) fail("some directories were kept: " + dirs.message);
    if (!files.message.empty()) fail("some files were kept: " + files.message);
    bool all = dirs.removed == static_cast<long long>(f.empty_dirs.size()) &&
               files.removed == static_cast<long long>(f.zero_files.size());
    return all ? exit_ok : exit_failed;
}

}  // namespace cli
