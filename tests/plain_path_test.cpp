// The plain form of an absolute path, which the deletions' fast route and
// the program's journal reader both ask for: every way a path can fail to be
// its own spelling is refused, by its bytes alone.
#include <gtest/gtest.h>

#include <string>

#include "common/plain_path.h"

namespace {

struct PlainCase {
    std::string path;
    bool plain;
};

TEST(PlainPath, TakesOnlyAbsolutePathsOfRealComponents) {
    const PlainCase cases[] = {
        {"/a", true},
        {"/a/b/c", true},
        {"/.hidden/..x/x..", true},  // dots that are part of a name
        {"/...", true},
        {"/a b/\xff", true},  // any other byte
        {"/", false},         // no component at all
        {"", false},
        {"a/b", false},  // relative
        {"./a", false},
        {"/a/", false},  // a trailing slash
        {"//a", false},  // an empty component
        {"/a//b", false},
        {"/./a", false},
        {"/a/.", false},
        {"/a/../b", false},
        {"/..", false},
        {std::string("/a\0b", 4), false},  // a NUL byte would cut the path short
        {std::string("/a/\0", 4), false},
    };
    for (const PlainCase &c : cases) {
        EXPECT_EQ(ed::is_plain_absolute(c.path.data(), c.path.size()), c.plain) << "'" << c.path << "'";
    }
}

TEST(PlainPath, ReadsOnlyTheLengthItIsGiven) {
    const char *p = "/a/b/../c";
    EXPECT_TRUE(ed::is_plain_absolute(p, 4));   // "/a/b"
    EXPECT_FALSE(ed::is_plain_absolute(p, 5));  // "/a/b/"
    EXPECT_FALSE(ed::is_plain_absolute(p, 7));  // "/a/b/.."
    EXPECT_TRUE(ed::is_plain_absolute(std::string(5000, 'n').insert(0, "/").c_str(), 5001));
}

}  // namespace
