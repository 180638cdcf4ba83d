// The "dangling_links" option and the removal request's "links": which
// links a scan lists as dangling (and, with "cascade", which directories
// they no longer keep from counting as empty), which it never offers, and
// how each listed link is checked again when it is removed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yyjson.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/json_doc.h"
#include "edclean.h"
#include "support/fixture.h"
#include "support/mount_ns.h"
#include "support/removal.h"

namespace {

using edtest::lexists;
using edtest::Paths;
using edtest::quoted;
using edtest::remove_codes;
using edtest::TempTree;

using Links = std::map<std::string, std::string>;  // path: target

struct LinkDoc {
    Paths empty_dirs, zero_files;
    Links dangling;
    std::vector<std::string> order;  // the paths of "dangling_links", as listed
};

LinkDoc parse_links(const std::string &text) {
    edtest::ObjectListing listing = edtest::parse_listing(text, "dangling_links");
    LinkDoc d{listing.empty_dirs, listing.zero_files, {}, {}};
    for (auto &link : listing.objects) {
        d.dangling[link["path"]] = link["target"];
        d.order.push_back(link["path"]);
    }
    return d;
}

std::string links_member(const std::vector<std::pair<std::string, std::string>> &links) {
    std::string out = "[";
    for (const auto &[path, target] : links) {
        if (out.size() > 1) out += ",";
        out += "{\"path\":" + quoted(path) + ",\"target\":" + quoted(target) + "}";
    }
    return out + "]";
}

// Removes what the document lists, in its order: links, files, directories.
// true when every entry went.
bool remove_listed(const LinkDoc &d) {
    std::vector<std::pair<std::string, std::string>> links;
    for (const std::string &p : d.order) links.emplace_back(p, d.dangling.at(p));
    return edtest::removes_all("{\"links\":" + links_member(links) + ",\"files\":" + edtest::json_array(d.zero_files) +
                               ",\"dirs\":" + edtest::json_array(d.empty_dirs) + "}");
}

struct LinkCase {
    const char *what;
    Paths entries;  // "d/" a directory, "f=x" a file holding x, "l->t" a link ("{root}" in t: the root)
    std::string options;
    Links want_links;  // relative to the root
    Paths want_dirs;
};

// Every tree lies under a root holding a data file, "keep", so the root
// itself is never listed.
const LinkCase kCases[] = {
    {"a link to a missing file", {"a/l->gone"}, "", {{"a/l", "gone"}}, {"a"}},
    {"a link through a missing directory", {"a/l->nodir/x"}, "", {{"a/l", "nodir/x"}}, {"a"}},
    {"a link through a file component", {"a/l->../keep/x"}, "", {{"a/l", "../keep/x"}}, {"a"}},
    {"a link asking a file to be a directory", {"a/l->../keep/"}, "", {{"a/l", "../keep/"}}, {"a"}},
    {"an absolute target that is missing", {"a/l->{root}/gone"}, "", {{"a/l", "{root}/gone"}}, {"a"}},
    {"a chain of links ending nowhere", {"a/l1->l2", "a/l2->gone"}, "", {{"a/l1", "l2"}, {"a/l2", "gone"}}, {"a"}},
    {"a link to a file that exists", {"a/l->../keep"}, "", {}, {}},
    {"a link to a file through ..", {"a/l->../a/../keep"}, "", {}, {}},
    {"a link that loops is not known to dangle", {"a/l1->l2", "a/l2->l1"}, "", {}, {}},
    {"a link beside a data file keeps its directory", {"a/l->gone", "a/data=x"}, "", {{"a/l", "gone"}}, {}},
    {"a link beside zero-byte files and empty directories",
     {"a/l->gone", "a/z=", "a/e/"},
     "",
     {{"a/l", "gone"}},
     {"a/e", "a"}},
    {"a hidden link is content without include_hidden", {"a/.l->gone", "b/l->gone"}, "", {{"b/l", "gone"}}, {"b"}},
    {"a hidden link is listed with include_hidden",
     {"a/.l->gone"},
     ",\"include_hidden\":true",
     {{"a/.l", "gone"}},
     {"a"}},
    {"lock tokens that dangle by design are never offered",
     {"a/lock->host:123", "a/SingletonLock->host-1", "a/SingletonCookie->1", "a/SingletonSocket->/tmp/gone-s",
      "a/.#notes.txt->user@host.1"},
     ",\"include_hidden\":true",
     {},
     {}},
    {"an excluded link is never examined", {"a/l->gone"}, ",\"exclude\":[\"l\"]", {}, {}},
};

class DanglingLinks : public ::testing::TestWithParam<LinkCase> {};

std::string expand(const std::string &s, const TempTree &t) {
    std::string out = s;
    size_t at = out.find("{root}");
    if (at != std::string::npos) out.replace(at, 6, t.root());
    return out;
}

void make_entries(TempTree &t, const Paths &entries) {
    for (const std::string &e : entries) {
        size_t arrow = e.find("->"), eq = e.find('=');
        if (arrow != std::string::npos) {
            t.link(e.substr(0, arrow), expand(e.substr(arrow + 2), t));
        } else if (eq != std::string::npos) {
            t.file(e.substr(0, eq), e.substr(eq + 1));
        } else {
            t.dir(e);
        }
    }
}

TEST_P(DanglingLinks, AreListedWithTheirTargetsAndGoInDocumentOrder) {
    const LinkCase &c = GetParam();
    TempTree t;
    t.file("keep", "data");
    make_entries(t, c.entries);
    std::string options = "{\"dangling_links\":true,\"cascade\":true" + c.options + "}";
    LinkDoc d = parse_links(edtest::scan_of({t.root()}, options));
    Links want;
    for (const auto &[rel, target] : c.want_links) want[t.path(rel)] = expand(target, t);
    EXPECT_EQ(d.dangling, want);
    Paths want_dirs;
    for (const std::string &rel : c.want_dirs) want_dirs.push_back(t.path(rel));
    EXPECT_EQ(d.empty_dirs, want_dirs);

    ASSERT_TRUE(remove_listed(d));
    for (const auto &[path, target] : d.dangling) EXPECT_FALSE(lexists(path)) << path;
    LinkDoc again = parse_links(edtest::scan_of({t.root()}, options));
    EXPECT_TRUE(again.dangling.empty() && again.empty_dirs.empty() && again.zero_files.empty())
        << "left after the removal: " << again.order.size() << " links, " << again.empty_dirs.size() << " dirs";
}

INSTANTIATE_TEST_SUITE_P(Trees, DanglingLinks, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return "Case" + std::to_string(info.index); });

