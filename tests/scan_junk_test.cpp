// The "junk" option and the removal request's "junk_files": which files
// desktop systems leave behind are junk (by name and by content), which
// directories holding only junk are listed, the digests the document gives
// (next to sha256sum's and the NIST examples), and how each listed junk file
// is checked again when it is removed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yyjson.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/json_doc.h"
#include "edclean.h"
#include "support/fixture.h"
#include "support/removal.h"

namespace {

using edtest::lexists;
using edtest::Paths;
using edtest::quoted;
using edtest::remove_codes;
using edtest::TempTree;

struct JunkFile {
    unsigned long long size = 0;
    std::string sha256;
    bool operator==(const JunkFile &o) const { return size == o.size && sha256 == o.sha256; }
};
std::ostream &operator<<(std::ostream &os, const JunkFile &j) { return os << j.size << " " << j.sha256; }

struct JunkDoc {
    Paths empty_dirs, zero_files;
    std::map<std::string, JunkFile> junk;
    Paths order;  // the paths of "junk_files", as listed
};

JunkDoc parse_junk(const std::string &text) {
    edtest::ObjectListing listing = edtest::parse_listing(text, "junk_files");
    JunkDoc d{listing.empty_dirs, listing.zero_files, {}, {}};
    for (auto &file : listing.objects) {
        d.junk[file["path"]] = {std::stoull(file["size"]), file["sha256"]};
        d.order.push_back(file["path"]);
    }
    return d;
}

std::string junk_member(const std::vector<std::pair<std::string, JunkFile>> &files) {
    std::string out = "[";
    for (const auto &[path, j] : files) {
        if (out.size() > 1) out += ",";
        out +=
            "{\"path\":" + quoted(path) + ",\"size\":" + std::to_string(j.size) + ",\"sha256\":\"" + j.sha256 + "\"}";
    }
    return out + "]";
}

// What sha256sum(1) says of the file at path.
std::string sha256sum(const std::string &path) {
    std::string cmd = "sha256sum " + quoted(path);
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return "<no sha256sum>";
    char buf[65] = {};
    size_t got = fread(buf, 1, 64, p);
    pclose(p);
    return std::string(buf, got);
}

// Contents of each kind, and look-alikes that are none.
const std::string kDsStore = std::string("\0\0\0\1Bud1\0\0\x10\0", 12) + std::string(500, '\0');
const std::string kThumbs = std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8) + std::string(504, '\0');
const std::string kDesktopIni = "[.ShellClassInfo]\r\nIconResource=C:\\x.ico,0\r\n";
const std::string kDesktopIniUtf16 = std::string("\xff\xfe[\0.\0S\0]\0\r\0\n\0", 14);
const std::string kAppleDouble = std::string("\0\x05\x16\x07\0\x02\0\0Mac OS X        ", 24) + std::string(60, '\0');
const std::string kDotDirectory = "[Dolphin]\nTimestamp=2024,1,1\n# a comment\n\n[Desktop Entry]\nIcon=folder\n";

struct JunkCase {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files;  // path, content
    Paths dirs;
    std::string options;
    Paths want_junk;  // relative to the root
    Paths want_dirs;
};

// Every tree lies under a root holding a data file, "keep", so the root
// itself is never listed.
const JunkCase kCases[] = {
    {"junk of every kind only",
     {{"a/.DS_Store", kDsStore},
      {"a/Thumbs.db", kThumbs},
      {"a/desktop.ini", kDesktopIni},
      {"a/._photo.jpg", kAppleDouble},
      {"a/.directory", kDotDirectory},
      {"b/desktop.ini", kDesktopIniUtf16}},
     {},
     "",
     {"a/.DS_Store", "a/Thumbs.db", "a/desktop.ini", "a/._photo.jpg", "a/.directory", "b/desktop.ini"},
     {"a", "b"}},
    {"junk with a data file keeps it all", {{"a/.DS_Store", kDsStore}, {"a/photo.jpg", "x"}}, {}, "", {}, {}},
    {"junk with a hidden file, hidden entries off", {{"a/.DS_Store", kDsStore}, {"a/.h", "x"}}, {}, "", {}, {}},
    {"junk nested in chains",
     {{"a/b/.DS_Store", kDsStore}, {"a/Thumbs.db", kThumbs}},
     {"a/c/"},
     "",
     {"a/b/.DS_Store", "a/Thumbs.db"},
     {"a/b", "a/c", "a"}},
    {"a junk name that is a directory, hidden entries off", {}, {"a/.DS_Store/"}, "", {}, {}},
    {"a junk name that is a directory, hidden entries on",
     {},
     {"a/.DS_Store/"},
     ",\"include_hidden\":true",
     {},
     {"a/.DS_Store", "a"}},
    {"a junk name whose content is not junk",
     {{"a/.DS_Store", "hello"},
      {"b/Thumbs.db", "text"},
      {"c/._x", kDsStore},
      {"d/desktop.ini", std::string("a\0b", 3)},
      {"e/.directory", "no groups=here\n"}},
     {},
     "",
     {},
     {}},
    {"a junk file past the size bound", {{"a/Thumbs.db", kThumbs + std::string(1024 * 1024, '\0')}}, {}, "", {}, {}},
    {"an excluded junk name", {{"a/.DS_Store", kDsStore}}, {}, ",\"exclude\":[\".DS_Store\"]", {}, {}},
    {"junk beside a zero-byte file, with cascade",
     {{"a/.DS_Store", kDsStore}, {"a/z", ""}},
     {},
     ",\"cascade\":true",
     {"a/.DS_Store"},
     {"a"}},
};

