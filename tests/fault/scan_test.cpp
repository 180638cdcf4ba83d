// edclean_scan under allocation failure. Whatever allocation fails, the call
// either refuses the request as a whole (nothing registered), fails to build
// its document (roots registered), or returns a document that is the full
// result with members or paths missing: the same members in the same order,
// every array a subsequence of the full one, and counts no higher than the
// full ones (a level the walk has no memory for is counted but not walked).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <yyjson.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/json_doc.h"
#include "edclean.h"
#include "fault/injection.h"
#include "support/bounded.h"
#include "support/fixture.h"

namespace {

// One member of a result document, in document order.
struct Member {
    std::string key;
    bool is_array = false;
    edtest::Paths paths;
    std::vector<long> counts;  // an array of numbers
    long number = 0;
};

// The members of a document that must be valid compact JSON.
std::vector<Member> members_of(const std::string &text) {
    std::vector<Member> out;
    ed::JsonDoc doc(yyjson_read(text.data(), text.size(), 0));
    EXPECT_NE(doc, nullptr) << "not valid JSON: " << text;
    if (!doc) return out;
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    EXPECT_TRUE(yyjson_is_obj(root)) << text;
    yyjson_obj_iter it;
    yyjson_obj_iter_init(root, &it);
    while (yyjson_val *k = yyjson_obj_iter_next(&it)) {
        yyjson_val *v = yyjson_obj_iter_get_val(k);
        Member m;
        m.key.assign(yyjson_get_str(k), yyjson_get_len(k));
        if (yyjson_is_arr(v)) {
            m.is_array = true;
            size_t i, n;
            yyjson_val *e;
            yyjson_arr_foreach(v, i, n, e) {
                // Junk files and dangling links are objects: their paths stand for them.
                yyjson_val *x = yyjson_is_obj(e) ? yyjson_obj_get(e, "path") : e;
                EXPECT_TRUE(yyjson_is_str(x) || (m.key == "excluded" && yyjson_is_int(x))) << text;
                if (yyjson_is_str(x)) m.paths.emplace_back(yyjson_get_str(x), yyjson_get_len(x));
                if (yyjson_is_int(x)) m.counts.push_back(static_cast<long>(yyjson_get_sint(x)));
            }
        } else {
            EXPECT_TRUE(yyjson_is_int(v)) << text;
            m.number = static_cast<long>(yyjson_get_sint(v));
        }
        out.push_back(m);
    }
    return out;
}

bool is_subsequence(const edtest::Paths &part, const edtest::Paths &whole) {
    size_t j = 0;
    for (const std::string &p : part) {
        while (j < whole.size() && whole[j] != p) j++;
        if (j == whole.size()) return false;
        j++;
    }
    return true;
}

// Checks that got is full with members or paths left out; returns how many
// paths are missing.
size_t expect_part_of(const std::string &got, const std::string &full) {
    std::vector<Member> g = members_of(got), f = members_of(full);
    size_t missing = 0, j = 0;
    for (const Member &m : g) {
        while (j < f.size() && f[j].key != m.key) j++;
        EXPECT_LT(j, f.size()) << "member " << m.key << " unknown or out of order in " << got;
        if (j == f.size()) return missing;
        const Member &whole = f[j++];
        EXPECT_EQ(m.is_array, whole.is_array) << m.key;
        if (m.is_array && m.key == "unreadable_dirs") {
            // A level the walk had no memory for is listed as unreadable:
            // it must still be a directory of the input.
            for (const std::string &p : m.paths) {
                struct stat st;
                EXPECT_TRUE(lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << p << " in " << got;
            }
        } else if (m.is_array && m.key == "excluded") {
            // A level that was not walked excluded nothing.
            EXPECT_EQ(m.counts.size(), whole.counts.size()) << got;
            for (size_t i = 0; i < m.counts.size() && i < whole.counts.size(); i++) {
                EXPECT_TRUE(m.counts[i] >= 0 && m.counts[i] <= whole.counts[i]) << "excluded[" << i << "] in " << got;
            }
        } else if (m.is_array) {
            EXPECT_TRUE(is_subsequence(m.paths, whole.paths)) << m.key << " is not part of the full list in " << got;
            missing += whole.paths.size() - std::min(whole.paths.size(), m.paths.size());
        } else {
            EXPECT_LE(m.number, whole.number) << m.key << " in " << got;
            EXPECT_GE(m.number, m.key == "scanned_dirs" ? 3 : 0) << m.key << " in " << got;
        }
    }
    return missing;
}

// The messages of a scan refused before anything was registered: reading the
// roots or the options, or storing or canonicalising a root.
bool is_request_refusal(const std::string &err, const edtest::Paths &given) {
    if (err == "out of memory" || err == "invalid json array" || err == "invalid options_json") return true;
    for (const std::string &g : given) {
        if (err == "realpath failed: " + g) return true;
    }
    return false;
}

// Three sibling roots with something of every kind in them.
struct ScanInput {
    edtest::TempTree t;
    edtest::Paths canonical;  // the roots as the registry holds them
    edtest::Paths given;      // the roots as sent
    std::string roots_json;

    ScanInput() {
        std::string r1 = t.dir("r1"), r2 = t.dir("r2"), r3 = t.dir("r3");
        t.dir("r1/a/b");
        t.dir("r1/a/c");
        t.dir("r1/e/f/g");
        for (int i = 0; i < 6; i++) t.dir("r1/m/" + std::to_string(i));
        t.chain("r1/deep", 20);  // deeper than the walk's first stack
        t.file("r1/z1");
        t.file("r1/data", "x");
        t.file("r1/n/z2");
        t.dir("r3/h/.hid");
        t.file("r3/.z");
        t.dir("r3/q/w");
        t.dir("r3/sp ace");
        t.file("r3/quo\"te");
        t.file("r3/c", "xyz");
        t.link("r3/lnk", r3 + "/q");
        t.dir("r3/bad\xff/e");  // walked, never reported
        t.file("r3/bad\xff/z");
        t.file("r1/j/.DS_Store", std::string("\0\0\0\1Bud1", 8));  // junk, and junk in chains
        t.file("r1/j/k/desktop.ini", "[.ShellClassInfo]\n");
        t.file("r1/j/k/l/Thumbs.db", std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8));
        t.link("r1/dl/gone", "nowhere");  // dangling links
        t.link("r1/dl/in/through", "../../data/x");
        canonical = {r1, r2, r3};
        given = {r1, r2 + "/", r3};
        roots_json = edtest::json_array(given);
    }
};

const char *const kOptions = "{\"include_hidden\":true,\"include_zero_byte\":true}";
// Every key: plain names, wildcards and a path pattern that exclude parts of
// the input, and the report of what was left out.
const char *const kEveryOption =
    "{\"include_hidden\":true,\"exclude\":[\"none\",\"n\",\"*.no\",\"[x]yz\",\"a/c\",\"m/?\"],"
    "\"one_file_system\":true,\"report_skipped\":true}";

// cascade: every document must also list all that its directories hold.
void sweep_scan(const std::string &name, const char *options, size_t min_dirs, size_t zero_files,
                bool cascade = false) {
    ScanInput in;
    ed_clear_roots();
    char *full_doc = edclean_scan(in.roots_json.c_str(), options);
    ASSERT_NE(full_doc, nullptr) << edclean_last_error();
    const std::string full = full_doc;
    edclean_free_string(full_doc);
    // The input reaches every kind of member and grows the lists.
    ASSERT_GT(edtest::parse_doc(full).empty_dirs.size(), min_dirs) << full;
    ASSERT_EQ(edtest::parse_doc(full).zero_files.size(), zero_files) << full;

    size_t worst_loss = 0;
    long worst_k = 0;
    long points = edfault::sweep(name, [&](edfault::Run &run) {
        ed_clear_roots();
        char *doc = nullptr;
        run.run([&] { doc = edclean_scan(in.roots_json.c_str(), options); });
        const std::string err = edclean_last_error();
        std::vector<int> absent;
        for (size_t i = 0; i < in.canonical.size(); i++) {
            if (!ed_is_under_scanned_root(in.canonical[i].c_str())) absent.push_back(static_cast<int>(i));
        }
        const std::string where = "k=" + std::to_string(run.k()) + " of " + std::to_string(edclean_fi_calls());
        if (!run.failed()) {
            ASSERT_NE(doc, nullptr) << err;
            EXPECT_EQ(std::string(doc), full);
            EXPECT_TRUE(absent.empty());
        } else if (!doc) {
            if (err == "failed to build result JSON") {
                // Registered before the document is built, unless memory
                // that stays exhausted lost some of them on the way.
                if (!run.persistent()) {
                    EXPECT_TRUE(absent.empty()) << where << ": roots are registered first";
                }
            } else {
                EXPECT_TRUE(is_request_refusal(err, in.given)) << where << ": unexpected message '" << err << "'";
                EXPECT_EQ(absent.size(), in.canonical.size()) << where << ": a refused request registered roots";
            }
        } else {
            EXPECT_EQ(err, "") << where;
            size_t loss = expect_part_of(doc, full);
            if (cascade) {
                // Every listed file, junk file and link is content a removal takes away.
                edtest::Paths listed;
                for (const Member &m : members_of(doc)) {
                    if (m.key == "zero_files" || m.key == "junk_files" || m.key == "dangling_links") {
                        listed.insert(listed.end(), m.paths.begin(), m.paths.end());
                    }
                }
                edtest::ScanDoc d = edtest::parse_doc(doc);
                EXPECT_EQ(edtest::left_inside_listed(d.empty_dirs, listed), edtest::Paths{}) << where;
            }
            if (loss > worst_loss) worst_loss = loss, worst_k = run.k();
            // Registration loses one root (its copy) or all of them (the
            // first growth of an empty registry), and with memory that stays
            // exhausted every root from the first lost one on.
            if (!run.persistent()) {
                EXPECT_TRUE(absent.size() <= 1 || absent.size() == in.canonical.size()) << where;
            } else if (!absent.empty()) {
                EXPECT_EQ(absent.back() - absent.front() + 1, static_cast<int>(absent.size())) << where;
                EXPECT_EQ(absent.back(), static_cast<int>(in.canonical.size()) - 1) << where;
            }
        }
        edclean_free_string(doc);
    });
    std::printf("[ fault    ] %s: at most %zu paths missing from one document (k=%ld)\n", name.c_str(), worst_loss,
                worst_k);
    EXPECT_GT(points, 20);
    ed_clear_roots();
}

TEST(FaultScan, EveryFailureGivesARefusalOrAPartOfTheResult) { sweep_scan("edclean_scan", kOptions, 32, 4); }

TEST(FaultScan, EveryOptionKeyUnderFailureGivesARefusalOrAPartOfTheResult) {
    sweep_scan("edclean_scan, every option", kEveryOption, 20, 3);
}

// A file or directory the lists could not keep keeps its directory off them.
TEST(FaultScan, CascadeUnderFailureListsOnlyDirectoriesWhoseContentIsListed) {
    sweep_scan("edclean_scan, cascade", "{\"include_hidden\":true,\"cascade\":true}", 33, 4, true);
}

// A junk file or dangling link the lists could not keep keeps its directory
// off them too.
TEST(FaultScan, JunkAndDanglingLinksUnderFailureListOnlyDirectoriesWhoseContentIsListed) {
    sweep_scan("edclean_scan, junk and links",
               "{\"include_hidden\":true,\"cascade\":true,\"junk\":true,\"dangling_links\":true}", 37, 4, true);
}

// A bounded call that meets a failing allocation may list less, but a host
// that completes the picture from it, and from calls on what it deferred
// that do not fail, never finds a directory empty that is not: a deferred or
// undecided directory the call could not keep must not leave its parent
// waiting on nothing.
struct BoundedInput {
    const char *what;
    std::vector<std::string> content;  // files holding data, below the root
    long budget;
};

TEST(FaultScan, ABoundedCallUnderFailureNeverMakesADirectoryLookEmpty) {
    const BoundedInput cases[] = {
        {"the input of every sweep", {}, 6},
        {"content in a deferred directory", {"p/n/data"}, 2},
        {"content below an undecided directory", {"p/q/n/data"}, 3},
    };
    const std::string more = ",\"include_hidden\":true";
    for (const BoundedInput &c : cases) {
        ScanInput in;
        std::string root = in.canonical[0];
        if (!c.content.empty()) {
            root = in.t.dir("bounded");
            for (const std::string &f : c.content) in.t.file("bounded/" + f, "x");
        }
        const std::string roots = edtest::json_array({root});
        const std::string options = "{\"budget\":" + std::to_string(c.budget) + more + "}";
        ed_clear_roots();
        const edtest::Paths whole = edtest::parse_doc(edtest::scan_of({root}, "{" + more.substr(1) + "}")).empty_dirs;
        const edtest::PathSet empty(whole.begin(), whole.end());
        long points = edfault::sweep(std::string("edclean_scan, bounded, ") + c.what, [&](edfault::Run &run) {
            ed_clear_roots();
            char *doc = nullptr;
            run.run([&] { doc = edclean_scan(roots.c_str(), options.c_str()); });
            const std::string text = doc ? std::string(doc) : "NULL: " + std::string(edclean_last_error());
            edclean_free_string(doc);
            edtest::BoundedPicture picture(root, c.budget, more);
            picture.record(text);
            picture.rescan_deferred(edtest::Rerun::all_subtrees_at_once);
            const edtest::PathSet found = picture.empty_dirs();
            for (const std::string &d : found) {
                EXPECT_TRUE(empty.count(d))
                    << c.what << ", k=" << run.k() << ": " << d << " looks empty after " << text;
            }
            if (!run.failed()) EXPECT_EQ(found, empty) << c.what;
        });
        EXPECT_GT(points, 10) << c.what;
    }
    ed_clear_roots();
}

// A protected root stays refused whatever allocation fails on the way.
struct ProtectedRoot {
    const char *name;
    std::string root;
    std::string home;  // HOME for the call
};

TEST(FaultScan, ProtectedRootsAreNeverAccepted) {
    edtest::TempTree t;
    std::string home = t.dir("home");
    const ProtectedRoot cases[] = {
        {"/usr spelled with slashes", "/usr//", home},
        {"the home directory, HOME written canonically", home, home},
        {"the home directory, HOME written with a trailing slash", home, home + "/"},
        {"a spelling of the home directory", home + "/.", home},
    };
    for (const ProtectedRoot &c : cases) {
        edtest::HomeGuard guard(c.home);
        const std::string roots = edtest::json_array({c.root});
        long points = edfault::sweep(std::string("edclean_scan, ") + c.name, [&](edfault::Run &run) {
            ed_clear_roots();
            char *doc = nullptr;
            run.run([&] { doc = edclean_scan(roots.c_str(), nullptr); });
            const std::string err = edclean_last_error();
            EXPECT_EQ(doc, nullptr) << c.name << ", k=" << run.k() << ": accepted, gave " << doc;
            edclean_free_string(doc);
            bool refused = err == "refused: system root (" + c.root + ")";
            EXPECT_TRUE(refused || (run.failed() && is_request_refusal(err, {c.root})))
                << c.name << ", k=" << run.k() << ": '" << err << "'";
            EXPECT_EQ(ed_is_under_scanned_root(c.root.c_str()), 0) << c.name << ", k=" << run.k();
        });
        EXPECT_GE(points, 1) << c.name;
    }
    ed_clear_roots();
}

}  // namespace
