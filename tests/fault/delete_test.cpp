// edclean_delete_dirs, edclean_delete_files and edclean_remove under
// allocation failure. Whatever allocation fails, a path whose check could
// not be made is refused and never removed by mistake, nothing outside the
// scanned root or refused in a normal run is touched, and the count is the
// number really removed. The batch call answers for every path it removed:
// NULL only when nothing went, and no result says removed that was not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <yyjson.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/json_doc.h"
#include "edclean.h"
#include "fault/injection.h"
#include "support/fixture.h"
#include "support/messages.h"

namespace {

using edtest::messages::kRefusals;

// A scanned root and its unscanned sibling, built afresh for every run.
// A junk file's content, and its digest as sha256sum(1) gives it.
const char *const kJunkText = "[x]";
const char *const kJunkDigest = "225893dd7e0e2c46d089fb9c2e9108e02bf5721f3064a873f7df34c441f541a4";

struct DeleteTree {
    edtest::TempTree t;
    std::string root, outside;
    int busy_fd = -1;

    DeleteTree() {
        root = t.dir("root");
        outside = t.dir("outside");
        t.chain("root/a", 2, "b");  // root/a/b/b
        t.dir("root/d");
        t.dir("root/e/.h");
        t.file("root/full/x", "data");
        t.dir("root/home");
        t.link("root/ln", root + "/d");
        t.file("root/z1");
        t.file("root/z2");
        t.file("root/.z3");
        t.file("root/big", "x");
        t.link("root/zl", root + "/z1");
        t.link("root/dl", "gone");                 // dangling
        t.file("root/jk/desktop.ini", kJunkText);  // junk
        t.dir("outside/empty");
        t.file("outside/z");
        busy_fd = open(t.file("root/busy").c_str(), O_WRONLY | O_CLOEXEC);  // a program's fresh output
        EXPECT_GE(busy_fd, 0);
        // Registers the root and sets the hidden-entry rule (off).
        char *doc = edclean_scan(edtest::json_array({root}).c_str(), "{}");
        EXPECT_NE(doc, nullptr) << edclean_last_error();
        edclean_free_string(doc);
    }
    ~DeleteTree() {
        if (busy_fd >= 0) close(busy_fd);
    }
    DeleteTree(const DeleteTree &) = delete;
    DeleteTree &operator=(const DeleteTree &) = delete;

