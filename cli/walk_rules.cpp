#include "walk_rules.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstring>

namespace cli {

namespace {

// A pattern without these matches exactly one name: itself.
bool is_plain(const std::string &p) { return p.find_first_of("*?[\\") == std::string::npos; }

bool any_match(const std::vector<std::string> &globs, const char *text, int flags) {
    for (const std::string &g : globs) {
        if (fnmatch(g.c_str(), text, flags) == 0) return true;
    }
    return false;
}

}  // namespace

Exclusions::Exclusions(const std::vector<std::string> &patterns) {
    for (const std::string &p : patterns) {
        if (p.find('/') != std::string::npos) {
            path_globs_.push_back(p);
        } else if (is_plain(p)) {
            plain_names_.push_back(p);
        } else {
            name_globs_.push_back(p);
        }
    }
    std::sort(plain_names_.begin(), plain_names_.end());
}

bool Exclusions::name_excluded(const char *name) const {
    if (!plain_names_.empty()) {
        std::string_view n(name);
        auto it = std::lower_bound(plain_names_.begin(), plain_names_.end(), n,
                                   [](const std::string &a, std::string_view b) { return a < b; });
        if (it != plain_names_.end() && *it == n) return true;
    }
    return any_match(name_globs_, name, 0);
}

bool Exclusions::path_excluded(const char *rel) const { return any_match(path_globs_, rel, FNM_PATHNAME); }

}  // namespace cli
