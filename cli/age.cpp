/*
 * Turns text such as 12h into seconds by multiplying its leading decimal digits by the seconds its
 * last letter stands for.
 */
#include "age.h"

namespace cli {

namespace {

constexpr long long kMaxAge = 100LL * 366 * 24 * 3600;

long long unit_seconds(char unit) {
    switch (unit) {
        case 's': return 1;
        case 'm': return 60;
        case 'h': return 3600;
        case 'd': return 24 * 3600;
        case 'w': return 7 * 24 * 3600;
        default: return 0;
    }
}

}  // namespace

std::optional<long long> parse_age(const std::string &text) {
    // Twelve characters leave at most eleven digits, so n cannot overflow a long long below.
    if (text.size() < 2 || text.size() > 12) return std::nullopt;
    long long unit = unit_seconds(text.back()), n = 0;
    if (unit == 0) return std::nullopt;
    for (size_t i = 0; i + 1 < text.size(); i++) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        n = n * 10 + (text[i] - '0');
    }
    if (n > kMaxAge / unit) return std::nullopt;
    return n * unit;
}

}  // namespace cli
