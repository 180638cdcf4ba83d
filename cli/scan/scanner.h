// The one place where the program calls the scan, through the policy
// library (policy/protections.h).
#ifndef EDCLEAN_CLI_SCANNER_H
#define EDCLEAN_CLI_SCANNER_H

#include <optional>
#include <string>

#include "edclean_protect.h"
#include "scan/scan_json.h"

namespace cli {

// Scans the request's roots with the policy's run, showing a spinner on a
// terminal meanwhile, while a pool of threads warms the caches ahead of the
// library. Returns the policy's document, or nullopt with the reason in
// *error.
std::optional<std::string> scan_document(const ScanRequest &request, edclean_protect *policy, std::string *error);

}  // namespace cli

#endif
