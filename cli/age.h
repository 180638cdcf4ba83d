// An age as a person types it: a whole number and a unit.
#ifndef EDCLEAN_CLI_AGE_H
#define EDCLEAN_CLI_AGE_H

#include <optional>
#include <string>

namespace cli {

// "90s", "30m", "12h", "7d" or "2w" in seconds; nullopt for anything else
// (no unit, another unit, a sign, blanks, more than about a century).
std::optional<long long> parse_age(const std::string &text);

}  // namespace cli

#endif
