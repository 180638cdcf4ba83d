// The one place where the program calls the library's scan.
#ifndef EDCLEAN_CLI_SCANNER_H
#define EDCLEAN_CLI_SCANNER_H

#include <optional>
#include <string>

#include "scan/scan_json.h"

namespace cli {

// Scans the request's roots, showing a spinner on a terminal meanwhile,
// while a pool of threads warms the caches ahead of the library.
// Returns the library's document, or nullopt with the reason in *error.
std::optional<std::string> scan_document(const ScanRequest &request, std::string *error);

}  // namespace cli

#endif
