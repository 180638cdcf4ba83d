// The two request formats, read strictly: the path array (seen through
// edclean_scan and both delete entry points, which share its reader) and the
// scan options object (seen through what a scan reports).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "edclean.h"
#include "support/fixture.h"

namespace {

using edtest::Paths;
using edtest::TempTree;

// A string literal with every byte it holds, embedded NULs included.
template <size_t N>
std::string bytes(const char (&s)[N]) {
    // N counts the terminating NUL the compiler adds, so N - 1 drops that one and keeps the
    // others: bytes("{}\0garbage") holds 10 bytes, where a string built from the bare pointer
    // would stop after 2.
    return std::string(s, N - 1);
}

// One request text paired with the exact message it must produce. The array table and the options
// test share it, so a row says nothing about which entry point reads the text.
struct Refusal {
    std::string text;
    const char *message;
};

// Makes failure output readable for texts that are themselves malformed: control bytes, DEL and
// everything from 0x80 up appear as \xNN, so a stray 0xff prints as \xff. Quotes and backslashes
// are printed as they are, so the output is not a literal that can be pasted back.
std::ostream &operator<<(std::ostream &os, const Refusal &r) {
    os << '"';
    // The loop variable must be unsigned. Where plain char is signed, 0xff would become -1 and
    // %02x would print it as ffffffff, which does not fit the buffer below.
    for (unsigned char c : r.text) {
        if (c < 0x20 || c >= 0x7f) {
            // A byte takes four characters, as in \x1f, plus the terminating NUL, so eight leaves
            // room to spare.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            os << hex;
        } else {
            os << c;
        }
    }
    return os << "\" -> " << r.message;
}

// Texts that none of the three entry points may read as a path array.
const std::vector<Refusal> kBadArrays = {
    // not JSON at all, or more than standard JSON
    {"", "invalid json array"},
    {" ", "invalid json array"},
    {" \t\n\r ", "invalid json array"},
    {bytes("\xEF\xBB\xBF[]"), "invalid json array"},
    {"[] // comment", "invalid json array"},
    {"/* comment */ []", "invalid json array"},
    {"[\"/a\" /* comment */]", "invalid json array"},
    {"# comment\n[]", "invalid json array"},
    {"[\"/a\",]", "invalid json array"},
    {"[,]", "invalid json array"},
    {"[\"/a\",,\"/b\"]", "invalid json array"},
    {"[NaN]", "invalid json array"},
    {"[-NaN]", "invalid json array"},
    {"[nan]", "invalid json array"},
    {"[Infinity]", "invalid json array"},
    {"[-Infinity]", "invalid json array"},
    {"[inf]", "invalid json array"},
    {"['/a']", "invalid json array"},
    {"[{a:\"/b\"}]", "invalid json array"},
    {"[0x10]", "invalid json array"},
    {"[+1]", "invalid json array"},
    {"[.5]", "invalid json array"},
    {"[1.]", "invalid json array"},
    {"[01]", "invalid json array"},
    {"[-01]", "invalid json array"},
    {"[1e999]", "invalid json array"},
    {"[-1e999]", "invalid json array"},
    // strings that are not well-formed
    {bytes("[\"/\xff\"]"), "invalid json array"},
    {bytes("[\"/\xc0\xaf\"]"), "invalid json array"},          // overlong '/'
    {bytes("[\"/\xed\xa0\x80\"]"), "invalid json array"},      // a surrogate in UTF-8
    {bytes("[\"/\xe2\x82\"]"), "invalid json array"},          // cut short
    {bytes("[\"/\xf4\x90\x80\x80\"]"), "invalid json array"},  // past U+10FFFF
    {"[\"/a\tb\"]", "invalid json array"},
    {"[\"/a\nb\"]", "invalid json array"},
    {bytes("[\"/\x01\"]"), "invalid json array"},
    {bytes("[\"/\x1f\"]"), "invalid json array"},
    {"[\"/\\q\"]", "invalid json array"},
    {"[\"/\\x41\"]", "invalid json array"},
    {"[\"/\\'\"]", "invalid json array"},
    {"[\"/\\U0041\"]", "invalid json array"},
    {"[\"/\\u12\"]", "invalid json array"},
    {"[\"/\\uD800\"]", "invalid json array"},
    {"[\"/\\uDC00\"]", "invalid json array"},
    {"[\"/\\uD800\\u0041\"]", "invalid json array"},
    {"[\"/\\uDBFF/x\"]", "invalid json array"},
    // literals are lower case and exact
    {"[True]", "invalid json array"},
    {"[NULL]", "invalid json array"},
    {"[FALSE]", "invalid json array"},
    {"[tru]", "invalid json array"},
    {"[nulll]", "invalid json array"},
    // something after the array, or no end
    {"[] x", "invalid json array"},
    {"[][]", "invalid json array"},
    {"[\"/a\"]]", "invalid json array"},
    {"[]\v", "invalid json array"},
    {"[]\f", "invalid json array"},
    {bytes("[]\xc2\xa0"), "invalid json array"},
    {"[", "invalid json array"},
    {"[\"/a\"", "invalid json array"},
    {"[\"/a", "invalid json array"},
    {"]", "invalid json array"},
    // JSON, but not an array
    {"{}", "expected JSON array"},
    {" {\"dirs\":[\"/a\"]} ", "expected JSON array"},
    {"\"[]\"", "expected JSON array"},
    {"1", "expected JSON array"},
    {"null", "expected JSON array"},
    {"true", "expected JSON array"},
    // an array, not only of strings
    {"[\"/a\",3]", "array elements must be strings"},
    {"[null]", "array elements must be strings"},
    {"[true]", "array elements must be strings"},
    {"[[\"/a\"]]", "array elements must be strings"},
    {"[{}]", "array elements must be strings"},
    {"[\"/a\",\"/b\",-1.5]", "array elements must be strings"},
};

// Runs each text through a scan and both deletions and expects the same message from all three.
// The checks are EXPECTs, so one misread text does not hide the rows after it. A new row must hold
// for all three entry points, which rules out texts that parse as a list of strings, since those
// get a different answer from each.
TEST(PathArray, StrictReadingRefusesTheSameTextsEverywhere) {
    for (const Refusal &r : kBadArrays) {
        // Declared inside the loop so that a message left by the previous text cannot satisfy the
        // comparison for this one.
        std::string err;
        EXPECT_EQ(edtest::scan_json(r.text.c_str(), nullptr, &err), std::nullopt) << r;
        EXPECT_EQ(err, r.message) << "scan: " << r;
        // -1 means the request as a whole was refused. The message is read straight after each
        // call, because the next deletion sets it anew and both are expected to leave the same
        // text.
        EXPECT_EQ(edclean_delete_dirs(r.text.c_str()), -1) << r;
        EXPECT_STREQ(edclean_last_error(), r.message) << "delete_dirs: " << r;
        EXPECT_EQ(edclean_delete_files(r.text.c_str()), -1) << r;
        EXPECT_STREQ(edclean_last_error(), r.message) << "delete_files: " << r;
    }
}

// Separates three outcomes that are easy to merge: a NULL pointer, whose message names the
// parameter and so differs between the two deletions; an empty array, which has its own wording in
// each entry point; and the unreadable texts of the table above.
TEST(PathArray, NullAndEmptyRequests) {
    std::string err;
    EXPECT_EQ(edtest::scan_json(nullptr, nullptr, &err), std::nullopt);
    EXPECT_EQ(err, "NULL dirs_json");
    EXPECT_EQ(edclean_delete_dirs(nullptr), -1);
    EXPECT_STREQ(edclean_last_error(), "NULL dirs_json");
    EXPECT_EQ(edclean_delete_files(nullptr), -1);
    EXPECT_STREQ(edclean_last_error(), "NULL files_json");

    // An empty array is read fine; each entry point then refuses it.
    for (const char *empty : {"[]", " [ ] ", "\t[\r\n]\n"}) {
        EXPECT_EQ(edtest::scan_json(empty, nullptr, &err), std::nullopt) << empty;
        EXPECT_EQ(err, "empty dirs list") << empty;
        // An array without elements yields -1, unlike an array whose paths are each turned down,
        // which yields 0 in the tests below.
        EXPECT_EQ(edclean_delete_dirs(empty), -1) << empty;
        EXPECT_STREQ(edclean_last_error(), "invalid dirs list") << empty;
        EXPECT_EQ(edclean_delete_files(empty), -1) << empty;
        EXPECT_STREQ(edclean_last_error(), "invalid files list") << empty;
    }
}

// Well-formed arrays with unusual spelling: read, then refused path by path
// (nothing is registered in this process).
TEST(PathArray, WellFormedSpellingsAreRead) {
    const std::vector<std::string> texts = {
        " [ \"/edclean-x\" ] ",
        "\t[\"/edclean-x\"]\r\n",
        bytes("[\"/edclean-x\"]\0 and then garbage"),  // read up to the first NUL
        bytes("[\"/edclean-\x7f\"]"),                  // DEL needs no escape
        "[\"/edclean-\\u00e9\",\"/edclean-\\uD83D\\uDE00\"]",
    };
    // The return value of 0 is what proves the text was read: an unreadable one gives -1. The
    // per-path message then shows that the elements got as far as the check against the scanned
    // roots.
    for (const std::string &text : texts) {
        EXPECT_EQ(edclean_delete_files(text.c_str()), 0) << text;
        EXPECT_STREQ(edclean_last_error(), "refused: outside scanned roots") << text;
        EXPECT_EQ(edclean_delete_dirs(text.c_str()), 0) << text;
        EXPECT_STREQ(edclean_last_error(), "refused: outside scanned roots") << text;
    }
}

struct Spelling {
    std::string json;  // the path's last component as written in the request
    std::string name;  // the bytes it must stand for
};

// Checks unescaping through the file system. A directory is created under the expected bytes, then
// named to the scan in its JSON spelling; if unescaping went wrong, the scan would look for
// another path. As the directory is empty, a correct reading reports exactly that one path.
TEST(PathArray, StringsAreUnescapedByteForByte) {
    const std::vector<Spelling> spellings = {
        {"sp ace", "sp ace"},
        {"\\u00e9t\\u00E9", "\xc3\xa9t\xc3\xa9"},
        {"\xc3\xa9t\xc3\xa9-raw", "\xc3\xa9t\xc3\xa9-raw"},
        {"\\uD83D\\uDE00", "\xf0\x9f\x98\x80"},
        {"q\\\"uote", "q\"uote"},
        {"back\\\\slash", "back\\slash"},
        {"sl\\/ash", "sl/ash"},
        {"tab\\there", "tab\there"},
        {"new\\nline", "new\nline"},
        {"ctl\\u001f\\u0001", "ctl\x1f\x01"},
        {"del\\u007f", "del\x7f"},
        {"\\u0041\\u0062", "Ab"},
    };
    TempTree t;
    for (const Spelling &s : spellings) {
        std::string dir = t.dir(s.name);
        // The spelling is pasted in raw so that its escapes reach the reader untouched. The
        // temporary root is pasted in raw too, so it must not contain a quote, a backslash or a
        // control character.
        std::string text = "[\"" + t.root() + "/" + s.json + "\"]";
        std::string err;
        std::optional<std::string> doc = edtest::scan_json(text.c_str(), nullptr, &err);
        // This has to be an ASSERT, since the next line dereferences doc.
        ASSERT_TRUE(doc) << s.json << ": " << err;
        EXPECT_EQ(edtest::parse_doc(*doc).empty_dirs, Paths{dir}) << s.json;
    }
}

// A path holding an escaped NUL would reach the file system cut short,
// naming something the host never sent: the whole text is refused, before
// anything is checked or removed, and the first bad element decides.
TEST(PathArray, AnEscapedNulRefusesTheWholeArray) {
    TempTree t;
    std::string f = t.file("f"), g = t.file("g");
    std::string e = t.dir("e");
    // Registers the root first. Without it the deletions would be refused as outside the scanned
    // roots, and the files would survive whatever the reader did with the NUL.
    ASSERT_TRUE(edtest::scan_json(edtest::json_array({t.root()}).c_str()));
    auto quoted = [](const std::string &p) { return "\"" + p + "\""; };
    struct Case {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"[" + quoted(f + "\\u0000/../g") + "]", "invalid json array"},
        {"[" + quoted(f + "\\u0000") + "]", "invalid json array"},
        {"[" + quoted(e + "\\u0000zz") + "]", "invalid json array"},
        {"[" + quoted("\\u0000") + "]", "invalid json array"},
        {"[" + quoted(g) + "," + quoted(f + "\\u0000x") + "]", "invalid json array"},
        {"[" + quoted(f + "\\u0000x") + ",3]", "invalid json array"},
        {"[3," + quoted(f + "\\u0000x") + "]", "array elements must be strings"},
    };
    // The row that lists g before the bad element is the one that catches removal while reading: g
    // is valid and deletable, yet it must still exist afterwards.
    for (const Case &c : cases) {
        EXPECT_EQ(edclean_delete_files(c.text.c_str()), -1) << c.text;
        EXPECT_EQ(edclean_last_error(), c.message) << c.text;
        EXPECT_EQ(edclean_delete_dirs(c.text.c_str()), -1) << c.text;
        EXPECT_EQ(edclean_last_error(), c.message) << c.text;
        std::string err;
        EXPECT_FALSE(edtest::scan_json(c.text.c_str(), nullptr, &err)) << c.text;
        EXPECT_EQ(err, c.message) << c.text;
    }
    EXPECT_TRUE(t.exists("f"));
    EXPECT_TRUE(t.exists("g"));
    EXPECT_TRUE(t.exists("e"));
    // A root cut at its NUL would have been accepted and registered.
    TempTree other;
    std::string err;
    // Uses a second tree because the first is already registered, so a lookup there would succeed
    // whatever this scan did.
    EXPECT_FALSE(edtest::scan_json(("[" + quoted(other.root() + "\\u0000x") + "]").c_str(), nullptr, &err));
    EXPECT_EQ(err, "invalid json array");
    EXPECT_EQ(ed_is_under_scanned_root(other.root().c_str()), 0);
}

