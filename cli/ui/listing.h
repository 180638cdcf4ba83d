// The listing a person reads: findings grouped by root and by kind, each
// group counted, paths relative to their root, one per line; or, for
// scripts, the bare absolute paths.
#ifndef EDCLEAN_CLI_LISTING_H
#define EDCLEAN_CLI_LISTING_H

#include <cstdio>
#include <string>

#include "base.h"
#include "findings.h"
#include "ui/escape.h"
#include "ui/terminal.h"

namespace cli {

enum class ListMode {
    full,    // groups, then a blank line and the summary line
    quiet,   // the summary line only
    paths,   // each path alone on a line, files first, then directories
             // deepest first; raw bytes, escaped only on a terminal
    print0,  // the same, each path ended by a NUL byte, never escaped
};

// Writes the listing of findings under the given canonical roots to out,
// in the order the findings hold them (bare paths: in removal order). Only
// roots where something was found are shown; the summary counts them all.
void print_listing(std::FILE *out, const Findings &f, const Paths &roots, const Style &style, ListMode mode);

// "2 empty directories, 1 zero-byte file (4 directories scanned)"
std::string summary_line(const Findings &f, const Style &style);

// "1 directory", "2 directories", "1,234 files": a count with its noun.
std::string counted(long long n, const char *one, const char *many);

// 1234567 as "1,234,567".
std::string grouped(long long n);

}  // namespace cli

#endif
