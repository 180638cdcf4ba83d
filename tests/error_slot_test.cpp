// The per-thread error slot: what a fresh thread sees, that threads never see
// each other's messages, the 511-byte cut, and how entry points clear it.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "edclean.h"
#include "support/fixture.h"

namespace {

using edtest::TempTree;

// The message of a scan refused for a missing root, run on this thread.
std::string refuse_missing_root(const std::string &root) {
    char *doc = edclean_scan(edtest::json_array({root}).c_str(), nullptr);
    std::string msg = doc ? "(scan succeeded)" : edclean_last_error();
    edclean_free_string(doc);
    return msg;
}

TEST(ErrorSlot, FreshThreadSeesAnEmptyStringNotNull) {
    ed_set_error("%s", "on the main thread");
    const char *other = reinterpret_cast<const char *>(1);
    std::thread([&] { other = edclean_last_error(); }).join();
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other, "");
}

TEST(ErrorSlot, EachThreadSeesOnlyItsOwnMessage) {
    TempTree t;
    // This thread is A: its refusal must not show on B, nor B's on A.
    std::string a_msg = refuse_missing_root(t.path("missing-a"));
    ASSERT_EQ(a_msg, "root not found: " + t.path("missing-a"));

    std::string b_before, b_msg, b_after;
    std::thread([&] {
        b_before = edclean_last_error();
        b_msg = refuse_missing_root(t.path("missing-b"));
        b_after = edclean_last_error();
    }).join();
    EXPECT_EQ(b_before, "");
    EXPECT_EQ(b_msg, "root not found: " + t.path("missing-b"));
    EXPECT_EQ(b_after, b_msg);
    EXPECT_EQ(edclean_last_error(), a_msg);

    // A third thread, after both: still nothing of theirs.
    std::string c_msg = "unset";
    std::thread([&] { c_msg = edclean_last_error(); }).join();
    EXPECT_EQ(c_msg, "");
}

TEST(ErrorSlot, MessagesAreCutTo511Bytes) {
    TempTree t;
    const std::string prefix = "root not found: ";
    // A 600-byte root, and the lengths around the cut.
    for (size_t msg_len : {510, 511, 512, 600 + 16, 5000}) {
        std::string root = t.root() + "/";
        root += std::string(msg_len - prefix.size() - root.size(), 'p');
        std::string full = prefix + root;
        ASSERT_EQ(full.size(), msg_len);
        EXPECT_EQ(refuse_missing_root(root), full.substr(0, 511)) << msg_len;
    }
    ed_set_error("%s", std::string(600, 'x').c_str());
    EXPECT_EQ(std::string(edclean_last_error()), std::string(511, 'x'));
}

TEST(ErrorSlot, PercentInAPathIsPrintedAsItStands) {
    TempTree t;
    std::string root = t.path("100%s%d%n%%-missing");
    EXPECT_EQ(refuse_missing_root(root), "root not found: " + root);
    ed_set_error("not a directory: %s", "/tmp/%s%x%n");
    EXPECT_STREQ(edclean_last_error(), "not a directory: /tmp/%s%x%n");
}

TEST(ErrorSlot, EveryWriteReplacesAndClearEmpties) {
    ed_set_error("%s", "first message, rather long");
    ed_set_error("%s", "second");
    EXPECT_STREQ(edclean_last_error(), "second");
    ed_clear_error();
    EXPECT_STREQ(edclean_last_error(), "");
}

TEST(ErrorSlot, EntryPointsClearTheSlotWhenTheySucceed) {
    TempTree t;
    t.dir("e");
    ed_set_error("%s", "left over");
    char *doc = edclean_scan(edtest::json_array({t.root()}).c_str(), "{}");
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(edclean_last_error(), "");
    edclean_free_string(doc);

    // Only empty paths: nothing to refuse, so nothing is written.
    ed_set_error("%s", "left over");
    EXPECT_EQ(edclean_delete_dirs("[\"\"]"), 0);
    EXPECT_STREQ(edclean_last_error(), "");
    ed_set_error("%s", "left over");
    EXPECT_EQ(edclean_delete_files("[\"\",\"\"]"), 0);
    EXPECT_STREQ(edclean_last_error(), "");

    // Reading or freeing leaves the slot alone.
    ed_set_error("%s", "kept");
    edclean_free_string(nullptr);
    edclean_last_error();
    EXPECT_STREQ(edclean_last_error(), "kept");
}

TEST(ErrorSlot, PointersKeepTheirMeaning) {
    // Taken while empty: the constant empty string, whatever comes later.
    ed_clear_error();
    const char *empty = edclean_last_error();
    ed_set_error("%s", "first");
    EXPECT_STREQ(empty, "");
    // Taken while set: the slot itself, showing the thread's latest text.
    const char *slot = edclean_last_error();
    EXPECT_STREQ(slot, "first");
    ed_set_error("%s", "second");
    EXPECT_STREQ(slot, "second");
    EXPECT_EQ(edclean_last_error(), slot);
}

}  // namespace
