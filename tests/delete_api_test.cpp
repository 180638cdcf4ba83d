// The JSON delete entry points after real scans: unusable requests, the
// confinement to scanned roots, the scan-then-delete round trip, and the
// hidden-entry rule handed on by the most recent accepted scan options.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "edclean.h"
#include "support/fixture.h"
#include "support/messages.h"

namespace {

using edtest::json_array;
using edtest::Paths;
using edtest::TempTree;

using edtest::lexists;
using edtest::sorted;

enum class Kind { Dirs, Files };

// What one delete call left behind: count is -1 for a request that could not be used at all,
// otherwise the number of entries removed, and message is empty when nothing was refused.
struct Call {
    int count;
    std::string message;
};

// One entry-point call, made over a stale message that the call must clear.
Call call(Kind kind, const char *json) {
    ed_set_error("%s", "stale");
    int n = kind == Kind::Dirs ? edclean_delete_dirs(json) : edclean_delete_files(json);
    // The message is copied into a std::string here, so a later call that overwrites the slot
    // cannot change a result already held by a test.
    return {n, edclean_last_error()};
}

// The temporary string from json_array lives until the end of the full expression, so the pointer
// stays valid for the whole inner call.
Call call(Kind kind, const Paths &paths) { return call(kind, json_array(paths).c_str()); }

// A scan that must be accepted; returns its document.
edtest::ScanDoc scan(const std::string &root, const char *options = nullptr) {
    std::string error;
    std::optional<std::string> doc = edtest::scan_json(json_array({root}).c_str(), options, &error);
    // An ASSERT macro cannot be used in a function that returns a value, so a refused scan throws,
    // and gtest reports the exception as a failure of the running test.
    if (!doc) throw std::runtime_error("scan of " + root + " refused: " + error);
    return edtest::parse_doc(*doc);
}

using namespace edtest::messages;

// ---- unusable requests --------------------------------------------------

TEST(DeleteApi, UnusableRequestsRemoveNothing) {
    TempTree t;
    std::string e = t.dir("e");
    std::string z = t.file("z");
    // Both entries lie under a scanned root, so they could be removed; what stops the calls below
    // is the form of the request, not the confinement.
    scan(t.root());
    // The paths are quoted without escaping, which works only as long as they hold no quote or
    // backslash.
    const std::string qe = "\"" + e + "\"", qz = "\"" + z + "\"";
    struct Row {
        Kind kind;
        // nullopt sends a NULL pointer, which has a message of its own, unlike the empty text ""
        // that fails as JSON.
        std::optional<std::string> text;
        const char *message;
    };
    // Several rows put a removable path before the broken part, as in [e,3]: an entry point that
    // deleted while still reading the list would remove e and fail the checks after the loop.
    const Row rows[] = {
        {Kind::Dirs, std::nullopt, "NULL dirs_json"},
        {Kind::Files, std::nullopt, "NULL files_json"},
        {Kind::Dirs, "[]", "invalid dirs list"},
        {Kind::Files, "[]", "invalid files list"},
        {Kind::Dirs, " [ ]\n", "invalid dirs list"},
        {Kind::Files, " [ ]\n", "invalid files list"},
        {Kind::Dirs, "", "invalid json array"},
        {Kind::Files, "", "invalid json array"},
        {Kind::Dirs, "[" + qe, "invalid json array"},
        {Kind::Files, "[" + qz + ",]", "invalid json array"},
        {Kind::Dirs, "{\"a\":" + qe + "}", "expected JSON array"},
        {Kind::Files, qz, "expected JSON array"},
        {Kind::Dirs, "[" + qe + ",3]", "array elements must be strings"},
        {Kind::Files, "[" + qz + ",null]", "array elements must be strings"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text ? *row.text : "NULL");
        Call c = call(row.kind, row.text ? row.text->c_str() : nullptr);
        EXPECT_EQ(c.count, -1);
        EXPECT_EQ(c.message, row.message);
    }
    EXPECT_TRUE(lexists(e));
    EXPECT_TRUE(lexists(z));
}

// Unlike "[]", a list of empty strings is a usable request: its elements are skipped, so the count
// is 0 and not -1.
TEST(DeleteApi, EmptyStringsRemoveNothingAndLeaveNoMessage) {
    for (Kind kind : {Kind::Dirs, Kind::Files}) {
        Call c = call(kind, "[\"\",\"\"]");
        EXPECT_EQ(c.count, 0);
        EXPECT_EQ(c.message, "") << "the slot is cleared on entry and nothing was refused";
    }
}

// ---- confinement --------------------------------------------------------

TEST(DeleteApi, BeforeAnyScanEverythingIsOutside) {
    TempTree t;
    std::string e = t.dir("e");
    std::string z = t.file("z");
    // Missing paths are mixed with existing ones on purpose. Both must be reported as outside, so
    // the answer for t.path("nx") does not reveal that nothing is there.
    const Paths dirs = {"/", "/usr", "/tmp", t.root(), e, e + "/", t.path("nx"), "relative", "/nonexistent/x"};
    const Paths files = {z, t.root() + "//z", t.path("nx"), "relative", "/dev/null"};
    auto all_outside = [&](const std::string &when) {
        SCOPED_TRACE(when);
        // One path per call, because a call leaves a single message and a joint request would show
        // only one of the refusals.
        for (const std::string &p : dirs) EXPECT_EQ(call(Kind::Dirs, Paths{p}).message, kOutside) << p;
        for (const std::string &p : files) EXPECT_EQ(call(Kind::Files, Paths{p}).message, kOutside) << p;
        Call c = call(Kind::Dirs, dirs);
        EXPECT_EQ(c.count, 0);
        EXPECT_EQ(c.message, kOutside);
        c = call(Kind::Files, files);
        EXPECT_EQ(c.count, 0);
        EXPECT_EQ(c.message, kOutside);
        // ".." is looked at before the roots.
        EXPECT_EQ(call(Kind::Dirs, Paths{e + "/../e"}).message, "refused: path contains ..");
    };
    all_outside("no scan yet");
    // Scanning a different tree registers a root, but it must not open up t, so the same
    // expectations are run again.
    TempTree other;
    other.dir("x");
    scan(other.root());
    all_outside("after a scan of another tree");
    EXPECT_TRUE(lexists(e));
    EXPECT_TRUE(lexists(z));
}

// ---- the round trip -----------------------------------------------------

// The text of the document's array member key, as it was written.
std::string raw_member(const std::string &doc, const std::string &key) {
    size_t start = doc.find("\"" + key + "\":");
    if (start == std::string::npos) throw std::runtime_error("no " + key + " in " + doc);
    // Skips the two quotes and the colon as well as the key: for empty_dirs that is 10 + 3 = 13
    // characters, which lands on the opening bracket when no space follows the colon.
    start += key.size() + 3;
    size_t end = doc.find(']', start);  // the test trees hold no ']'
    return doc.substr(start, end - start + 1);
}

// Gives five empty directories, a, a/b, a/b/c, a/b2 and d, since a holds nothing but empty ones.
// The directories z, n and n/m are not empty until their zero-byte files are gone.
void build_cluttered_tree(TempTree &t) {
    t.dir("a/b/c");
    t.dir("a/b2");
    t.dir("d");
    t.dir(".hidden");  // keeps the root non-empty without include_hidden
    t.file("z/f0");
    t.file("n/m/f1");
    t.file("keep.txt", "content");
}

TEST(DeleteApi, ScanResultPassedBackRemovesEverythingListed) {
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "sent outer first" : "sent as reported");
        TempTree t;
        build_cluttered_tree(t);
        std::string error;
        std::optional<std::string> doc = edtest::scan_json(json_array({t.root()}).c_str(), "{}", &error);
        ASSERT_TRUE(doc) << error;
        edtest::ScanDoc d = edtest::parse_doc(*doc);
        ASSERT_EQ(sorted(d.empty_dirs),
                  sorted({t.path("a"), t.path("a/b"), t.path("a/b/c"), t.path("a/b2"), t.path("d")}));
        ASSERT_EQ(sorted(d.zero_files), sorted({t.path("z/f0"), t.path("n/m/f1")}));

