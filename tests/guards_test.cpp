// The path guards: ".." components, the protected directories (fixed
// spellings, canonical forms, the home directory under every state of HOME)
// and the string test for a path under a root.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace {

using edtest::CwdGuard;
using edtest::HomeGuard;
using edtest::TempTree;

// Pins down the answers of four path predicates, mostly through tables of inputs and exact int
// results that expect_all or a loop walks. Tests that touch the disk build their directories and
// links in a TempTree, and a HomeGuard sets or unsets HOME for its scope, because the protected
// set depends on it. Together they separate three kinds of comparison: pure string tests, tests
// that canonicalise only HOME, and tests that canonicalise the path too.
struct PathCase {
    std::optional<std::string> path;  // nullopt: NULL
    int expected;
};

// Names the failing row, since every row of a table fails at the same source line.
std::ostream &operator<<(std::ostream &os, const PathCase &c) {
    return os << "'" << (c.path ? *c.path : "(null)") << "' -> " << c.expected;
}

// The pointer belongs to s and lasts only as long as it does. nullopt gives NULL while an empty
// string gives "", two inputs the tables list separately.
const char *c_str(const std::optional<std::string> &s) { return s ? s->c_str() : nullptr; }

// EXPECT_EQ lets the rest of the table run after a failing row, and it compares exact values: a
// predicate returning 2 for true would fail.
void expect_all(int (*predicate)(const char *), const std::vector<PathCase> &table) {
    for (const PathCase &c : table) EXPECT_EQ(predicate(c_str(c.path)), c.expected) << c;
}

TEST(PathHasDotdot, OnlyWholeComponentsSeparatedBySlash) {
    expect_all(ed_path_has_dotdot,
               {
                   {std::nullopt, 1}, {"..", 1},      {"../x", 1},     {"x/..", 1},     {"a/../b", 1}, {"/a/b/..", 1},
                   {"/..", 1},        {"//..//", 1},  {".../..", 1},   {"/a/b/../", 1}, {"", 0},       {"/", 0},
                   {".", 0},          {"./a", 0},     {"a..b", 0},     {"...", 0},      {"..a", 0},    {"b..", 0},
                   {"/a/.../b", 0},   {"/a/..b/", 0}, {"a\\..\\b", 0}, {".. ", 0},
               });
}

// NULL and "" count as protected. The Windows spellings match only as exact strings, so
// "C:/Windows" gives 1 but "C:/WINDOWS" and a trailing backslash give 0. Forms such as
// "/usr/bin/.." give 1 because they canonicalise to /usr. Protection covers the directory itself,
// not its contents: "/usr/local" gives 0.
TEST(SystemRoot, FixedSpellingsAndWhatCanonicalisesToRootOrUsr) {
    TempTree t;
    t.link("to_root", "/");
    t.link("to_usr", "/usr");
    t.dir("plain");
    HomeGuard home(std::nullopt);  // only the fixed set counts here

    expect_all(ed_is_system_root, {
                                      {std::nullopt, 1},
                                      {"", 1},
                                      {"/", 1},
                                      {"/usr", 1},
                                      {"/usr/", 1},
                                      {"C:\\Windows", 1},
                                      {"C:/Windows", 1},
                                      {"c:\\windows", 1},
                                      {"c:/windows", 1},
                                      {"/usr//", 1},
                                      {"//", 1},
                                      {"/.", 1},
                                      {"/usr/./", 1},
                                      {"/usr/bin/..", 1},
                                      {t.path("to_root"), 1},
                                      {t.path("to_usr"), 1},
                                      {t.path("to_usr") + "/", 1},
                                      // not protected
                                      {"/usr/local", 0},
                                      {"/usr/bin", 0},
                                      {"/etc", 0},
                                      {"/home", 0},
                                      {"/tmp", 0},
                                      {"C:/WINDOWS", 0},
                                      {"C:\\Windows\\", 0},
                                      {"/usr/missing-dir", 0},
                                      {t.path("plain"), 0},
                                      {t.root(), 0},
                                  });
}

// Only the home directory itself is protected; its parent and its subdirectory both give 0.
TEST(SystemRoot, ProtectsTheHomeDirectoryInEverySpelling) {
    TempTree t;
    std::string home_dir = t.dir("home/u");
    t.dir("home/u/sub");
    std::string link = t.link("home_link", home_dir);
    HomeGuard home(home_dir);

    expect_all(ed_is_system_root, {
                                      {home_dir, 1},
                                      {home_dir + "/", 1},
                                      {home_dir + "/sub/..", 1},
                                      {link, 1},
                                      {link + "/", 1},
                                      {home_dir + "/sub", 0},
                                      {t.path("home"), 0},
                                      {home_dir + "/missing", 0},
                                  });
    // Relative paths are resolved against the working directory: from here "." is the home
    // directory and "sub" is an ordinary child.
    CwdGuard cwd(home_dir);
    EXPECT_EQ(ed_is_system_root("."), 1);
    EXPECT_EQ(ed_is_system_root("sub"), 0);
}

