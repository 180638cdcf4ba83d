// The entries the policy leaves alone by their names: names whose mere
// existence carries meaning, so that an empty one is not clutter. The scan
// excludes them from its walk, so that what lies in them costs nothing.
#ifndef EDCLEAN_PROTECT_NAME_RULES_H
#define EDCLEAN_PROTECT_NAME_RULES_H

#include <string>
#include <vector>

namespace edp {

struct DefaultExclude {
    const char *pattern;  // a glob matched against the entry's name
    const char *reason;   // a few words, shown by --help
};

// The stable codes of what the name rules keep: the built-in list's and the
// standing list's.
constexpr const char *kNameRuleCode = "name_rule";
constexpr const char *kSetAsideCode = "set_aside";

// The built-in list, in the order --help shows it.
const std::vector<DefaultExclude> &default_excludes();

// Patterns left alone whatever the options say, each with its reason.
const std::vector<DefaultExclude> &standing_excludes();

// The patterns the library receives: the built-in list (when wanted), the
// standing one, and then the user's own, each once.
std::vector<std::string> exclusion_patterns(bool with_defaults, const std::vector<std::string> &user);

// The rule of a pattern of the built-in or standing list, else nullptr;
// *code, when given, gets the code of the list it belongs to.
const DefaultExclude *pattern_rule(const std::string &pattern, const char **code = nullptr);

}  // namespace edp

#endif