        Call dirs, files;
        if (reversed) {
            std::reverse(d.empty_dirs.begin(), d.empty_dirs.end());
            dirs = call(Kind::Dirs, d.empty_dirs);
            files = call(Kind::Files, Paths(d.zero_files.rbegin(), d.zero_files.rend()));
        } else {
            dirs = call(Kind::Dirs, raw_member(*doc, "empty_dirs").c_str());
            files = call(Kind::Files, raw_member(*doc, "zero_files").c_str());
        }
        EXPECT_EQ(dirs.count, 5);
        EXPECT_EQ(dirs.message, "");
        EXPECT_EQ(files.count, 2);
        EXPECT_EQ(files.message, "");
        EXPECT_FALSE(t.exists("a"));
        EXPECT_FALSE(t.exists("d"));
        EXPECT_FALSE(t.exists("z/f0"));
        EXPECT_FALSE(t.exists("n/m/f1"));

        // What the files held is now empty itself; the rest is untouched.
        edtest::ScanDoc again = scan(t.root(), "{}");
        EXPECT_EQ(sorted(again.empty_dirs), sorted({t.path("z"), t.path("n/m"), t.path("n")}));
        EXPECT_TRUE(again.zero_files.empty());
        EXPECT_TRUE(t.exists(".hidden"));
        EXPECT_TRUE(t.exists("keep.txt"));
    }
}