// Only HOME is canonicalised. With HOME set to the link, the real directory gives 1 and the link
// itself gives 0. This needs home_dir to be canonical already, so the temporary root's own path
// must contain no symbolic link.
TEST(UserHome, ComparesThePathAsGivenWithTheCanonicalHome) {
    TempTree t;
    std::string home_dir = t.dir("home/u");
    std::string link = t.link("home_link", home_dir);

    // Each way of writing HOME that canonicalises to the same directory.
    for (const std::string &written : {home_dir, home_dir + "/", link, link + "/", home_dir + "/./"}) {
        HomeGuard home(written);
        EXPECT_EQ(ed_is_user_home(home_dir.c_str()), 1) << "HOME=" << written;
        // The path itself is not canonicalised: other spellings differ.
        EXPECT_EQ(ed_is_user_home((home_dir + "/").c_str()), 0) << "HOME=" << written;
        EXPECT_EQ(ed_is_user_home(link.c_str()), 0) << "HOME=" << written;
        // ...but the protected-directory test canonicalises first.
        EXPECT_EQ(ed_is_system_root(link.c_str()), 1) << "HOME=" << written;
        // NULL is simply not the home directory here, whereas ed_is_system_root answers 1 for it.
        EXPECT_EQ(ed_is_user_home(nullptr), 0);
    }
}

// With gone/u absent, neither side can be canonicalised and plain strings are compared: the exact
// spelling gives 1, and one more slash gives 0.
TEST(UserHome, AHomeThatCannotBeCanonicalisedIsComparedAsWritten) {
    TempTree t;
    std::string missing = t.path("gone/u");
    HomeGuard home(missing);

    EXPECT_EQ(ed_is_user_home(missing.c_str()), 1);
    EXPECT_EQ(ed_is_system_root(missing.c_str()), 1);
    // Other spellings of a path that does not exist are not protected.
    EXPECT_EQ(ed_is_system_root((missing + "/").c_str()), 0);
    // A missing home protects neither its parent nor the directories above it; the fallback
    // compares whole strings, not prefixes.
    EXPECT_EQ(ed_is_system_root(t.path("gone").c_str()), 0);
    EXPECT_EQ(ed_is_system_root(t.root().c_str()), 0);

    // HOME read at every call: once it exists, the canonical form counts.
    t.dir("gone/u");
    // The same string gave 0 above. HOME has not changed, only the directory now exists, so an
    // earlier failure to canonicalise must not be remembered.
    EXPECT_EQ(ed_is_system_root((missing + "/").c_str()), 1);
}

// An unset and an empty HOME must behave alike, and the fixed set stays protected under both.
TEST(UserHome, UnsetOrEmptyHomeProtectsNothing) {
    TempTree t;
    std::string dir = t.dir("u");
    for (const std::optional<std::string> &value : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        HomeGuard home(value);
        const char *what = value ? "empty" : "unset";
        EXPECT_EQ(ed_is_user_home(dir.c_str()), 0) << what;
        // An empty path must not match an empty HOME merely because the strings are equal.
        EXPECT_EQ(ed_is_user_home(""), 0) << what;
        EXPECT_EQ(ed_is_system_root(dir.c_str()), 0) << what;
        EXPECT_EQ(ed_is_system_root("/"), 1) << what;
        EXPECT_EQ(ed_is_system_root(""), 1) << what;
    }
    // HOME changes between calls take effect at once.
    {
        HomeGuard home(dir);
        EXPECT_EQ(ed_is_system_root(dir.c_str()), 1);
    }
    // Unsets HOME explicitly, so the last check does not depend on the value the test was started
    // with.
    HomeGuard home(std::nullopt);
    EXPECT_EQ(ed_is_system_root(dir.c_str()), 0);
}

// Plain pointers suffice here because the rows hold only literals and nullptr; PathCase needs
// strings for paths built at run time.
struct UnderCase {
    const char *path;
    const char *root;
    int expected;
};

std::ostream &operator<<(std::ostream &os, const UnderCase &c) {
    return os << "'" << (c.path ? c.path : "(null)") << "' under '" << (c.root ? c.root : "(null)") << "' -> "
              << c.expected;
}

TEST(PathUnderRoot, ComparesBytesAtComponentBoundaries) {
    const UnderCase cases[] = {
        {"/a", "/a", 1},    {"/a/b", "/a", 1},     {"/a/b", "/a/", 1}, {"/a/", "/a", 1}, {"/a//b", "/a/", 1},
        {"/", "/", 1},      {"/anything", "/", 1}, {"a/b", "a", 1},    {"/ab", "/a", 0}, {"/a", "/a/", 0},
        {"/a", "/a/b", 0},  {"/b", "/a", 0},       {"", "/a", 0},      {"/x", "", 0},    {"", "", 0},
        {nullptr, "/a", 0}, {"/a", nullptr, 0},
    };
    for (const UnderCase &c : cases) EXPECT_EQ(ed_path_under_root(c.path, c.root), c.expected) << c;
}

}  // namespace
