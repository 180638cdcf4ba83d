#include "scan/offer.h"

#include <algorithm>
#include <cstdio>

#include "path_tree.h"
#include "protect/name_rules.h"
#include "scan/scanner.h"
#include "ui/escape.h"
#include "ui/listing.h"

namespace cli {

namespace {}  // namespace

// "41 entries left alone: tracked by git 12, Maildir 9, ..." or "" when
// nothing was.
std::string left_alone_line(const std::vector<std::pair<std::string, long long>> &counts) {
    long long total = 0;
    std::string parts;
    for (const auto &[reason, n] : counts) {
        total += n;
        parts += (parts.empty() ? "" : ", ") + reason + " " + grouped(n);
    }
    if (total == 0) return "";
    return counted(total, "entry", "entries") + " left alone: " + parts;
}

std::optional<Roots> checked_roots(const ScanChoices &asked) {
    Roots roots;
    Paths errors;
    Paths patterns = edp::exclusion_patterns(asked.default_excludes, asked.excludes);
    if (resolve_roots(asked.roots, asked.hidden, asked.enter_remote, patterns, &roots, &errors)) return roots;
    for (const std::string &e : errors) fail(e);
    return std::nullopt;
}

ScanRequest request_for(const ScanChoices &asked, const Roots &roots, const Narrowing &narrowing) {
    ScanRequest r;
    r.roots = roots.scan;
    r.hidden = asked.hidden;
    r.zero_files = !asked.no_zero_files && asked.kinds != KindFilter::dirs;
    r.excludes = narrowing.library_patterns();
    r.one_file_system = asked.one_file_system;
    // A clean lists at once every directory that its removal of the files
    // empties; a scan lists what is empty now.
    r.cascade = r.zero_files && asked.for_clean;
    r.prefetch_threads = asked.threads;
    return r;
}

std::unique_ptr<PolicyRun> policy_for(const ScanChoices &asked, const Roots &roots, const std::string &journal_dir) {
    auto run = std::make_unique<PolicyRun>(roots.named, journal_dir, asked.default_excludes, asked.enter_remote,
                                           asked.in_source_trees, asked.include_service_data);
    if (run->get()) return run;
    fail("cannot start the protections: " + run->error());
    return nullptr;
}

std::optional<Findings> scan_findings(const ScanChoices &asked, const Roots &roots, Narrowing *narrowing,
                                      const PolicyRun &policy, Protected *kept) {
    std::string error;
    std::optional<std::string> doc = scan_document(request_for(asked, roots, *narrowing), policy.get(), &error);
    if (!doc) {
        fail(error);
        return std::nullopt;
    }
    std::optional<Findings> f = read_findings(*doc);
    std::optional<Protected> left = f ? read_protected(*doc) : std::nullopt;
    if (!f || !left) {
        fail(f ? "refusing a scan document that says nothing of what was protected"
               : "the library returned a document that is not a scan result");
        return std::nullopt;
    }
    *kept = std::move(*left);
    std::sort(f->empty_dirs.begin(), f->empty_dirs.end());
    std::sort(f->zero_files.begin(), f->zero_files.end());
    narrowing->apply(&*f);
    if (asked.kinds == KindFilter::files) f->empty_dirs.clear();
    return f;
}

void report_protected(std::FILE *out, const ScanChoices &asked, const Roots &roots, const Protected &kept) {
    if (asked.show_protected && !kept.entries.empty()) {
        std::fprintf(out, "Left alone:\n");
        for (const LeftAlone &l : kept.entries) {
            std::fprintf(out, "  %s  (%s)\n", display_path(l.path, roots).c_str(), l.reason.c_str());
        }
    }
    std::string line = left_alone_line(kept.counts);
    if (!asked.quiet && !line.empty()) std::fprintf(out, "%s.\n", line.c_str());
}

bool report_unscanned(const Findings &f) {
    for (const std::string &d : f.unreadable_dirs) fail("cannot read " + shown(d));
    if (f.skipped_entries > 0) {
        fail("warning: " + counted(f.skipped_entries, "entry", "entries") +
             " left out (a path too long, or a name that is not valid UTF-8)");
    }
    return !f.unreadable_dirs.empty();
}

std::string display_path(const std::string &path, const Roots &roots) {
    if (roots.scan.size() == 1) {
        const std::string &r = roots.scan.front();
        if (strictly_under(path, r)) {
            return shown(path.substr(r.size() + 1));
        }
    }
    return shown(path);
}

}  // namespace cli