TEST(DanglingLinksOff, LeaveTheDocumentAsWithoutTheOption) {
    TempTree t;
    t.link("a/l", "gone");
    t.file("a/z");
    std::string plain = edtest::scan_of({t.root()});
    EXPECT_EQ(plain, edtest::scan_of({t.root()}, "{\"dangling_links\":false}"));
    EXPECT_EQ(plain, edtest::doc_of({}, {t.path("a/z")}, 2));
    // Listed without cascade, a link is still content.
    LinkDoc d = parse_links(edtest::scan_of({t.root()}, "{\"dangling_links\":true}"));
    EXPECT_EQ(d.dangling, (Links{{t.path("a/l"), "gone"}}));
    EXPECT_TRUE(d.empty_dirs.empty());
}

// What the removal finds when the link changed after the scan, and what it
// says of links a request names wrongly.
struct ChangeCase {
    const char *what;
    std::function<void(TempTree &)> change;
    std::string path;    // relative to the root
    std::string target;  // the text the request expects
    std::string code;
};

TEST(DanglingLinkRemoval, KeepsALinkThatNoLongerIsWhatWasListed) {
    const ChangeCase cases[] = {
        {"repaired: its target made", [](TempTree &t) { t.file("a/gone", "back"); }, "a/l", "gone",
         "link_not_dangling"},
        {"repaired: a directory on the way made", [](TempTree &t) { t.dir("a/nodir"); }, "a/m", "nodir",
         "link_not_dangling"},
        {"pointed elsewhere",
         [](TempTree &t) {
             unlink(t.path("a/l").c_str());
             t.link("a/l", "also-gone");
         },
         "a/l", "gone", "link_target_changed"},
        {"replaced by a file",
         [](TempTree &t) {
             unlink(t.path("a/l").c_str());
             t.file("a/l", "data");
         },
         "a/l", "gone", "not_a_symlink"},
        {"expected with another text", [](TempTree &) {}, "a/l", "gone2", "link_target_changed"},
        {"named with a trailing slash", [](TempTree &) {}, "a/l/", "gone", "not_a_symlink"},
        {"named through ..", [](TempTree &) {}, "a/../a/l", "gone", "path_contains_dotdot"},
        {"missing", [](TempTree &) {}, "a/none", "gone", "path_not_found"},
        {"a lock token", [](TempTree &) {}, "a/lock", "h:1", "link_never_offered"},
    };
    for (const ChangeCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempTree t;
        t.file("keep", "data");
        t.link("a/l", "gone");
        t.link("a/m", "nodir");
        t.link("a/lock", "h:1");
        edtest::scan_of({t.root()}, "{\"dangling_links\":true}");
        c.change(t);
        std::string path = t.path(c.path);
        EXPECT_EQ(remove_codes("{\"links\":" + links_member({{path, c.target}}) + "}"),
                  std::vector<std::string>{c.code});
        EXPECT_TRUE(lexists(t.path("a/l")) && lexists(t.path("a/m")) && lexists(t.path("a/lock")));
        for (const std::string &name : edtest::names_in(t.path("a"))) {
            EXPECT_NE(name.rfind(".edclean-", 0), 0u) << "an aside name was left behind";
        }
    }
}

