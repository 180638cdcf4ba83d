// An age as a person types it on the command line: "30m", "12h", "7d".
#ifndef EDCLEAN_CLI_AGE_H
#define EDCLEAN_CLI_AGE_H

#include <cstdint>
#include <optional>
#include <string_view>

namespace cli {

// What parse_age takes, for the message of an option that refuses a value.
inline constexpr const char kAgeForms[] =
    "a whole number followed by s, m, h, d or w (seconds, minutes, hours, days, weeks), as 30m, 12h or 7d";

// The age in seconds: decimal digits, then one unit letter, nothing else
// (no sign, no space, no fraction). nullopt for anything else, and for an
// age past about 146 years (kept within half of what a time in
// nanoseconds holds, so that the present minus an age stays in range).
std::optional<int64_t> parse_age(std::string_view text);

}  // namespace cli

#endif