// a is empty and deletable while b holds four bytes, so the deletion returns 1 for a and the
// message left over belongs to b. Reading in another order, or treating an empty string as an
// error, would change one of the two.
TEST(PathArray, ElementsAreReadInOrderEmptyOnesIncluded) {
    TempTree t;
    std::string a = t.file("a"), b = t.file("b", "data");
    edtest::scan_json(edtest::json_array({t.root()}).c_str());
    // b is refused last; the empty strings in between are skipped silently.
    EXPECT_EQ(edclean_delete_files(edtest::json_array({"", a, "", b, ""}).c_str()), 1);
    EXPECT_STREQ(edclean_last_error(), "refused: file size != 0");
    // Nothing is deleted and nothing is refused, so the count is 0 and the message is empty: the
    // one left by b in the call before must not linger.
    EXPECT_EQ(edclean_delete_files("[\"\",\"\"]"), 0);
    EXPECT_STREQ(edclean_last_error(), "");
    // In a scan, an empty entry anywhere refuses the request.
    std::string err;
    // The valid root comes first, which shows that the empty entry is found even behind an
    // acceptable one.
    EXPECT_EQ(edtest::scan_json(edtest::json_array({t.root(), ""}).c_str(), nullptr, &err), std::nullopt);
    EXPECT_EQ(err, "empty path in dirs");
}