class Junk : public ::testing::TestWithParam<JunkCase> {};

// Removes what the document lists, in its order: junk files, zero-byte
// files, directories. true when every entry went.
bool remove_listed(const JunkDoc &d) {
    std::vector<std::pair<std::string, JunkFile>> junk;
    for (const std::string &p : d.order) junk.emplace_back(p, d.junk.at(p));
    return edtest::removes_all("{\"junk_files\":" + junk_member(junk) +
                               ",\"files\":" + edtest::json_array(d.zero_files) +
                               ",\"dirs\":" + edtest::json_array(d.empty_dirs) + "}");
}

TEST_P(Junk, DirectoriesOfJunkOnlyAreListedWithTheirJunkAndGoInDocumentOrder) {
    const JunkCase &c = GetParam();
    TempTree t;
    t.file("keep", "data");
    for (const auto &[rel, content] : c.files) t.file(rel, content);
    for (const std::string &rel : c.dirs) t.dir(rel);
    std::string options = "{\"junk\":true" + c.options + "}";
    JunkDoc d = parse_junk(edtest::scan_of({t.root()}, options));
    std::map<std::string, JunkFile> want;
    for (const std::string &rel : c.want_junk) {
        std::string p = t.path(rel);
        struct stat st;
        ASSERT_EQ(lstat(p.c_str(), &st), 0) << p;
        want[p] = {static_cast<unsigned long long>(st.st_size), sha256sum(p)};
    }
    EXPECT_EQ(d.junk, want);
    Paths want_dirs;
    for (const std::string &rel : c.want_dirs) want_dirs.push_back(t.path(rel));
    EXPECT_EQ(edtest::sorted(d.empty_dirs), edtest::sorted(want_dirs));

    ASSERT_TRUE(remove_listed(d));
    JunkDoc again = parse_junk(edtest::scan_of({t.root()}, options));
    EXPECT_TRUE(again.junk.empty() && again.empty_dirs.empty() && again.zero_files.empty())
        << "left after the removal: " << again.order.size() << " junk files, " << again.empty_dirs.size() << " dirs";
    EXPECT_TRUE(lexists(t.path("keep")));
}

INSTANTIATE_TEST_SUITE_P(Trees, Junk, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return "Case" + std::to_string(info.index); });

TEST(JunkDigests, AreTheNistExamples) {
    const std::pair<std::string, const char *> kVectors[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // 55 and 56 bytes: the padding takes one block, then two.
        {std::string(55, 'x'), nullptr},
        {std::string(56, 'x'), nullptr},
        {std::string(64, 'x'), nullptr},
    };
    for (const auto &[content, digest] : kVectors) {
        TempTree t;
        t.file("keep", "data");
        std::string p = t.file("a/desktop.ini", content);
        JunkDoc d = parse_junk(edtest::scan_of({t.root()}, "{\"junk\":true}"));
        ASSERT_EQ(d.junk.count(p), 1u) << content.size() << " bytes";
        EXPECT_EQ(d.junk[p].sha256, digest ? digest : sha256sum(p)) << content.size() << " bytes";
    }
}

TEST(JunkOff, LeavesTheDocumentAsWithoutTheOption) {
    TempTree t;
    t.file("a/Thumbs.db", kThumbs);
    t.file("b/z");
    std::string plain = edtest::scan_of({t.root()});
    EXPECT_EQ(plain, edtest::scan_of({t.root()}, "{\"junk\":false}"));
    EXPECT_EQ(plain, edtest::doc_of({}, {t.path("b/z")}, 3));
}

