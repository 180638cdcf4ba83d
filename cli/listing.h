// The listing a person reads: findings grouped by root and by kind, each
// group counted, paths relative to their root, one per line.
#ifndef EDCLEAN_CLI_LISTING_H
#define EDCLEAN_CLI_LISTING_H

#include <cstdio>
#include <string>

#include "json_io.h"
#include "terminal.h"

namespace cli {

// Writes the listing of a scan of the given roots (as typed) to out.
void print_listing(std::FILE *out, const Findings &f, const Paths &roots, const Style &style);

// "1 directory", "2 directories": a count with its noun.
std::string counted(long long n, const char *one, const char *many);

// A path as it is shown: unchanged when it is plain, otherwise quoted with
// its control bytes, quotes and backslashes escaped, so that it stays on one
// line and cannot be misread.
std::string shown(const std::string &path);

}  // namespace cli

#endif