// ---- Options --------------------------------------------------------------

// A tree in which each scan flag shows on its own: root/a holds only an
// empty hidden directory, root/b only a zero-byte file.
class OptionsTree {
public:
    // With hidden entries off, .h keeps a from counting as empty, so no directory is reported;
    // with them on, .h and then a are. The root is never listed, because b holds a file. The file
    // z answers only to the zero-byte flag, so neither flag can disturb the other's reading.
    OptionsTree() {
        t_.dir("a/.h");
        t_.file("b/z");
        roots_ = edtest::json_array({t_.root()});
    }

    // Used both for what was observed and for what a case expects. The defaulted comparison needs
    // C++20.
    struct Flags {
        int hidden, zero_byte;
        bool operator==(const Flags &) const = default;
    };

    // The flags a scan with these options applied, or nullopt with the
    // message in *err.
    std::optional<Flags> flags(const char *options, std::string *err) const {
        // Infers the flags from the scan's output, since the document does not state them. A
        // refused scan gives nullopt and leaves its message in err.
        std::optional<std::string> doc = edtest::scan_json(roots_.c_str(), options, err);
        if (!doc) return std::nullopt;
        edtest::ScanDoc d = edtest::parse_doc(*doc);
        // Order matters in the comparison below: a scan lists a directory after what it contains,
        // so a/.h comes before a.
        Paths hidden_on = {t_.path("a/.h"), t_.path("a")};
        // -1 stands for a list that is neither empty nor the expected one. It equals no case's 0
        // or 1, so a surprising document fails the test instead of passing as off.
        Flags f{-1, -1};
        if (d.empty_dirs.empty()) f.hidden = 0;
        if (d.empty_dirs == hidden_on) f.hidden = 1;
        if (d.zero_files.empty()) f.zero_byte = 0;
        if (d.zero_files == Paths{t_.path("b/z")}) f.zero_byte = 1;
        return f;
    }

private:
    TempTree t_;
    std::string roots_;
};

