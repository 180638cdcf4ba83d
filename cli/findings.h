// One scan as the commands see it: the roots checked, the library's scan
// run, and what it found trimmed to what the user may be offered.
#ifndef EDCLEAN_CLI_FINDINGS_H
#define EDCLEAN_CLI_FINDINGS_H

#include <optional>
#include <string>

#include "args.h"
#include "json_io.h"
#include "listing.h"
#include "narrowing.h"
#include "output.h"
#include "protections.h"
#include "roots.h"

namespace cli {

// Prints "edclean: MESSAGE" on standard error; returns exit status 1.
int fail(const std::string &message);

// The roots of the command line, or nullopt after each refusal was printed.
std::optional<Roots> checked_roots(const Args &args);

// The library request for these arguments and roots.
ScanRequest request_for(const Args &args, const Roots &roots, const Narrowing &narrowing);

// What one scan left alone: the entries the program kept back, and the
// counts per reason (the library's per-pattern counts included).
struct Protected {
    std::vector<LeftAlone> entries;
    std::vector<std::pair<std::string, long long>> counts;
};

// Scans and returns what may be offered: sorted in byte order, without the
// roots themselves and what the protections keep (into *kept), narrowed,
// and only the kinds asked for. nullopt after the reason was printed.
std::optional<Findings> scan_findings(const Args &args, const Roots &roots, Narrowing *narrowing,
                                      Protections *protections, Protected *kept);

// With --show-protected, lists what was left alone, one per line with its
// reason; then, unless --quiet, the line that counts it. On out.
void report_protected(std::FILE *out, const Args &args, const Roots &roots, const Protected &kept);

// Names each directory that could not be read and counts the entries left
// out, on standard error. True when a directory could not be read.
bool report_unscanned(const Findings &f);

ListMode list_mode(const Args &args);

// A path as messages show it: relative to the root when there is only one.
std::string display_path(const std::string &path, const Roots &roots);

}  // namespace cli

#endif