TEST(DeleteApi, EmptyHomeReportedUnderRootIsRefused) {
    TempTree t;
    t.dir("home");
    t.dir("e");
    t.file("keep.txt", "content");
    edtest::HomeGuard home(t.path("home"));
    edtest::ScanDoc d = scan(t.root());
    // The scan does list the home directory as empty; the refusal comes only when it is passed to
    // the delete call.
    ASSERT_EQ(sorted(d.empty_dirs), sorted({t.path("e"), t.path("home")}));
    Call c = call(Kind::Dirs, d.empty_dirs);
    // One refusal does not stop the request: e is removed and counted, while the message still
    // tells of home.
    EXPECT_EQ(c.count, 1);
    EXPECT_EQ(c.message, kSystemRoot);
    EXPECT_TRUE(t.exists("home"));
    EXPECT_FALSE(t.exists("e"));
}

// ---- the hidden-entry rule of the most recent accepted options -----------

// One scan of a sequence. roots: "R" and "O" name the two trees, other
// texts are sent as written, nullptr sends NULL.
struct Step {
    const char *roots;
    const char *options;
    // Whether the scan is expected to return a document; a refused one can still have changed the
    // hidden-entry rule.
    bool accepted;
};

struct HiddenCase {
    const char *name;
    std::vector<Step> steps;
    const char *message;  // for R/D alone, whose only entry is R/D/.h
};

// Found by gtest through the argument's namespace; without it a failing case would be printed as
// raw bytes instead of its name.
void PrintTo(const HiddenCase &c, std::ostream *os) { *os << c.name; }

constexpr const char *kOn = "{\"include_hidden\":true}";

// The expected message shows which rule is in force. Without include_hidden, .h counts as content
// and D is refused as not empty; with it, D passes that check and the removal itself fails because
// .h is still inside. A refused scan changes the rule only if its options were accepted before its
// roots were turned down.
const HiddenCase kHiddenCases[] = {
    {"HiddenOn", {{"R", kOn, true}}, kRmdirFailed},
    {"Defaults", {{"R", nullptr, true}}, kNotEmpty},
    {"HiddenThenDefaults", {{"R", kOn, true}, {"O", nullptr, true}}, kNotEmpty},
    {"HiddenThenEmptyObject", {{"R", kOn, true}, {"O", "{}", true}}, kNotEmpty},
    {"HiddenThenEmptyText", {{"R", kOn, true}, {"O", "", true}}, kNotEmpty},
    {"HiddenThenOff", {{"R", kOn, true}, {"O", "{\"include_hidden\":false}", true}}, kNotEmpty},
    {"HiddenThenDefaultsSameTree", {{"R", kOn, true}, {"R", nullptr, true}}, kNotEmpty},
    {"DefaultsThenHidden", {{"R", nullptr, true}, {"O", kOn, true}}, kRmdirFailed},
    {"HiddenThenUnreadableOptions", {{"R", kOn, true}, {"O", "{", false}}, kRmdirFailed},
    {"HiddenThenOptionsNotObject", {{"R", kOn, true}, {"O", "[]", false}}, kRmdirFailed},
    {"HiddenThenNullRoots", {{"R", kOn, true}, {nullptr, "{}", false}}, kRmdirFailed},
    // Options accepted, roots refused afterwards: the options still count.
    {"HiddenThenRefusedRoot", {{"R", kOn, true}, {"[\"/\"]", "{}", false}}, kNotEmpty},
    {"HiddenThenUnreadableRoots", {{"R", kOn, true}, {"[", nullptr, false}}, kNotEmpty},
    {"DefaultsThenHiddenWithUnreadableRoots", {{"R", nullptr, true}, {"[]", kOn, false}}, kRmdirFailed},
};

