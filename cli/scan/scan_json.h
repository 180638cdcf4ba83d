// The scan's exchange with the library: the options object the program
// sends, and the result document with the program's narrowed lists.
#ifndef EDCLEAN_CLI_SCAN_SCAN_JSON_H
#define EDCLEAN_CLI_SCAN_SCAN_JSON_H

#include <optional>
#include <string>

#include "base.h"
#include "findings.h"

namespace cli {

// What the program asks the library to scan.
struct ScanRequest {
    Paths roots;  // canonical
    bool hidden = false;
    bool zero_files = true;
    Paths excludes;  // glob patterns
    bool one_file_system = false;
    bool cascade = false;  // a directory of listed files counts as empty
    // Not sent to the library: the threads that warm the caches while it
    // scans (-1: the default, 0: none).
    int prefetch_threads = -1;
};

// The scan options object for a request (directories that cannot be read
// and entries left out are always reported). nullopt when a pattern is not
// valid UTF-8; *unwritable then names it.
std::optional<std::string> scan_options(const ScanRequest &r, std::string *unwritable = nullptr);

// The result document with its path lists ("empty_dirs", "zero_files" and,
// when present, "unreadable_dirs") replaced by those of f, every other
// member as it was; nullopt when it cannot be rebuilt.
std::optional<std::string> with_lists(const std::string &doc, const Findings &f);

}  // namespace cli

#endif
