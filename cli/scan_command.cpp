#include "commands.h"

#include <unistd.h>

#include <cstdio>

#include "journal/journal.h"
#include "scan/offer.h"
#include "scan/scanner.h"
#include "ui/interrupt.h"
#include "ui/listing.h"
#include "ui/output.h"
#include "ui/terminal.h"

namespace cli {

namespace {

// The policy's document; narrowed, when the program narrows anything, in
// its path lists only.
int print_document(const Args &args, const Roots &roots, Narrowing *narrowing, const PolicyRun &policy) {
    std::string error;
    std::optional<std::string> doc = scan_document(request_for(args.scan, roots, *narrowing), policy.get(), &error);
    if (!doc) return fail(error);
    std::optional<Findings> f = read_findings(*doc);
    if (!f) return fail("the library returned a document that is not a scan result");
    if (!read_protected(*doc)) return fail("refusing a scan document that says nothing of what was protected");
    narrowing->apply(&*f);
    if (narrowing->active() && !(doc = with_lists(*doc, *f))) return fail("cannot narrow the library's document");
    std::printf("%s\n", doc->c_str());
    return output_written() ? exit_ok : exit_failed;
}

}  // namespace

int run_scan(const Args &args) {
    quit_on_interrupt(STDERR_FILENO, "");
    std::optional<Roots> roots = checked_roots(args.scan);
    if (!roots) return exit_failed;
    Narrowing narrowing(args.scan, *roots);
    std::string no_dir;
    std::unique_ptr<PolicyRun> policy = policy_for(args.scan, *roots, journal_dir(&no_dir).value_or(""));
    if (!policy) return exit_failed;
    if (args.json) return print_document(args, *roots, &narrowing, *policy);
    Protected kept;
    std::optional<Findings> f = scan_findings(args.scan, *roots, &narrowing, *policy, &kept);
    if (!f) return exit_failed;
    print_listing(stdout, *f, roots->scan, output_style(args.colour), list_mode(args));
    report_protected(args.paths ? stderr : stdout, args.scan, *roots, kept);
    bool unreadable = report_unscanned(*f);
    if (!output_written()) return exit_failed;
    return unreadable ? exit_failed : exit_ok;
}

}  // namespace cli
