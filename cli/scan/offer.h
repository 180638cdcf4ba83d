// One scan as the commands run it: the roots checked, the library's scan
// run, and what it found trimmed to what the user may be offered, with what
// was left alone and why.
#ifndef EDCLEAN_CLI_OFFER_H
#define EDCLEAN_CLI_OFFER_H

#include <cstdio>
#include <optional>
#include <string>

#include "base.h"
#include "findings.h"
#include "protect/protections.h"
#include "scan/choices.h"
#include "scan/narrowing.h"
#include "scan/roots.h"
#include "scan/scan_json.h"

namespace cli {

// The roots of the command line, or nullopt after each refusal was printed.
std::optional<Roots> checked_roots(const ScanChoices &asked);

// The library request for these choices and roots.
ScanRequest request_for(const ScanChoices &asked, const Roots &roots, const Narrowing &narrowing);

// What one scan left alone: the entries the program kept back, and the
// counts per reason (the library's per-pattern counts included).
struct Protected {
    std::vector<LeftAlone> entries;
    std::vector<std::pair<std::string, long long>> counts;
};

// Scans and returns what may be offered: sorted in byte order, without the
// roots themselves and what the protections keep (into *kept), narrowed,
// and only the kinds asked for. nullopt after the reason was printed.
std::optional<Findings> scan_findings(const ScanChoices &asked, const Roots &roots, Narrowing *narrowing,
                                      Protections *protections, Protected *kept);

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
