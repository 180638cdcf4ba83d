// What a scan found: the library's result document read back, as every
// part of the program passes it on (the listing shows it, the protections
// and the filters trim it, the clean removes it).
#ifndef EDCLEAN_CLI_FINDINGS_H
#define EDCLEAN_CLI_FINDINGS_H

#include <optional>
#include <string>
#include <vector>

#include "base.h"

namespace cli {

// A scan result document, read back.
struct Findings {
    Paths empty_dirs;
    Paths zero_files;
    long long scanned_dirs = 0;
    Paths unreadable_dirs;  // empty when the document has none
    long long skipped_entries = 0;
    // One count per pattern sent, in order: the entries it left out. Absent
    // when the document has none (the library had no memory for the counts).
    std::optional<std::vector<long long>> excluded;
};

// Reads a result document; nullopt when it is not one.
std::optional<Findings> read_findings(const std::string &doc);

}  // namespace cli

#endif
