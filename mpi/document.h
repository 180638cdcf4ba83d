// What rank 0 writes: the scan's document, in the form `edclean scan --json`
// writes it but with every list in byte order, or the paths one per line
// (or NUL-ended) in the order edclean lists them for removal. Either is
// merged from the ranks' sorted lists as it is written (merge.h).
#ifndef EDCLEAN_MPI_DOCUMENT_H
#define EDCLEAN_MPI_DOCUMENT_H

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bounded_scan.h"

namespace edmpi {

// The run's counts, summed over the ranks.
struct Totals {
    long long scanned_dirs = 0, skipped_entries = 0;
    long long empty_dirs = 0, zero_files = 0, unreadable_dirs = 0;
    std::optional<std::vector<long long>> excluded;  // absent when a call had no counts
};

// A collective call: the sums, on rank 0 (patterns: how many were sent).
Totals sum_counts(const Found &f, const PathList &settled, size_t patterns);

enum class Form { document, paths, print0, none };

struct Listing {
    Form form = Form::document;
    bool dirs = true;  // -t f leaves the directories out of a path listing
    cli::Paths roots;  // never listed
};

// A collective call: sorts each rank's lists and writes them merged to out
// on rank 0. Returns there the paths left out of a --paths listing for
// holding a newline.
long long write_listing(const Listing &how, Found *f, PathList *settled, const Totals &t, std::FILE *out);

// s as a JSON string, escaped as the library's writer escapes it.
void append_json_string(std::string *out, std::string_view s);

}  // namespace edmpi

#endif
