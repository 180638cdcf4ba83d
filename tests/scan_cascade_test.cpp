// The "cascade" option: a directory holding only zero-byte files the same
// scan lists (and directories empty in this sense) is listed after them, and
// removing "zero_files" and then "empty_dirs" through the library leaves
// nothing a new scan would list. Hidden, excluded and unlisted files are
// content, as without the option.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "edclean.h"
#include "support/fixture.h"

namespace {

using edtest::Paths;
using edtest::scan_of;
using edtest::TempTree;

struct CascadeCase {
    const char *what;
    Paths zero_files;     // made empty, relative to the root
    Paths other_entries;  // "d/" a directory, "f=x" a file holding x, "l->t" a link
    std::string options;  // members besides "cascade"
    Paths want_dirs;      // listed under cascade
    Paths want_files;
};

// Every path of the scan lies under the root "t", which holds a data file,
// so the root itself is never listed and a new scan can follow the removal.
const CascadeCase kCases[] = {
    {"files only", {"a/z1", "a/z2"}, {}, "", {"a"}, {"a/z1", "a/z2"}},
    {"nested chains with empty directories",
     {"a/b/c/z", "a/b/z", "a/z"},
     {"a/d/", "a/b/e/f/"},
     "",
     {"a/b/c", "a/b/e/f", "a/b/e", "a/b", "a/d", "a"},
     {"a/b/c/z", "a/b/z", "a/z"}},
    {"a hidden file is content", {"a/z", "a/.h", "b/z"}, {}, "", {"b"}, {"a/z", "b/z"}},
    {"a hidden file listed when hidden entries are included",
     {"a/z", "a/.h"},
     {},
     ",\"include_hidden\":true",
     {"a"},
     {"a/z", "a/.h"}},
    {"an excluded file is content",
     {"a/z", "a/run.lock", "b/c/z"},
     {"b/c/keep/"},
     ",\"exclude\":[\"*.lock\",\"keep\"]",
     {},
     {"a/z", "b/c/z"}},
    {"a file with data keeps the chain above it", {"a/b/z", "a/c/z"}, {"a/c/data=x"}, "", {"a/b"}, {"a/b/z", "a/c/z"}},
    {"a link is content", {"a/z"}, {"a/l->z"}, "", {}, {"a/z"}},
    {"a file whose name is not UTF-8 is not listed and stays content",
     {"a/z", "a/bad\xff", "b/z"},
     {},
     "",
     {"b"},
     {"a/z", "b/z"}},
    {"nothing cascades without zero-byte files", {"a/z"}, {"b/"}, ",\"include_zero_byte\":false", {"b"}, {}},
};

void make(TempTree &t, const std::string &rel) {
    size_t eq = rel.find('='), arrow = rel.find("->");
    if (rel.back() == '/') {
        t.dir("t/" + rel.substr(0, rel.size() - 1));
    } else if (eq != std::string::npos) {
        t.file("t/" + rel.substr(0, eq), rel.substr(eq + 1));
    } else {
        t.link("t/" + rel.substr(0, arrow), rel.substr(arrow + 2));
    }
}

Paths under(const std::string &root, const Paths &rel) {
    Paths out;
    for (const std::string &p : rel) out.push_back(root + "/" + p);
    return out;
}

// Each listed directory comes after every listed path inside it.
bool inner_before_outer(const Paths &dirs) {
    for (size_t i = 0; i < dirs.size(); i++) {
        for (size_t j = 0; j < i; j++) {
            if (dirs[i].rfind(dirs[j] + "/", 0) == 0) return false;
        }
    }
    return true;
}

// One deletion call for the whole list (none for an empty one), which
// removes every path in it.
bool removes_all(const Paths &list, int (*remove)(const char *)) {
    if (list.empty()) return true;
    int n = remove(edtest::json_array(list).c_str());
    if (n == static_cast<int>(list.size())) return true;
    ADD_FAILURE() << "removed " << n << " of " << list.size() << ": " << edclean_last_error();
    return false;
}

std::string with_cascade(const std::string &more) { return "{\"cascade\":true" + more + "}"; }

TEST(ScanCascade, ListsWhatRemovingTheListsInOrderRemoves) {
    for (const CascadeCase &c : kCases) {
        SCOPED_TRACE(c.what);
        TempTree t;
        const std::string root = t.dir("t");
        t.file("t/keep", "data");
        for (const std::string &z : c.zero_files) t.file("t/" + z);
        for (const std::string &e : c.other_entries) make(t, e);
        const std::string opts = with_cascade(c.options);

        edtest::ScanDoc doc = edtest::parse_doc(scan_of({root}, opts));
        EXPECT_EQ(edtest::sorted(doc.empty_dirs), edtest::sorted(under(root, c.want_dirs)));
        EXPECT_EQ(edtest::sorted(doc.zero_files), edtest::sorted(under(root, c.want_files)));
        EXPECT_TRUE(inner_before_outer(doc.empty_dirs)) << scan_of({root}, opts);
        EXPECT_EQ(edtest::left_inside_listed(doc.empty_dirs, doc.zero_files), Paths{});

        EXPECT_TRUE(removes_all(doc.zero_files, edclean_delete_files));
        EXPECT_TRUE(removes_all(doc.empty_dirs, edclean_delete_dirs));
        edtest::ScanDoc after = edtest::parse_doc(scan_of({root}, opts));
        EXPECT_EQ(after.empty_dirs, Paths{});
        EXPECT_EQ(after.zero_files, Paths{});
        // What was not listed is all still there.
        std::set<std::string> listed(c.want_files.begin(), c.want_files.end());
        listed.insert(c.want_dirs.begin(), c.want_dirs.end());
        for (const std::string &z : c.zero_files) {
            EXPECT_EQ(t.exists("t/" + z), listed.count(z) == 0) << z;
        }
    }
}

// Without the option, and with it where no zero-byte file is listed, the
// document is the one a scan without it gives.
TEST(ScanCascade, ChangesNothingWhereNoListedFileDecides) {
    TempTree t;
    const std::string root = t.dir("t");
    t.file("t/a/z");
    t.dir("t/b/c");
    t.file("t/d/data", "x");
    const std::string plain = scan_of({root}, "{}");
    EXPECT_EQ(scan_of({root}, "{\"cascade\":false}"), plain);
    EXPECT_EQ(scan_of({root}, "{\"cascade\":0,\"cascade\":true}"), plain);
    EXPECT_NE(scan_of({root}, "{\"cascade\":true}"), plain);
    const std::string no_files = scan_of({root}, "{\"include_zero_byte\":false}");
    EXPECT_EQ(scan_of({root}, "{\"include_zero_byte\":false,\"cascade\":true}"), no_files);
}

// The root itself is listed when it cascades, last; a second root inside
// the first counts the files the first listed.
TEST(ScanCascade, RootsCascadeAndOverlappingRootsAgree) {
    TempTree t;
    const std::string root = t.dir("t");
    std::string z1 = t.file("t/a/z"), z2 = t.file("t/z");
    const std::string a = root + "/a";
    for (const Paths &roots : {Paths{root, a}, Paths{a, root}}) {
        edtest::ScanDoc doc = edtest::parse_doc(scan_of(roots, with_cascade("")));
        EXPECT_EQ(doc.empty_dirs, (Paths{a, root})) << roots[0];
        EXPECT_EQ(edtest::sorted(doc.zero_files), edtest::sorted({z1, z2})) << roots[0];
        EXPECT_EQ(doc.scanned_dirs, 3) << roots[0];
    }
}

// A zero-byte file whose path does not fit in a document is not listed, so
// it keeps its directory and every one above it.
TEST(ScanCascade, AFileLeftOutForItsLengthKeepsItsDirectory) {
    TempTree t;
    const std::string inner = t.near_path_limit("t/deep");
    t.file("t/deep/z");
    t.file("t/other/z");
    const std::string last(120, 'x');
    ASSERT_GE(inner.size() + 1 + last.size(), 4096u);
    int fd = open(inner.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    int zf = openat(fd, last.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(zf, 0) << std::strerror(errno);
    close(zf);
    const std::string root = t.path("t");
    edtest::ScanDoc doc = edtest::parse_doc(scan_of({root}, "{\"cascade\":true}"));
    EXPECT_EQ(doc.empty_dirs, Paths{root + "/other"});
    EXPECT_EQ(edtest::sorted(doc.zero_files), edtest::sorted({root + "/deep/z", root + "/other/z"}));
    EXPECT_EQ(unlinkat(fd, last.c_str(), 0), 0);
    close(fd);
}

}  // namespace
