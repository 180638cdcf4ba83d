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

// The patterns the library receives: the built-in list (when wanted) and
// then the user's own, each once.
std::vector<std::string> exclusion_patterns(bool with_defaults, const std::vector<std::string> &user);

}  // namespace cli

#endif