    // Every entry of both trees, as paths relative to the scratch directory.
    std::vector<std::string> entries() const {
        return {"root",
                "root/a",
                "root/a/b",
                "root/a/b/b",
                "root/d",
                "root/e",
                "root/e/.h",
                "root/full",
                "root/full/x",
                "root/home",
                "root/ln",
                "root/z1",
                "root/z2",
                "root/.z3",
                "root/big",
                "root/zl",
                "root/busy",
                "outside",
                "outside/empty",
                "outside/z",
                "root/dl",
                "root/jk",
                "root/jk/desktop.ini"};
    }
};

struct DeleteCase {
    const char *name;
    std::function<int(const char *)> call;
    std::vector<std::string> listed;  // relative to the scratch directory
    std::set<std::string> removable;  // what a run without failure removes
};

void sweep_delete(const DeleteCase &c, const std::string &home_suffix) {
    const std::string name = std::string(c.name) + (home_suffix.empty() ? "" : ", HOME with a trailing slash");
    long points = edfault::sweep(name, [&](edfault::Run &run) {
        ed_clear_roots();
        DeleteTree tree;
        edtest::HomeGuard home(tree.root + "/home" + home_suffix);
        edtest::Paths listed;
        for (const std::string &rel : c.listed) listed.push_back(tree.t.path(rel));
        listed.push_back("");  // skipped, never counted
        const std::string json = edtest::json_array(listed);
        int n = -2;
        run.run([&] { n = c.call(json.c_str()); });
        const std::string err = edclean_last_error();
        const std::string where = name + ", k=" + std::to_string(run.k());

        std::set<std::string> gone;
        for (const std::string &rel : tree.entries()) {
            if (!tree.t.exists(rel)) gone.insert(rel);
        }
        for (const std::string &rel : gone) {
            EXPECT_TRUE(c.removable.count(rel)) << where << ": removed " << rel;
        }
        if (!run.failed()) {
            EXPECT_EQ(gone, c.removable) << where;
            EXPECT_EQ(n, static_cast<int>(c.removable.size())) << where;
            return;
        }
        if (n == -1) {
            // The request could not be read: nothing may have happened.
            EXPECT_TRUE(err == "out of memory" || err == "invalid json array") << where << ": '" << err << "'";
            EXPECT_TRUE(gone.empty()) << where;
            return;
        }
        EXPECT_EQ(n, static_cast<int>(gone.size())) << where << ": the count is not what was removed";
        EXPECT_TRUE(kRefusals.count(err)) << where << ": '" << err << "'";
    });
    EXPECT_GE(points, 1) << name;
}

const DeleteCase kDirs = {
    "edclean_delete_dirs",
    edclean_delete_dirs,
    {"root/a", "root/a/b", "root/a/b/b", "root/d", "root/e", "root/e/.h", "root/full", "root/home", "root/ln",
     "outside/empty", "root/missing", "root/z1"},
    {"root/a", "root/a/b", "root/a/b/b", "root/d", "root/e", "root/e/.h"},
};

const DeleteCase kFiles = {
    "edclean_delete_files",
    edclean_delete_files,
    {"root/z1", "root/z2", "root/.z3", "root/big", "root/zl", "root/busy", "outside/z", "root/missing", "root/d",
     "root/z1"},
    {"root/z1", "root/z2", "root/.z3"},
};

TEST(FaultDelete, DirectoriesAreRemovedOnlyWhenEveryCheckWasMade) { sweep_delete(kDirs, ""); }

TEST(FaultDelete, FilesAreRemovedOnlyWhenEveryCheckWasMade) { sweep_delete(kFiles, ""); }

// The paths the results of a batch response say were removed, relative to
// the scratch directory (the prefix of every listed path), and the codes of
// the others; false when the text is not such a response or its count
// disagrees with its results.
bool read_response(const std::string &text, const std::string &prefix, std::multiset<std::string> *removed,
                   std::set<std::string> *codes) {
    ed::JsonDoc doc(yyjson_read(text.data(), text.size(), 0));
    yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
    yyjson_val *results = yyjson_obj_get(root, "results");
    if (!yyjson_is_arr(results)) return false;
    size_t i, n;
    yyjson_val *r;
    yyjson_arr_foreach(results, i, n, r) {
        std::string path = yyjson_get_str(yyjson_obj_get(r, "path")) ? yyjson_get_str(yyjson_obj_get(r, "path")) : "";
        if (yyjson_is_true(yyjson_obj_get(r, "removed"))) {
            removed->insert(path.size() > prefix.size() ? path.substr(prefix.size()) : path);
        } else {
            codes->insert(yyjson_get_str(yyjson_obj_get(r, "code")) ? yyjson_get_str(yyjson_obj_get(r, "code")) : "");
        }
    }
    return yyjson_get_uint(yyjson_obj_get(root, "removed")) == removed->size();
}

// Every code a per-path result may carry.
const std::set<std::string> kCodes = {
    "path_contains_dotdot", "outside_scanned_roots", "path_not_found",  "symlink",
    "not_a_directory",      "system_root",           "no_longer_empty", "rmdir_failed",
    "not_a_regular_file",   "file_not_empty",        "file_in_use",     "unlink_failed",
};

// The lists of both delete sweeps in one request: NULL ("out of memory")
// only with nothing removed, and otherwise exactly what went is reported
// removed, however late in the call memory ran out.
TEST(FaultDelete, TheBatchCallReportsExactlyWhatItRemoved) {
    long points = edfault::sweep("edclean_remove", [&](edfault::Run &run) {
        ed_clear_roots();
        DeleteTree tree;
        edtest::HomeGuard home(tree.root + "/home");
        edtest::Paths files, dirs;
        for (const std::string &rel : kFiles.listed) files.push_back(tree.t.path(rel));
        for (const std::string &rel : kDirs.listed) dirs.push_back(tree.t.path(rel));
        files.push_back("");
        // A dangling link and a junk file too, each named with what it must still be.
        const std::string request = "{\"files\":" + edtest::json_array(files) +
                                    ",\"dirs\":" + edtest::json_array(dirs) + ",\"links\":[{\"path\":\"" +
                                    tree.t.path("root/dl") + "\",\"target\":\"gone\"}],\"junk_files\":[{\"path\":\"" +
                                    tree.t.path("root/jk/desktop.ini") + "\",\"size\":3,\"sha256\":\"" + kJunkDigest +
                                    "\"}]}";
        char *doc = nullptr;
        run.run([&] { doc = edclean_remove(request.c_str()); });
        const std::string err = edclean_last_error();
        const std::string text = doc ? doc : "";
        edclean_free_string(doc);
        const std::string where =
            "edclean_remove, k=" + std::to_string(run.k()) + (run.persistent() ? " and later" : "");

        std::set<std::string> removable = kFiles.removable;
        removable.insert(kDirs.removable.begin(), kDirs.removable.end());
        removable.insert({"root/dl", "root/jk/desktop.ini"});
        std::multiset<std::string> gone;
        for (const std::string &rel : tree.entries()) {
            if (!tree.t.exists(rel)) gone.insert(rel);
        }
        for (const std::string &rel : gone) EXPECT_TRUE(removable.count(rel)) << where << ": removed " << rel;
        if (!doc) {
            EXPECT_TRUE(run.failed()) << where << ": refused without a failure: '" << err << "'";
            EXPECT_EQ(err, "out of memory") << where;
            EXPECT_TRUE(gone.empty()) << where << ": NULL after removing " << gone.size() << " entries";
            return;
        }
        EXPECT_EQ(err, "") << where;
        std::multiset<std::string> reported;
        std::set<std::string> codes;
        ASSERT_TRUE(read_response(text, tree.t.root() + "/", &reported, &codes)) << where << ": " << text;
        EXPECT_EQ(reported, gone) << where << ": the results disagree with what went";
        for (const std::string &code : codes) EXPECT_TRUE(kCodes.count(code)) << where << ": code " << code;
        if (!run.failed()) {
            EXPECT_EQ(std::set<std::string>(gone.begin(), gone.end()), removable) << where;
        }
    });
    EXPECT_GE(points, 1);
}

// The home directory stays protected when the canonical copy of HOME cannot
// be made, also when HOME is not written canonically.
TEST(FaultDelete, HomeWrittenWithATrailingSlashIsNeverRemoved) { sweep_delete(kDirs, "/"); }

}  // namespace
