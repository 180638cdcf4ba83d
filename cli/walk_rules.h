// Which entries a walk of the program's roots examines: the same choice the
// library makes for a scan with the same options, decided by name alone.
#ifndef EDCLEAN_CLI_WALK_RULES_H
#define EDCLEAN_CLI_WALK_RULES_H

#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The options of a scan that decide what is examined.
struct WalkOptions {
    bool hidden = false;               // examine names beginning with '.'
    std::vector<std::string> exclude;  // glob patterns, as the library's "exclude"
    bool one_file_system = false;      // do not enter directories on other devices
};

// Exclusion patterns, sorted once: plain names are looked up, not matched
// one by one. A pattern without '/' is matched against the entry's name
// (fnmatch, no flags); one with '/' against its path relative to the root
// (FNM_PATHNAME).
class Exclusions {
public:
    explicit Exclusions(const std::vector<std::string> &patterns);

    // True if the entry `name` is excluded by a name pattern.
    bool name_excluded(const char *name) const;
    // True if there are patterns with '/', which need the relative path.
    bool has_path_patterns() const { return !path_globs_.empty(); }
    // True if the entry whose path relative to its root is `rel` is
    // excluded by a pattern with '/'.
    bool path_excluded(const char *rel) const;

private:
    std::vector<std::string> plain_names_;  // sorted, no glob characters
    std::vector<std::string> name_globs_;
    std::vector<std::string> path_globs_;
};

// True for a name the scan leaves alone unless asked for hidden entries.
inline bool is_hidden_name(const char *name) { return name[0] == '.'; }

}  // namespace cli

#endif