std::ostream &operator<<(std::ostream &os, const OptionsTree::Flags &f) {
    return os << "{hidden " << f.hidden << ", zero_byte " << f.zero_byte << "}";
}

// Both flags are given in every row, so a row that sets one key also checks that the other keeps
// its default. The optional keeps a NULL pointer apart from an empty string, although both mean
// defaults.
struct OptionCase {
    std::optional<std::string> text;  // nullopt: NULL options
    int hidden, zero_byte;
};

std::string shown(const std::optional<std::string> &text) { return text ? "'" + *text + "'" : "NULL"; }

// The defaults are opposite, hidden off and zero-byte on, so a value of the wrong type is tried
// where obeying it would show: 1.0 would turn hidden on, and 0.0 would turn zero-byte off.
TEST(ScanOptions, ValuesAndDefaults) {
    const std::vector<OptionCase> cases = {
        // defaults
        {std::nullopt, 0, 1},
        {"", 0, 1},
        {"{}", 0, 1},
        {" {}", 0, 1},
        {"{} ", 0, 1},
        {"\t{\n}\r\n", 0, 1},
        {bytes("{}\0garbage"), 0, 1},
        {"{\"other\":[1,{\"include_hidden\":true}],\"x\":null}", 0, 1},
        // booleans
        {"{\"include_hidden\":true}", 1, 1},
        {"{\"include_hidden\":false}", 0, 1},
        {"{\"include_zero_byte\":false}", 0, 0},
        {"{\"include_zero_byte\":true,\"include_hidden\":true}", 1, 1},
        {" { \"include_hidden\" : true , \"include_zero_byte\" : false } ", 1, 0},
        {bytes("{\"include_hidden\":true}\0garbage"), 1, 1},
        // integers, by their low 32 bits
        {"{\"include_hidden\":2,\"include_zero_byte\":0}", 1, 0},
        {"{\"include_hidden\":-1}", 1, 1},
        {"{\"include_hidden\":0}", 0, 1},
        {"{\"include_hidden\":4294967296}", 0, 1},
        {"{\"include_hidden\":4294967297}", 1, 1},
        {"{\"include_hidden\":-4294967296}", 0, 1},
        {"{\"include_hidden\":-9223372036854775808}", 0, 1},
        {"{\"include_hidden\":18446744073709551615}", 1, 1},
        {"{\"include_zero_byte\":4294967296}", 0, 0},
        {"{\"include_zero_byte\":-0}", 0, 0},
        // other types leave the default
        {"{\"include_hidden\":1.0}", 0, 1},
        {"{\"include_hidden\":1e0}", 0, 1},
        {"{\"include_hidden\":18446744073709551616}", 0, 1},  // past 64 bits: a real
        {"{\"include_hidden\":-9223372036854775809}", 0, 1},
        {"{\"include_hidden\":1E2}", 0, 1},
        {"{\"include_zero_byte\":-0.0}", 0, 1},
        {"{\"include_hidden\":\"yes\"}", 0, 1},
        {"{\"include_hidden\":null}", 0, 1},
        {"{\"include_hidden\":[true]}", 0, 1},
        {"{\"include_hidden\":{}}", 0, 1},
        {"{\"include_zero_byte\":0.0}", 0, 1},
        {"{\"include_zero_byte\":\"no\"}", 0, 1},
        {"{\"include_zero_byte\":null}", 0, 1},
        // the first occurrence of a key decides, whatever its type
        {"{\"include_hidden\":true,\"include_hidden\":false}", 1, 1},
        {"{\"include_hidden\":\"yes\",\"include_hidden\":true}", 0, 1},
        {"{\"include_zero_byte\":null,\"include_zero_byte\":0}", 0, 1},
        {"{\"include_zero_byte\":0,\"include_hidden\":1,\"include_zero_byte\":1}", 1, 0},
        // keys match exactly: same bytes after unescaping, same length
        {"{\"Include_Hidden\":true}", 0, 1},
        {"{\"include_hidden \":true}", 0, 1},
        {"{\"include\":true}", 0, 1},
        {"{\"include_hidden\\u0000x\":true}", 0, 1},
        {"{\"include\\u005fhidden\":true}", 1, 1},
    };
    OptionsTree tree;
    for (const OptionCase &c : cases) {
        std::string err;
        std::optional<OptionsTree::Flags> got = tree.flags(c.text ? c.text->c_str() : nullptr, &err);
        // Stops the test on a refusal, because the next line dereferences got.
        ASSERT_TRUE(got) << shown(c.text) << ": " << err;
        // The parentheses around the braced value are required: the preprocessor would otherwise
        // split the macro's arguments at the comma inside the braces.
        EXPECT_EQ(*got, (OptionsTree::Flags{c.hidden, c.zero_byte})) << shown(c.text);
        EXPECT_EQ(err, "") << shown(c.text);
    }
}

