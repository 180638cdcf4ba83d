// Owned string lists and the path helpers: growth, ownership, reuse after
// free, NULL arguments, joining at the buffer's edge, hidden names and
// canonicalisation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "support/fixture.h"

namespace {

using edtest::CwdGuard;
using edtest::Paths;
using edtest::TempTree;

// A list that frees itself, for tests that may stop early.
using List = ed::StrList;

// Thirty-three pushes cross both doublings: the 17th finds 16 slots full and the 33rd finds 32
// full.
TEST(Strlist, GrowsFromSixteenSlotsByDoubling) {
    List list;
    EXPECT_EQ(list->items, nullptr);
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->capacity, 0);

    // The vector may move its strings as it grows, so pointers passed to earlier pushes can go
    // stale. The final comparison holds only because the list made its own copies.
    Paths pushed;
    for (int i = 0; i < 33; i++) {
        pushed.push_back("/p/" + std::to_string(i));
        ASSERT_EQ(ed_strlist_push(list.get(), pushed.back().c_str()), 0);
        // i is the index before the push, so i = 15 still expects 16, i = 16 expects 32 and i = 32
        // expects 64.
        int expected_cap = i < 16 ? 16 : i < 32 ? 32 : 64;
        EXPECT_EQ(list->capacity, expected_cap) << "after push " << i + 1;
        EXPECT_EQ(list->count, i + 1);
    }
    // Growth must carry every earlier string over, in order.
    EXPECT_EQ(edtest::items(list), pushed);
}

TEST(Strlist, HoldsPrivateCopiesAndKeepsDuplicates) {
    List list;
    char buf[] = "/data/a";
    ASSERT_EQ(ed_strlist_push(list.get(), buf), 0);
    ASSERT_EQ(ed_strlist_push(list.get(), buf), 0);
    buf[1] = 'X';  // the caller's buffer changes; the list's copies must not

    ASSERT_EQ(list->count, 2);
    // These compare addresses, not text: neither entry is the caller's buffer, and equal strings
    // still get separate storage, so each entry can be freed once.
    EXPECT_NE(list->items[0], buf);
    EXPECT_NE(list->items[0], list->items[1]);
    EXPECT_STREQ(list->items[0], "/data/a");
    EXPECT_STREQ(list->items[1], "/data/a");
    EXPECT_EQ(ed_strlist_contains(list.get(), "/data/a"), 1);
    // buf now reads "/Xata/a", which was never pushed.
    EXPECT_EQ(ed_strlist_contains(list.get(), buf), 0);
}

TEST(Strlist, ContainsComparesWholeStrings) {
    List list;
    for (const char *s : {"/a/b", "", "/c"}) ASSERT_EQ(ed_strlist_push(list.get(), s), 0);

    struct Case {
        const char *s;
        int expected;
    } cases[] = {
        {"/a/b", 1},  {"/c", 1},    {"", 1},    // first, last, empty string
        {"/a", 0},    {"/a/b/", 0}, {"/C", 0},  // prefix, longer, other case
        {nullptr, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ed_strlist_contains(list.get(), c.s), c.expected) << (c.s ? c.s : "(null)");
    }
    EXPECT_EQ(ed_strlist_contains(nullptr, "/a/b"), 0);

    ed_strlist empty;
    ed_strlist_init(&empty);
    EXPECT_EQ(ed_strlist_contains(&empty, ""), 0);
}

// Uses the bare struct instead of List so that the test decides when each free happens.
TEST(Strlist, FreeResetsAndTheListCanBeReused) {
    ed_strlist list;
    ed_strlist_init(&list);
    ed_strlist_free(&list);  // only initialised
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.capacity, 0);

    // Twenty pushes go past the first 16 slots, so the free below releases an array that has
    // already grown.
    for (int i = 0; i < 20; i++) ASSERT_EQ(ed_strlist_push(&list, "/x"), 0);
    ed_strlist_free(&list);
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.capacity, 0);
    ed_strlist_free(&list);  // twice is safe
    ed_strlist_free(nullptr);

    ASSERT_EQ(ed_strlist_push(&list, "/again"), 0);
    // Growth starts over at 16 after a free; the larger capacity reached before is not remembered.
    EXPECT_EQ(list.capacity, 16);
    EXPECT_EQ(edtest::items(list), Paths{"/again"});
    ed_strlist_free(&list);
}

TEST(Strlist, PushRefusesNullArgumentsWithoutTouchingTheList) {
    EXPECT_EQ(ed_strlist_push(nullptr, "/a"), -1);

    List list;
    EXPECT_EQ(ed_strlist_push(list.get(), nullptr), -1);
    EXPECT_EQ(list->count, 0);
    // A refused push must not allocate even the first array.
    EXPECT_EQ(list->items, nullptr);
    ASSERT_EQ(ed_strlist_push(list.get(), "/a"), 0);
    EXPECT_EQ(ed_strlist_push(list.get(), nullptr), -1);
    EXPECT_EQ(edtest::items(list), Paths{"/a"});
}

// An empty string still gets an allocation of its own and is told apart from NULL. The last input
// is not valid UTF-8, since paths are copied as raw bytes.
TEST(Strdup, CopiesOrGivesNull) {
    EXPECT_EQ(ed_strdup(nullptr), nullptr);
    for (const char *s : {"", "/a/b c", "\xff\xfe"}) {
        char *copy = ed_strdup(s);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, s);
        EXPECT_STREQ(copy, s);
        free(copy);
    }
}

