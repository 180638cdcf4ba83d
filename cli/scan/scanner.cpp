#include "scan/scanner.h"

#include "base.h"
#include "json_text.h"
#include "pool/prefetch.h"
#include "ui/listing.h"
#include "ui/spinner.h"

namespace cli {

namespace {

// The pool reads what the scan will examine, by the same rules.
pool::WalkOptions walk_options(const ScanRequest &r) {
    pool::WalkOptions w;
    w.hidden = r.hidden;
    w.exclude = r.excludes;
    w.one_file_system = r.one_file_system;
    return w;
}

pool::PrefetchConfig prefetch_config(const ScanRequest &r) {
    pool::PrefetchConfig c;
    c.threads =
        r.prefetch_threads < 0 ? pool::prefetch_threads_for(usable_cpus()) : static_cast<unsigned>(r.prefetch_threads);
    return c;
}

}  // namespace

std::optional<std::string> scan_document(const ScanRequest &request, edclean_protect *policy, std::string *error) {
    std::string unwritable;
    std::optional<std::string> roots = json_array(request.roots, &unwritable);
    if (!roots) {
        *error = "cannot pass a path that is not valid UTF-8: " + shown(unwritable);
        return std::nullopt;
    }
    std::optional<std::string> options = scan_options(request, &unwritable);
    if (!options) {
        *error = "cannot pass a pattern that is not valid UTF-8: " + shown(unwritable);
        return std::nullopt;
    }
    char *doc = nullptr;
    {
        Spinner spinner("scanning");
        pool::Prefetch warm(request.roots, walk_options(request), prefetch_config(request));
        doc = edclean_protect_scan(policy, roots->c_str(), options->c_str());
    }
    if (!doc) {
        *error = edclean_protect_last_error();
        return std::nullopt;
    }
    std::string text = doc;
    edclean_protect_free_string(doc);
    return text;
}

}  // namespace cli