class HiddenRule : public testing::TestWithParam<HiddenCase> {};

TEST_P(HiddenRule, LastAcceptedOptionsDecide) {
    TempTree r, o;
    r.dir("D/.h");
    o.dir("x");
    for (const Step &s : GetParam().steps) {
        std::string roots = !s.roots                      ? ""
                            : s.roots == std::string("R") ? json_array({r.root()})
                            : s.roots == std::string("O") ? json_array({o.root()})
                                                          : s.roots;
        std::string error;
        bool ok = edtest::scan_json(s.roots ? roots.c_str() : nullptr, s.options, &error).has_value();
        ASSERT_EQ(ok, s.accepted) << roots << " with " << (s.options ? s.options : "NULL") << ": " << error;
    }
    Call alone = call(Kind::Dirs, Paths{r.path("D")});
    EXPECT_EQ(alone.count, 0);
    EXPECT_EQ(alone.message, GetParam().message);
    EXPECT_TRUE(r.exists("D/.h"));
    // Listed together, both go whatever the rule: the listed name's own
    // hiddenness does not matter.
    Call both = call(Kind::Dirs, Paths{r.path("D"), r.path("D/.h")});
    EXPECT_EQ(both.count, 2);
    EXPECT_EQ(both.message, "");
    EXPECT_FALSE(r.exists("D"));
}

// The case name becomes part of the test name, so names in the table must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sequences, HiddenRule, testing::ValuesIn(kHiddenCases),
                         [](const testing::TestParamInfo<HiddenCase> &i) { return std::string(i.param.name); });

// ---- a large request ----------------------------------------------------

// 100,000 paths, almost all refused early: the call finishes and counts only
// the ten real entries.
TEST(DeleteApi, HundredThousandPathsComplete) {
    constexpr int kTotal = 100000;
    constexpr int kReal = 10;
    TempTree t;
    for (int i = 0; i < kReal; i++) {
        t.dir("e" + std::to_string(i));
        t.file("z" + std::to_string(i));
    }
    t.file("keep.txt", "content");
    edtest::ScanDoc d = scan(t.root());
    ASSERT_EQ(d.empty_dirs.size(), static_cast<size_t>(kReal));
    ASSERT_EQ(d.zero_files.size(), static_cast<size_t>(kReal));

    auto request = [&](const Paths &real) {
        Paths p = real;
        for (int i = 0; static_cast<int>(p.size()) < kTotal; i++) {
            std::string n = std::to_string(i);
            switch (i % 5) {
                case 0:
                    p.push_back(t.path("m" + n));
                    break;  // missing
                case 1:
                    p.push_back(t.path("nx/" + n));
                    break;  // parent missing
                case 2:
                    p.push_back(t.path("e0/../" + n));
                    break;  // ".."
                case 3:
                    p.push_back("/nonexistent-edclean/" + n);
                    break;  // outside
                default:
                    p.push_back("");
                    break;  // skipped
            }
        }
        std::reverse(p.begin(), p.end());  // the real entries come last
        return p;
    };
    Call dirs = call(Kind::Dirs, request(d.empty_dirs));
    EXPECT_EQ(dirs.count, kReal);
    EXPECT_EQ(dirs.message, kOutside) << "the shallowest paths come last";
    Call files = call(Kind::Files, request(d.zero_files));
    EXPECT_EQ(files.count, kReal);
    EXPECT_EQ(files.message, kNotFound) << "files keep their order: m0 is the last refused";
    EXPECT_EQ(scan(t.root()).empty_dirs, Paths{}) << "keep.txt is all that is left";
    EXPECT_TRUE(t.exists("keep.txt"));
}

}  // namespace