// What the removal finds when a junk file changed after the scan, and what
// it says of junk files a request names wrongly.
TEST(JunkRemoval, KeepsAJunkFileThatIsNoLongerWhatWasListed) {
    struct ChangeCase {
        const char *what;
        std::function<void(const std::string &path)> change;
        std::function<void(JunkFile &)> expect;  // what the request says instead of the listing
        std::string code;
    };
    auto rewrite = [](const std::string &content) {
        return [content](const std::string &p) {
            FILE *f = fopen(p.c_str(), "w");
            fwrite(content.data(), 1, content.size(), f);
            fclose(f);
        };
    };
    auto none = [](JunkFile &) {};
    std::string changed = kThumbs;
    changed[100] = 'x';
    const ChangeCase cases[] = {
        {"changed, its size the same", rewrite(changed), none, "junk_changed"},
        {"grown past the bound", rewrite(kThumbs + std::string(1024 * 1024, 'y')), none, "junk_changed"},
        {"truncated", rewrite(kThumbs.substr(0, 100)), none, "junk_changed"},
        {"expected with another digest", [](const std::string &) {},
         [](JunkFile &j) { j.sha256[0] = j.sha256[0] == '0' ? '1' : '0'; }, "junk_changed"},
        {"expected larger than junk can be", [](const std::string &) {}, [](JunkFile &j) { j.size = 2 << 20; },
         "junk_over_bound"},
        {"replaced by a directory",
         [](const std::string &p) {
             unlink(p.c_str());
             mkdir(p.c_str(), 0755);
         },
         none, "not_a_regular_file"},
    };
    for (const ChangeCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempTree t;
        t.file("keep", "data");
        std::string p = t.file("a/Thumbs.db", kThumbs);
        JunkDoc d = parse_junk(edtest::scan_of({t.root()}, "{\"junk\":true}"));
        ASSERT_EQ(d.junk.count(p), 1u);
        c.change(p);
        JunkFile expected = d.junk[p];
        c.expect(expected);
        EXPECT_EQ(remove_codes("{\"junk_files\":" + junk_member({{p, expected}}) + "}"),
                  std::vector<std::string>{c.code});
        EXPECT_TRUE(lexists(p));
        EXPECT_EQ(edtest::names_in(t.path("a")), Paths{"Thumbs.db"}) << "an aside name was left behind";
    }
}

TEST(JunkRemoval, RefusesWhatIsNoJunkWhatIsInUseAndWhatPassesTheCallsBound) {
    TempTree t;
    t.file("keep", "data");
    std::string data = t.file("b/notes.txt", kDesktopIni);
    std::string ini = t.file("a/desktop.ini", kDesktopIni);
    JunkDoc d = parse_junk(edtest::scan_of({t.root()}, "{\"junk\":true}"));
    ASSERT_EQ(d.junk.count(ini), 1u);
    // The same content under a name that is no junk name.
    EXPECT_EQ(remove_codes("{\"junk_files\":" + junk_member({{data, d.junk[ini]}}) + "}"),
              std::vector<std::string>{"not_junk"});
    int held = open(ini.c_str(), O_RDONLY);
    EXPECT_EQ(remove_codes("{\"junk_files\":" + junk_member({{ini, d.junk[ini]}}) + "}"),
              std::vector<std::string>{"file_in_use"});
    close(held);
    EXPECT_TRUE(lexists(ini) && lexists(data));

    // 65 junk files of 1 MiB each: the call removes 64 MiB at most.
    std::vector<std::pair<std::string, JunkFile>> many;
    std::string big = kThumbs + std::string(1024 * 1024 - kThumbs.size(), '\0');
    for (int i = 0; i < 65; i++) {
        std::string p = t.file("m/" + std::to_string(i) + "/Thumbs.db", big);
        many.emplace_back(p, JunkFile{big.size(), ""});
    }
    JunkDoc m = parse_junk(edtest::scan_of({t.root()}, "{\"junk\":true}"));
    for (auto &[p, j] : many) j = m.junk[p];
    std::vector<std::string> codes = remove_codes("{\"junk_files\":" + junk_member(many) + "}");
    ASSERT_EQ(codes.size(), 65u);
    EXPECT_EQ(std::vector<std::string>(codes.begin(), codes.begin() + 64), std::vector<std::string>(64, ""));
    EXPECT_EQ(codes[64], "junk_over_bound");
    EXPECT_TRUE(lexists(many[64].first));
}

TEST(JunkRemoval, RefusesARequestWhoseJunkIsNotPathSizeAndDigest) {
    const std::string digest(64, 'a');
    for (const std::string &junk :
         std::vector<std::string>{"{}", "[1]", "[{\"path\":\"/x\",\"size\":1}]",
                                  "[{\"path\":\"/x\",\"size\":-1,\"sha256\":\"" + digest + "\"}]",
                                  "[{\"path\":\"/x\",\"size\":1,\"sha256\":\"" + digest.substr(1) + "\"}]",
                                  "[{\"path\":\"/x\",\"size\":1,\"sha256\":\"" + digest.substr(1) + "g\"}]",
                                  "[{\"size\":1,\"sha256\":\"" + digest + "\"}]"}) {
        EXPECT_EQ(remove_codes("{\"junk_files\":" + junk + "}"),
                  std::vector<std::string>{"NULL: junk_files must be an array of path, size and sha256 objects"})
            << junk;
    }
}

}  // namespace
