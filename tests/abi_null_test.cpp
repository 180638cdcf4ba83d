// NULL at the C boundary: every pointer argument that may be NULL gives its
// documented answer, and none crashes.
#include <gtest/gtest.h>

#include <string>

#include "edclean.h"
#include "edclean_module.h"
#include "support/fixture.h"

namespace {

using edtest::TempTree;

TEST(AbiNull, HostInterface) {
    // A NULL request text is refused before anything else is looked at.
    ed_set_error("stale");
    EXPECT_EQ(edclean_scan(nullptr, nullptr), nullptr);
    EXPECT_STREQ(edclean_last_error(), "NULL dirs_json");
    EXPECT_EQ(edclean_scan(nullptr, "not json"), nullptr);
    EXPECT_STREQ(edclean_last_error(), "NULL dirs_json");
    EXPECT_EQ(edclean_delete_dirs(nullptr), -1);
    EXPECT_STREQ(edclean_last_error(), "NULL dirs_json");
    EXPECT_EQ(edclean_delete_files(nullptr), -1);
    EXPECT_STREQ(edclean_last_error(), "NULL files_json");
    edclean_free_string(nullptr);
}

TEST(AbiNull, ScanOptionsMayBeNullOrEmpty) {
    TempTree t;
    t.dir("a");
    t.file("z");
    t.file(".hz");
    const std::string roots = edtest::json_array({t.root()});
    for (const char *options : {static_cast<const char *>(nullptr), "", "{}"}) {
        std::string err;
        auto doc = edtest::scan_json(roots.c_str(), options, &err);
        ASSERT_TRUE(doc) << (options ? options : "NULL") << ": " << err;
        EXPECT_EQ(err, "");
        // The defaults: hidden entries ignored, zero-byte files reported.
        edtest::ScanDoc d = edtest::parse_doc(*doc);
        EXPECT_EQ(d.empty_dirs, edtest::Paths{t.path("a")});
        EXPECT_EQ(d.zero_files, edtest::Paths{t.path("z")});
        EXPECT_EQ(d.scanned_dirs, 2);
    }
}

TEST(AbiNull, NullRootsKeepTheHiddenEntryRule) {
    // A scan refused for its NULL roots must not change how later deletions
    // judge hidden entries: d holds only an empty hidden directory, so with
    // the rule off it is no longer empty, with it on it is (and rmdir fails).
    TempTree t;
    t.dir("d/.h");
    const std::string d = t.path("d");
    ASSERT_TRUE(edtest::scan_json(edtest::json_array({t.root()}).c_str(), "{}"));
    EXPECT_EQ(edclean_scan(nullptr, "{\"include_hidden\":true}"), nullptr);
    EXPECT_EQ(edclean_delete_dirs(edtest::json_array({d}).c_str()), 0);
    EXPECT_STREQ(edclean_last_error(), "refused: directory no longer empty (TOCTOU)");
}

TEST(AbiNull, StringListAndPathHelpers) {
    ed_strlist_free(nullptr);

    ed_strlist list;
    ed_strlist_init(&list);
    EXPECT_EQ(ed_strlist_push(nullptr, "x"), -1);
    EXPECT_EQ(ed_strlist_push(&list, nullptr), -1);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.items, nullptr);
    ASSERT_EQ(ed_strlist_push(&list, "x"), 0);
    EXPECT_EQ(ed_strlist_push(&list, nullptr), -1);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(ed_strlist_contains(nullptr, "x"), 0);
    EXPECT_EQ(ed_strlist_contains(&list, nullptr), 0);
    ed_strlist_free(&list);

    EXPECT_EQ(ed_strdup(nullptr), nullptr);
    EXPECT_EQ(ed_realpath_dup(nullptr), nullptr);
    EXPECT_EQ(ed_is_hidden_name(nullptr), 0);

    char buf[16] = "untouched";
    EXPECT_EQ(ed_join_path(nullptr, 16, "/a", "b"), -1);
    EXPECT_EQ(ed_join_path(buf, 16, nullptr, "b"), -1);
    EXPECT_EQ(ed_join_path(buf, 16, "/a", nullptr), -1);
    EXPECT_EQ(ed_join_path(buf, 0, "/a", "b"), -1);
    EXPECT_STREQ(buf, "untouched");
}

