#include "age.h"

namespace cli {

namespace {

// Seconds in one of the unit, 0 for a letter that is none.
int64_t unit_seconds(char unit) {
    switch (unit) {
        case 's':
            return 1;
        case 'm':
            return 60;
        case 'h':
            return 3600;
        case 'd':
            return 86400;
        case 'w':
            return 7 * 86400;
        default:
            return 0;
    }
}

// Kept below this many seconds so that an age in nanoseconds, subtracted
// from the present, stays within int64_t.
constexpr int64_t kMaxSeconds = INT64_MAX / 1000000000 / 2;

}  // namespace

std::optional<int64_t> parse_age(std::string_view text) {
    if (text.size() < 2) return std::nullopt;
    int64_t unit = unit_seconds(text.back());
    if (unit == 0) return std::nullopt;
    int64_t n = 0;
    for (char c : text.substr(0, text.size() - 1)) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
        if (n > kMaxSeconds) return std::nullopt;
    }
    if (n > kMaxSeconds / unit) return std::nullopt;
    return n * unit;
}

}  // namespace cli