struct JoinCase {
    int size;
    const char *dir;
    const char *name;
    int rc;
    const char *out;  // expected text when rc is 0
};

// Names the failing row in assertion messages. Streaming a null char pointer is undefined, so NULL
// arguments are spelled out.
std::ostream &operator<<(std::ostream &os, const JoinCase &c) {
    return os << "size " << c.size << " dir '" << (c.dir ? c.dir : "(null)") << "' name '"
              << (c.name ? c.name : "(null)") << "'";
}

TEST(JoinPath, JoinsWithOneSlashAndNeverTruncates) {
    const JoinCase cases[] = {
        {64, "/x/", "a", 0, "/x/a"},
        {64, "/x", "a", 0, "/x/a"},
        {64, "", "a", 0, "/a"},
        {64, "/", "a", 0, "/a"},
        {64, "/x//", "a", 0, "/x//a"},  // only one trailing slash is taken as given
        {64, "/x", "", 0, "/x/"},
        {64, "rel", "a", 0, "rel/a"},
        {8, "/abc", "de", 0, "/abc/de"},  // 7 bytes and the NUL: fills the buffer
        {8, "/abc", "def", -1, nullptr},  // 8 bytes: no room for the NUL
        {6, "/x/", "ab", 0, "/x/ab"},     // no slash added, so it fits
        {5, "/x/", "ab", -1, nullptr},
        {1, "", "", -1, nullptr},  // "/" needs two bytes
        {2, "", "", 0, "/"},
        {0, "/x", "a", -1, nullptr},
        {-1, "/x", "a", -1, nullptr},
        {64, nullptr, "a", -1, nullptr},
        {64, "/x", nullptr, -1, nullptr},
    };
    for (const JoinCase &c : cases) {
        // The buffer sits inside a larger one: nothing past `size` may change.
        char area[80];
        std::memset(area, '#', sizeof area);
        int rc = ed_join_path(area, c.size, c.dir, c.name);
        EXPECT_EQ(rc, c.rc) << c;
        if (c.rc == 0 && rc == 0) {
            EXPECT_STREQ(area, c.out) << c;
        }
        int size = c.size > 0 ? c.size : 0;
        for (size_t i = static_cast<size_t>(size); i < sizeof area; i++) {
            ASSERT_EQ(area[i], '#') << c << ": wrote past the buffer at " << i;
        }
    }
    EXPECT_EQ(ed_join_path(nullptr, 64, "/x", "a"), -1);
}

TEST(JoinPath, FitsExactlyAtThePathLimit) {
    // A 4095-byte result fills a 4096-byte buffer; one byte more does not fit.
    std::string dir = "/" + std::string(4000, 'd');
    // dir is 4001 bytes, so fits is 4095 - 4001 - 1 = 93 bytes; with the slash that makes 4095,
    // and the NUL takes the last byte.
    std::string fits(4095 - dir.size() - 1, 'n');
    std::string out(4096, '\0');
    ASSERT_EQ(ed_join_path(out.data(), 4096, dir.c_str(), fits.c_str()), 0);
    EXPECT_EQ(std::strlen(out.c_str()), 4095u);
    EXPECT_EQ(ed_join_path(out.data(), 4096, dir.c_str(), (fits + "n").c_str()), -1);
}

TEST(HiddenName, OnlyDotNamesOtherThanDotAndDotDot) {
    struct Case {
        const char *name;
        int expected;
    } cases[] = {
        {".git", 1}, {"...", 1}, {"..a", 1}, {".a", 1}, {". ", 1},    {"a.txt", 0},
        {"a.", 0},   {".", 0},   {"..", 0},  {"", 0},   {nullptr, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ed_is_hidden_name(c.name), c.expected) << (c.name ? c.name : "(null)");
    }
}

TEST(RealpathDup, ResolvesLinksDotsAndRelativePaths) {
    TempTree t;
    std::string target = t.dir("real/dir");
    t.link("to_dir", target);
    t.link("rel_link", "real/dir");
    t.link("dangling", t.path("missing"));
    t.file("real/file");

    struct Case {
        std::string path;
        const char *expected;  // nullptr: no result
    };
    const std::string &r = t.root();
    const std::string tgt = target;
    const Case cases[] = {
        {r + "/to_dir", tgt.c_str()},  {r + "/rel_link", tgt.c_str()},
        {r + "/to_dir/", tgt.c_str()}, {r + "/real/./dir/../dir//", tgt.c_str()},
        {r + "/missing", nullptr},     {r + "/dangling", nullptr},
        {r + "/real/file/x", nullptr},  // through a file
    };
    for (const Case &c : cases) {
        char *got = ed_realpath_dup(c.path.c_str());
        if (c.expected) {
            EXPECT_STREQ(got, c.expected) << c.path;
        } else {
            EXPECT_EQ(got, nullptr) << c.path;
        }
        free(got);
    }
    EXPECT_EQ(ed_realpath_dup(nullptr), nullptr);

    CwdGuard cwd(t.path("real"));
    for (const char *rel : {"dir", "./dir", "../to_dir"}) {
        char *got = ed_realpath_dup(rel);
        EXPECT_STREQ(got, tgt.c_str()) << rel;
        free(got);
    }
}

}  // namespace
