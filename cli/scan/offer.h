// One scan as the commands run it: the roots checked, the library's scan
// run, and what it found trimmed to what the user may be offered, with what
// was left alone and why.
#ifndef EDCLEAN_CLI_OFFER_H
#define EDCLEAN_CLI_OFFER_H

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "base.h"
#include "findings.h"
#include "policy/protections.h"
#include "scan/choices.h"
#include "scan/narrowing.h"
#include "scan/roots.h"
#include "scan/scan_json.h"

namespace cli {

// The roots of the command line, or nullopt after each refusal was printed.
std::optional<Roots> checked_roots(const ScanChoices &asked);

// The library request for these choices and roots.
ScanRequest request_for(const ScanChoices &asked, const Roots &roots, const Narrowing &narrowing);

// The policy's run for a command on these roots; nullopt after the reason
// was printed.
std::unique_ptr<PolicyRun> policy_for(const ScanChoices &asked, const Roots &roots, const std::string &journal_dir);

// Scans through the policy and returns what may be offered: sorted in byte
// order, without the roots themselves and what the policy keeps (into
// *kept), narrowed, and only the kinds asked for. nullopt after the reason
// was printed (a document without what the policy kept is refused).
std::optional<Findings> scan_findings(const ScanChoices &asked, const Roots &roots, Narrowing *narrowing,
                                      const PolicyRun &policy, Protected *kept);

// "41 entries left alone: tracked by git 12, Maildir 9, ..." or "" when
// nothing was.
std::string left_alone_line(const std::vector<std::pair<std::string, long long>> &counts);

// With --show-protected, lists what was left alone, one per line with its
// reason; then, unless --quiet, the line that counts it. On out.
void report_protected(std::FILE *out, const ScanChoices &asked, const Roots &roots, const Protected &kept);

// Names each directory that could not be read and counts the entries left
// out, on standard error. True when a directory could not be read.
bool report_unscanned(const Findings &f);

// A path as messages show it: relative to the root when there is only one.
std::string display_path(const std::string &path, const Roots &roots);

}  // namespace cli

#endif
