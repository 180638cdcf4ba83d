/*
 * Encodes the request for the library, scans under a spinner and returns a copy of the document;
 * each failure yields nullopt with its reason in *error.
 */
#include "scanner.h"

#include "edclean.h"
#include "listing.h"
#include "spinner.h"

namespace cli {

std::optional<std::string> scan_document(const ScanRequest &request, std::string *error) {
    std::string bad;
    std::optional<std::string> roots = json_array(request.roots, &bad);
    if (!roots) {
        *error = "cannot pass a path that is not valid UTF-8: " + shown(bad);
        return std::nullopt;
    }
    std::optional<std::string> options = scan_options(request, &bad);
    if (!options) {
        *error = "cannot pass a pattern that is not valid UTF-8: " + shown(bad);
        return std::nullopt;
    }
    char *doc = nullptr;
    {
        Spinner spinner("scanning");
        doc = edclean_scan(roots->c_str(), options->c_str());
    }
    if (!doc) {
        *error = edclean_last_error();
        return std::nullopt;
    }
    // Copied first, because the library's buffer is released on the next line and must not be used
    // afterwards.
    std::string text = doc;
    edclean_free_string(doc);
    return text;
}

}  // namespace cli
