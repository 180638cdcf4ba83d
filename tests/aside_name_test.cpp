// The aside name a deletion gives a file for the instant before its removal,
// as the deletions write it and the program's restore recognises it: every
// name written is recognised, and nothing else is.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/aside_name.h"

namespace {

std::string written(uint64_t z) {
    char out[ed::kAsideNameLen + 1];
    ed::write_aside_name(z, out);
    return out;
}

bool recognised(const std::string &name) { return ed::is_aside_name(name.data(), name.size()); }

TEST(AsideName, WritesSixteenLowercaseDigitsMostSignificantFirst) {
    EXPECT_EQ(written(0), ".edclean-0000000000000000");
    EXPECT_EQ(written(0x0123456789abcdefULL), ".edclean-0123456789abcdef");
    EXPECT_EQ(written(UINT64_MAX), ".edclean-ffffffffffffffff");
    EXPECT_EQ(written(0xf000000000000001ULL), ".edclean-f000000000000001");
}

TEST(AsideName, RecognisesWhatIsWrittenAndNothingElse) {
    const uint64_t numbers[] = {0, 1, 0x0123456789abcdefULL, 0xfedcba9876543210ULL, UINT64_MAX};
    for (uint64_t z : numbers) {
        EXPECT_TRUE(recognised(written(z))) << written(z);
    }
    const char *others[] = {
        ".edclean-",                   // no digits
        ".edclean-012345678abcdef",    // 15 digits
        ".edclean-0123456789abcdef0",  // 17 digits
        ".edclean-0123456789ABCDEF",   // upper case is never written
        ".edclean-0123456789abcdeg",
        "edclean-0123456789abcdef0",  // the dot missing, same length
        ".edclean_0123456789abcdef",
        ".edclean-0123456789abcde/",
        "",
    };
    for (const char *n : others) EXPECT_FALSE(recognised(n)) << n;
    EXPECT_FALSE(recognised(std::string(".edclean-0123456789abcd\0f", 25)));
}

}  // namespace
