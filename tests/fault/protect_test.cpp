// The policy library under allocation failure, its own allocations and the
// core's failing in turn: out of memory never passes for "not protected".
// A scan either refuses as a whole or returns a document in which no kept
// entry is listed; a removal either refuses as a whole, having removed
// nothing, or removes nothing the policy keeps.
#include <gtest/gtest.h>
#include <yyjson.h>

#include <string>
#include <vector>

#include "common/json_doc.h"
#include "edclean_protect.h"
#include "fault/injection.h"
#include "support/fixture.h"

namespace {

// A tree with one entry of several kinds the policy keeps, beside clutter.
struct KeptTree {
    edtest::TempTree t;
    std::string root;
    // Each is empty, and clutter by the core's rule alone.
    std::vector<std::string> kept;
    std::vector<std::string> clutter;

    KeptTree() {
        root = t.dir("root");
        for (const char *d : {"mail/cur", "mail/new", "mail/tmp", "venv/include", "sys/proc", "junk/a", "old"}) {
            t.dir("root/" + std::string(d));
        }
        t.file("root/venv/pyvenv.cfg", "home = /usr/bin\n");
        t.file("root/sys/etc/passwd", "root:x:0:0::/:/bin/sh\n");
        t.file("root/sys/usr/sh", "#!\n");
        t.file("root/pkg/__init__.py");
        t.file("root/pkg/mod.py", "x = 1\n");
        t.file("root/pkg/zero.log");
        for (const char *k : {"mail/cur", "mail/new", "mail/tmp", "venv/include", "sys/proc"})
            kept.push_back(root + "/" + k);
        clutter = {root + "/junk/a", root + "/junk", root + "/old", root + "/pkg/zero.log"};
    }
};

edtest::Paths listed(const std::string &doc) {
    edtest::Paths out;
    ed::JsonDoc d(yyjson_read(doc.data(), doc.size(), 0));
    for (const char *key : {"empty_dirs", "zero_files"}) {
        size_t i, n;
        yyjson_val *v;
        yyjson_arr_foreach(yyjson_obj_get(yyjson_doc_get_root(d.get()), key), i, n, v) out.push_back(yyjson_get_str(v));
    }
    return out;
}

// The sweeps count a call's allocations twice and must find the same
// number: the running processes the policy reads (on a thread of its own)
// change between two sweeps, so the policy runs without that sweep here.
constexpr const char *kSteadyPolicy = "{\"include_service_data\":true}";

TEST(FaultProtect, AScanUnderFailureNeverListsWhatThePolicyKeeps) {
    KeptTree tree;
    const std::string roots = edtest::json_array({tree.root});
    long points = edfault::sweep("edclean_protect_scan", [&](edfault::Run &run) {
        char *doc = nullptr;
        run.run([&] {
            edclean_protect *p = edclean_protect_open(kSteadyPolicy);
            doc = p ? edclean_protect_scan(p, roots.c_str(), "{\"include_hidden\":true}") : nullptr;
            edclean_protect_close(p);
        });
        if (!doc) {
            EXPECT_TRUE(run.failed()) << "k=" << run.k();
            return;
        }
        const std::string text = doc;
        edclean_protect_free_string(doc);
        ed::JsonDoc d(yyjson_read(text.data(), text.size(), 0));
        EXPECT_TRUE(yyjson_obj_get(yyjson_doc_get_root(d.get()), "protected")) << text;
        for (const std::string &p : listed(text)) {
            for (const std::string &k : tree.kept) EXPECT_NE(p, k) << "k=" << run.k() << ": " << text;
            EXPECT_EQ(p.find("__init__.py"), std::string::npos) << "k=" << run.k() << ": " << text;
        }
        if (!run.failed()) {
            EXPECT_EQ(edtest::sorted(listed(text)), edtest::sorted(tree.clutter)) << text;
        }
    });
    EXPECT_GT(points, 0);
}

TEST(FaultProtect, ARemovalUnderFailureNeverRemovesWhatThePolicyKeeps) {
    long points = edfault::sweep("edclean_protect_remove", [&](edfault::Run &run) {
        KeptTree tree;
        edclean_protect *p = edclean_protect_open(kSteadyPolicy);
        ASSERT_NE(p, nullptr);
        char *scanned = edclean_protect_scan(p, edtest::json_array({tree.root}).c_str(), nullptr);
        ASSERT_NE(scanned, nullptr) << edclean_protect_last_error();
        edclean_protect_free_string(scanned);
        edtest::Paths dirs = tree.kept;
        dirs.insert(dirs.end(), tree.clutter.begin(), tree.clutter.end() - 1);
        const std::string request =
            "{\"files\":" + edtest::json_array({tree.root + "/pkg/__init__.py", tree.clutter.back()}) +
            ",\"dirs\":" + edtest::json_array(dirs) + "}";
        char *doc = nullptr;
        run.run([&] { doc = edclean_protect_remove(p, request.c_str()); });
        edclean_protect_close(p);
        for (const std::string &k : tree.kept) EXPECT_TRUE(edtest::lexists(k)) << "k=" << run.k() << ": " << k;
        EXPECT_TRUE(edtest::lexists(tree.root + "/pkg/__init__.py")) << "k=" << run.k();
        if (!doc) {
            EXPECT_TRUE(run.failed()) << "k=" << run.k();
            for (const std::string &c : tree.clutter) EXPECT_TRUE(edtest::lexists(c)) << "k=" << run.k() << ": " << c;
            return;
        }
        edclean_protect_free_string(doc);
        if (!run.failed()) {
            for (const std::string &c : tree.clutter) EXPECT_FALSE(edtest::lexists(c)) << c;
        }
    });
    EXPECT_GT(points, 0);
}

}  // namespace