// The tree's root is valid in every row, so a refusal can only come from the options. The first
// row marks a boundary: a single space is refused, while the empty string in the test above is
// accepted as defaults.
TEST(ScanOptions, UnreadableOptionsRefuseTheScan) {
    const std::vector<Refusal> cases = {
        {" ", "invalid options_json"},
        {"\t\n", "invalid options_json"},
        {"{", "invalid options_json"},
        {"{\"include_hidden\":true", "invalid options_json"},
        {"{include_hidden:true}", "invalid options_json"},
        {"{'include_hidden':true}", "invalid options_json"},
        {"{\"include_hidden\":True}", "invalid options_json"},
        {"{\"include_hidden\":TRUE}", "invalid options_json"},
        {"{\"include_hidden\":yes}", "invalid options_json"},
        {"{\"include_hidden\":true,}", "invalid options_json"},
        {"{\"include_hidden\" 1}", "invalid options_json"},
        {"{\"include_hidden\":NaN}", "invalid options_json"},
        {"{\"include_hidden\":Infinity}", "invalid options_json"},
        {"{\"include_hidden\":01}", "invalid options_json"},
        {"{\"include_hidden\":+1}", "invalid options_json"},
        {"{\"include_hidden\":0x1}", "invalid options_json"},
        {"{\"include_hidden\":.5}", "invalid options_json"},
        {"{\"include_hidden\":1e400}", "invalid options_json"},
        {"{} x", "invalid options_json"},
        {"{}{}", "invalid options_json"},
        {"{}\v", "invalid options_json"},
        {bytes("\xEF\xBB\xBF{}"), "invalid options_json"},
        {"// c\n{}", "invalid options_json"},
        {"{\"include_hidden\":true} /* c */", "invalid options_json"},
        {bytes("{\"k\":\"\xff\"}"), "invalid options_json"},
        {"{\"k\":\"a\tb\"}", "invalid options_json"},
        {"{\"k\":\"\\uD800\"}", "invalid options_json"},
        {"{\"k\":\"\\a\"}", "invalid options_json"},
        {"[]", "options_json must be object"},
        {"[{\"include_hidden\":true}]", "options_json must be object"},
        {"null", "options_json must be object"},
        {"\"{}\"", "options_json must be object"},
        {"0", "options_json must be object"},
        {"true", "options_json must be object"},
    };
    OptionsTree tree;
    for (const Refusal &c : cases) {
        std::string err;
        EXPECT_EQ(tree.flags(c.text.c_str(), &err), std::nullopt) << c;
        EXPECT_EQ(err, c.message) << c;
    }
}

