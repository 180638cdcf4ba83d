// The entries edclean leaves alone unless told otherwise: names whose mere
// existence carries meaning, so that an empty one is not clutter.
#ifndef EDCLEAN_CLI_EXCLUDES_H
#define EDCLEAN_CLI_EXCLUDES_H

#include <string>
#include <vector>

namespace cli {

struct DefaultExclude {
    const char *pattern;  // a glob matched against the entry's name
    const char *reason;   // a few words, shown by --help
};

// The built-in list, in the order --help shows it.
const std::vector<DefaultExclude> &default_excludes();

// Patterns left alone whatever the options say, each with its reason.
const std::vector<DefaultExclude> &standing_excludes();

// The patterns the library receives: the built-in list (when wanted), the
// standing one, and then the user's own, each once.
std::vector<std::string> exclusion_patterns(bool with_defaults, const std::vector<std::string> &user);

// The reason of a pattern of the built-in or standing list, else "".
std::string pattern_reason(const std::string &pattern);

}  // namespace cli

#endif
