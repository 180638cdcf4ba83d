// ed_strlist_push under allocation failure: a failed push returns -1 and
// leaves the list valid with its count and its strings; the list stays
// usable for the pushes that follow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault/injection.h"
#include "support/fixture.h"

namespace {

// Enough strings to allocate the first 16 slots and then grow to 32.
std::vector<std::string> strings() {
    std::vector<std::string> out;
    for (int i = 0; i < 20; i++) out.push_back("/data/entry-" + std::to_string(i));
    return out;
}

TEST(FaultStrlist, FailedPushKeepsListValidAndUsable) {
    const std::vector<std::string> input = strings();
    long points = edfault::sweep("ed_strlist_push", [&](edfault::Run &run) {
        ed_strlist list;
        ed_strlist_init(&list);
        std::vector<int> results;
        std::vector<int> counts_before;
        run.run([&] {
            for (const std::string &s : input) {
                counts_before.push_back(list.count);
                results.push_back(ed_strlist_push(&list, s.c_str()));
            }
        });
        // Every push that failed kept the count; the others added their copy.
        edtest::Paths expected;
        for (size_t i = 0; i < input.size(); i++) {
            if (results[i] == 0) {
                expected.push_back(input[i]);
            } else {
                EXPECT_EQ(results[i], -1);
                EXPECT_TRUE(run.failed()) << "push " << i << " failed with no allocation failing";
            }
        }
        // One failure loses one string; memory that stays exhausted loses
        // every later one as well, but never one before it.
        if (!run.persistent()) {
            EXPECT_LE(input.size() - expected.size(), run.failed() ? 1u : 0u) << "k=" << run.k();
        } else if (run.failed()) {
            for (size_t i = 1; i < results.size(); i++) {
                EXPECT_FALSE(results[i - 1] != 0 && results[i] == 0) << "k=" << run.k() << ": push " << i;
            }
        }
        EXPECT_EQ(edtest::items(list), expected) << "k=" << run.k();
        EXPECT_LE(list.count, list.capacity);
        for (int i = 0; i < list.count; i++) EXPECT_NE(list.items[i], nullptr);
        ed_strlist_free(&list);
    });
    // Two growths (16, then 32 slots) and one copy per string.
    EXPECT_EQ(points, static_cast<long>(input.size()) + 2);
}

TEST(FaultStrlist, FailedPushAtCapacityLeavesCapacityUnchanged) {
    // The 17th push needs the array to grow: when that growth fails the list
    // keeps its 16 slots and its 16 strings.
    long points = edfault::sweep("ed_strlist_push at growth", [&](edfault::Run &run) {
        ed_strlist list;
        ed_strlist_init(&list);
        for (int i = 0; i < 16; i++) ASSERT_EQ(ed_strlist_push(&list, std::to_string(i).c_str()), 0);
        char **items_before = list.items;
        int rc = 0;
        run.run([&] { rc = ed_strlist_push(&list, "seventeen"); });
        if (rc == 0) {
            EXPECT_EQ(list.count, 17);
            EXPECT_STREQ(list.items[16], "seventeen");
        } else {
            EXPECT_TRUE(run.failed());
            EXPECT_EQ(list.count, 16);
            // Capacity grows only when the copy is what failed.
            EXPECT_TRUE(list.capacity == 16 || list.capacity == 32) << list.capacity;
            if (list.capacity == 16) {
                EXPECT_EQ(list.items, items_before);
            }
            EXPECT_STREQ(list.items[15], "15");
            EXPECT_EQ(ed_strlist_push(&list, "again"), 0);
            EXPECT_EQ(list.count, 17);
        }
        ed_strlist_free(&list);
    });
    EXPECT_EQ(points, 2);
}

}  // namespace