// The message is the one that must be reported when the two texts compete for it. options is never
// NULL in the table, and the failure output below streams it without a check.
struct BothTexts {
    const char *dirs;  // NULL, or a text; "ROOT" stands for a valid root list
    const char *options;
    const char *message;
};

TEST(ScanOptions, WhichMessageWinsWhenBothTextsAreBad) {
    const std::vector<BothTexts> cases = {
        {nullptr, "[", "NULL dirs_json"},  // tested before the options
        {nullptr, "[]", "NULL dirs_json"},          {"[", "{", "invalid options_json"},
        {"[", "[]", "options_json must be object"}, {"{}", "1", "options_json must be object"},
        {"[]", "  ", "invalid options_json"},       {"[\"\"]", "{", "invalid options_json"},
        {"[\"/\"]", "{", "invalid options_json"},   {"[1]", "[]", "options_json must be object"},
        {"ROOT", "{", "invalid options_json"},      {"[", "{\"include_hidden\":true}", "invalid json array"},
        {"{}", "{}", "expected JSON array"},
    };
    TempTree t;
    const std::string root_list = edtest::json_array({t.root()});
    for (const BothTexts &c : cases) {
        std::string dirs = c.dirs ? c.dirs : "";
        if (dirs == "ROOT") dirs = root_list;
        std::string err;
        EXPECT_EQ(edtest::scan_json(c.dirs ? dirs.c_str() : nullptr, c.options, &err), std::nullopt)
            << (c.dirs ? c.dirs : "NULL") << " / " << c.options;
        EXPECT_EQ(err, c.message) << (c.dirs ? c.dirs : "NULL") << " / " << c.options;
    }
    // The valid root of a request refused for its options was not registered.
    EXPECT_EQ(ed_is_under_scanned_root(t.root().c_str()), 0);
}

}  // namespace