TEST(DanglingLinkRemoval, RefusesALinkOutsideTheRootsAndARequestWithoutObjects) {
    TempTree t;
    t.link("in/l", "gone");
    std::string outside = t.link("out/l", "gone");
    edtest::scan_of({t.path("in")}, "{\"dangling_links\":true}");
    EXPECT_EQ(remove_codes("{\"links\":" + links_member({{outside, "gone"}}) + "}"),
              std::vector<std::string>{"outside_scanned_roots"});
    EXPECT_TRUE(lexists(outside));
    for (const char *links : {"{}", "[1]", "[{\"path\":\"/x\"}]", "[{\"path\":\"/x\",\"target\":2}]",
                              "[{\"path\":\"/x\",\"target\":\"a\\u0000b\"}]"}) {
        EXPECT_EQ(remove_codes(std::string("{\"links\":") + links + "}"),
                  std::vector<std::string>{"NULL: links must be an array of path and target objects"})
            << links;
    }
    // Results come files, links, directories.
    std::string z = t.file("in/z");
    EXPECT_EQ(remove_codes("{\"dirs\":[\"" + t.path("in") +
                           "\"],\"links\":" + links_member({{t.path("in/l"), "gone"}}) + ",\"files\":[\"" + z + "\"]}"),
              (std::vector<std::string>{"", "", ""}));
    EXPECT_FALSE(lexists(t.path("in")));
}

// Links under removable media and in system trees are never offered, nor
// removed: each such tree is a fresh tmpfs in a private mount namespace.
TEST(DanglingLinksNeverOffered, UnderRemovableMediaAndInSystemTrees) {
    std::string why;
    int status = edtest::in_private_mounts(
        [] {
            bool ok = true;
            for (const char *tree : {"/mnt", "/media", "/etc", "/var/tmp"}) {
                struct stat st;
                if (stat(tree, &st) != 0) continue;
                if (mount("tmpfs", tree, "tmpfs", 0, "size=1m") != 0) return false;
                std::string dir = std::string(tree) + "/a";
                if (mkdir(dir.c_str(), 0755) != 0 || symlink("gone", (dir + "/l").c_str()) != 0) return false;
                bool offered = std::string(tree) == "/var/tmp";
                LinkDoc d = parse_links(edtest::scan_of({dir}, "{\"dangling_links\":true,\"cascade\":true}"));
                bool listed = d.dangling.size() == 1;
                std::vector<std::string> codes =
                    remove_codes("{\"links\":" + links_member({{dir + "/l", "gone"}}) + "}");
                bool removed = codes == std::vector<std::string>{""};
                if (listed != offered || removed != offered ||
                    (!offered && codes != std::vector<std::string>{"link_never_offered"})) {
                    std::fprintf(stderr, "%s: listed %d, removal %s\n", tree, listed,
                                 codes.empty() ? "" : codes[0].c_str());
                    ok = false;
                }
            }
            return ok;
        },
        &why);
    if (status == edtest::kCannot) GTEST_SKIP() << why;
    EXPECT_EQ(status, 0);
}

}  // namespace