TEST(AbiNull, Guards) {
    // An absent path counts as unsafe where that refuses it, and as no
    // match where that denies membership.
    EXPECT_EQ(ed_path_has_dotdot(nullptr), 1);
    EXPECT_EQ(ed_is_system_root(nullptr), 1);
    EXPECT_EQ(ed_is_user_home(nullptr), 0);
    EXPECT_EQ(ed_path_under_root(nullptr, "/a"), 0);
    EXPECT_EQ(ed_path_under_root("/a", nullptr), 0);
    EXPECT_EQ(ed_path_under_root(nullptr, nullptr), 0);
}

TEST(AbiNull, ScanTreeNeedsItsArgumentsButNotTheCounter) {
    TempTree t;
    t.dir("a");
    ed_strlist dirs, files;
    ed_strlist_init(&dirs);
    ed_strlist_init(&files);
    ed_scan_opts opts{0, 1};
    int counter = 0;
    const char *root = t.root().c_str();
    EXPECT_EQ(ed_scan_tree(nullptr, &opts, &dirs, &files, &counter), -1);
    EXPECT_EQ(ed_scan_tree(root, nullptr, &dirs, &files, &counter), -1);
    EXPECT_EQ(ed_scan_tree(root, &opts, nullptr, &files, &counter), -1);
    EXPECT_EQ(ed_scan_tree(root, &opts, &dirs, nullptr, &counter), -1);
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(dirs.count + files.count, 0);
    // Without a counter the walk still reports.
    EXPECT_EQ(ed_scan_tree(root, &opts, &dirs, &files, nullptr), 0);
    EXPECT_EQ(edtest::items(dirs), (edtest::Paths{t.path("a"), t.root()}));
    ed_strlist_free(&dirs);
    ed_strlist_free(&files);
    // As documented in the module header.
    EXPECT_EQ(ed_dir_still_empty(nullptr, 0), 0);
}

TEST(AbiNull, Registry) {
    TempTree t;
    ed_register_roots(nullptr, 0);  // the array is not read for a count of 0
    char *with_null[] = {nullptr, const_cast<char *>(t.root().c_str()), nullptr};
    ed_register_roots(with_null, 3);
    EXPECT_EQ(ed_is_under_scanned_root(t.root().c_str()), 1);
    EXPECT_EQ(ed_is_under_scanned_root(nullptr), 0);
    ed_clear_roots();
}

TEST(AbiNull, DeletionLists) {
    ed_clear_error();
    EXPECT_EQ(ed_delete_dirs_list(nullptr, 0, 0), -1);
    EXPECT_STREQ(edclean_last_error(), "invalid dirs list");
    ed_clear_error();
    EXPECT_EQ(ed_delete_dirs_list(nullptr, 3, 1), -1);
    EXPECT_STREQ(edclean_last_error(), "invalid dirs list");
    ed_clear_error();
    EXPECT_EQ(ed_delete_files_list(nullptr, 0), -1);
    EXPECT_STREQ(edclean_last_error(), "invalid files list");
    ed_clear_error();
    EXPECT_EQ(ed_delete_files_list(nullptr, 2), -1);
    EXPECT_STREQ(edclean_last_error(), "invalid files list");

    // NULL elements are skipped without a word, wherever they stand.
    ed_set_error("before");
    char *holes[] = {nullptr, const_cast<char *>(""), nullptr};
    EXPECT_EQ(ed_delete_dirs_list(holes, 3, 0), 0);
    EXPECT_EQ(ed_delete_files_list(holes, 3), 0);
    EXPECT_STREQ(edclean_last_error(), "before");
}

TEST(AbiNull, NullAmongPathsToSort) {
    // NULL elements take part in the deepest-first sort without being read.
    TempTree t;
    std::string inner = t.dir("a/b");
    std::string outer = t.path("a");
    char *root[] = {const_cast<char *>(t.root().c_str())};
    ed_register_roots(root, 1);
    char *paths[] = {nullptr, const_cast<char *>(outer.c_str()), nullptr, const_cast<char *>(inner.c_str()), nullptr};
    EXPECT_EQ(ed_delete_dirs_list(paths, 5, 0), 2);
    EXPECT_FALSE(t.exists("a"));
    ed_clear_roots();
}

}  // namespace
