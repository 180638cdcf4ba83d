/*
 * Turns the command line into one scan, and its result into what may be offered for removal.
 * checked_roots must succeed first, since its Roots feed both the library request and the later
 * trimming; scan_findings then runs the request, parses the document and filters it. The remaining
 * helpers decide how results and unread places are shown.
 */
#include "findings.h"

#include <algorithm>
#include <cstdio>

#include "excludes.h"
#include "scanner.h"

namespace cli {

namespace {

// Drops the scan roots, the home directory and its direct children, then sorts by bytes. With home
// /home/u, /home/u/x goes and /home/u/x/y stays. An empty roots.home switches the home rule off.
void trim(Paths *paths, const Roots &roots) {
    auto unoffered = [&roots](const std::string &p) {
        if (std::find(roots.scan.begin(), roots.scan.end(), p) != roots.scan.end()) return true;
        return !roots.home.empty() && (p == roots.home || parent_of(p) == roots.home);
    };
    paths->erase(std::remove_if(paths->begin(), paths->end(), unoffered), paths->end());
    std::sort(paths->begin(), paths->end());
}

}  // namespace

int fail(const std::string &message) {
    std::fprintf(stderr, "edclean: %s\n", message.c_str());
    return 1;
}

std::optional<Roots> checked_roots(const Args &args) {
    Roots roots;
    Paths errors;
    Paths patterns = exclusion_patterns(args.default_excludes, args.excludes);
    if (resolve_roots(args.roots, args.hidden, patterns, &roots, &errors)) return roots;
    for (const std::string &e : errors) fail(e);
    return std::nullopt;
}

ScanRequest request_for(const Args &args, const Roots &roots, const Narrowing &narrowing) {
    ScanRequest r;
    r.roots = roots.scan;
    r.hidden = args.hidden;
    r.zero_files = !args.no_zero_files && args.kinds != Kinds::dirs;
    r.excludes = narrowing.library_patterns();
    r.one_file_system = args.one_file_system;
    r.prefetch_threads = args.threads;
    return r;
}

std::optional<Findings> scan_findings(const Args &args, const Roots &roots, Narrowing *narrowing) {
    std::string error;
    std::optional<std::string> doc = scan_document(request_for(args, roots, *narrowing), &error);
    if (!doc) {
        fail(error);
        return std::nullopt;
    }
    std::optional<Findings> f = read_findings(*doc);
    if (!f) {
        fail("the library returned a document that is not a scan result");
        return std::nullopt;
    }
    trim(&f->empty_dirs, roots);
    trim(&f->zero_files, roots);
    narrowing->apply(&*f);
    // The request can switch off zero-byte files but sets nothing for directories, so those are
    // dropped here.
    if (args.kinds == Kinds::files) f->empty_dirs.clear();
    return f;
}

bool report_unscanned(const Findings &f) {
    for (const std::string &d : f.unreadable_dirs) fail("cannot read " + shown(d));
    if (f.skipped_entries > 0) {
        fail("warning: " + counted(f.skipped_entries, "entry", "entries") +
             " left out (a path too long, or a name that is not valid UTF-8)");
    }
    return !f.unreadable_dirs.empty();
}

// print0 wins over paths, and both win over quiet.
ListMode list_mode(const Args &args) {
    if (args.print0) return ListMode::print0;
    if (args.paths) return ListMode::paths;
    return args.quiet ? ListMode::quiet : ListMode::full;
}

std::string display_path(const std::string &path, const Roots &roots) {
    if (roots.scan.size() == 1) {
        const std::string &r = roots.scan.front();
        // The test for '/' keeps a sibling from matching: under root /srv/a, /srv/a/b shows as b,
        // while /srv/ab/c stays whole.
        if (path.size() > r.size() && path.compare(0, r.size(), r) == 0 && path[r.size()] == '/') {
            return shown(path.substr(r.size() + 1));
        }
    }
    return shown(path);
}

}  // namespace cli
