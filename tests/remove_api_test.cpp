// The batch removal call after real scans: what each path's result says for
// every message the two delete functions have (and that they would say the
// same), the order results come in, the identity reported for what went,
// and requests refused as a whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yyjson.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json_doc.h"
#include "edclean.h"
#include "support/fixture.h"
#include "support/messages.h"

namespace {

using edtest::json_array;
using edtest::lexists;
using edtest::Paths;
using edtest::TempTree;
using namespace edtest::messages;

// One result of the response.
struct Result {
    std::string path;
    bool removed = false;
    std::string code, message;
    uint64_t dev = 0, ino = 0;
    std::vector<std::string> keys;  // in the order written
};

// A parsed response.
struct Response {
    long removed = -1;
    std::vector<Result> results;
};

std::string str_of(yyjson_val *v) { return v && yyjson_is_str(v) ? yyjson_get_str(v) : "<missing>"; }

Result result_of(yyjson_val *obj) {
    Result r;
    size_t i, n;
    yyjson_val *k, *v;
    yyjson_obj_foreach(obj, i, n, k, v) r.keys.push_back(yyjson_get_str(k));
    r.path = str_of(yyjson_obj_get(obj, "path"));
    r.removed = yyjson_is_true(yyjson_obj_get(obj, "removed"));
    if (r.removed) {
        r.dev = yyjson_get_uint(yyjson_obj_get(obj, "dev"));
        r.ino = yyjson_get_uint(yyjson_obj_get(obj, "ino"));
    } else {
        r.code = str_of(yyjson_obj_get(obj, "code"));
        r.message = str_of(yyjson_obj_get(obj, "message"));
    }
    return r;
}

Response parse_response(const std::string &text) {
    ed::JsonDoc doc(yyjson_read(text.data(), text.size(), 0));
    if (!doc) throw std::runtime_error("response is not JSON: " + text);
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    Response r;
    r.removed = static_cast<long>(yyjson_get_uint(yyjson_obj_get(root, "removed")));
    size_t i, n;
    yyjson_val *v;
    yyjson_arr_foreach(yyjson_obj_get(root, "results"), i, n, v) r.results.push_back(result_of(v));
    return r;
}

// edclean_remove over a stale message, which it must clear: the response
// text, or nullopt with the message in *error.
std::optional<std::string> remove_call(const char *request, std::string *error) {
    ed_set_error("%s", "stale");
    char *doc = edclean_remove(request);
    *error = edclean_last_error();
    if (!doc) return std::nullopt;
    std::string text = doc;
    edclean_free_string(doc);
    return text;
}

// edclean_remove of these lists, which must be accepted with an empty slot.
Response remove_lists(const Paths &files, const Paths &dirs) {
    std::string request = "{\"files\":" + json_array(files) + ",\"dirs\":" + json_array(dirs) + "}";
    std::string error;
    std::optional<std::string> text = remove_call(request.c_str(), &error);
    if (!text) throw std::runtime_error("request refused: " + error);
    EXPECT_EQ(error, "") << "an accepted request leaves the slot empty";
    return parse_response(*text);
}

void scan(const std::string &root) {
    char *doc = edclean_scan(json_array({root}).c_str(), nullptr);
    if (!doc) throw std::runtime_error("scan of " + root + " refused: " + edclean_last_error());
    edclean_free_string(doc);
}

// Sets the immutable flag on a directory for the scope (root), or takes
// its write permission away (anyone else): nothing in it can be renamed or
// unlinked then. ok() is false where neither can be done.
class Unwritable {
public:
    explicit Unwritable(const std::string &dir) : dir_(dir) {
        if (geteuid() != 0) {
            ok_ = chmod(dir.c_str(), 0555) == 0;
            return;
        }
        int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            int set = flags | FS_IMMUTABLE_FL;
            ok_ = ioctl(fd, FS_IOC_SETFLAGS, &set) == 0;
        }
        if (fd >= 0) close(fd);
    }
    ~Unwritable() {
        if (!ok_) return;
        if (geteuid() != 0) {
            chmod(dir_.c_str(), 0755);
            return;
        }
        int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) close(fd);
    }
    Unwritable(const Unwritable &) = delete;
    Unwritable &operator=(const Unwritable &) = delete;
    bool ok() const { return ok_; }

private:
    std::string dir_;
    bool ok_ = false;
};

// A scanned tree R, a tree O outside every root, and what a case holds
// while its path is removed (released before the trees go).
struct Env {
    TempTree in, out;
    std::optional<edtest::HomeGuard> home;
    std::optional<Unwritable> unwritable;
    int held_fd = -1;
    ~Env() {
        if (held_fd >= 0) close(held_fd);
    }
};

// ---- one path, every outcome -------------------------------------------

enum class Member { Files, Dirs };

struct Case {
    const char *name;
    Member member;
    std::function<std::string(Env &)> make;  // builds the tree, returns the path to list
    const char *code;                        // "" when the path is removed
    const char *message;
    bool skipped_by_delete_functions = false;  // they pass over "" without a word
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

std::string hold_open_for_writing(Env &e) {
    std::string z = e.in.file("z");
    e.held_fd = open(z.c_str(), O_WRONLY | O_CLOEXEC);
    return z;
}

std::string in_unwritable_dir(Env &e, bool dir) {
    std::string p = dir ? e.in.dir("ro/e") : e.in.file("ro/z");
    e.unwritable.emplace(e.in.path("ro"));
    return p;
}

// A table of cases, one to a row or two: the formatter would spread each over many lines.
// clang-format off
const Case kCases[] = {
    {"FileRemoved", Member::Files, [](Env &e) { return e.in.file("z"); }, "", ""},
    {"DirRemoved", Member::Dirs, [](Env &e) { return e.in.dir("e"); }, "", ""},
    {"FileDotDot", Member::Files, [](Env &e) { e.in.file("z"); return e.in.path("x/../z"); }, "path_contains_dotdot",
     kDotDot},
    {"DirDotDot", Member::Dirs, [](Env &e) { e.in.dir("e"); return e.in.path("e/../e"); }, "path_contains_dotdot",
     kDotDot},
    {"FileOutside", Member::Files, [](Env &e) { return e.out.file("z"); }, "outside_scanned_roots", kOutside},
    {"DirOutside", Member::Dirs, [](Env &e) { return e.out.dir("e"); }, "outside_scanned_roots", kOutside},
    {"FileMissing", Member::Files, [](Env &e) { return e.in.path("nx"); }, "path_not_found", kNotFound},
    {"DirMissing", Member::Dirs, [](Env &e) { return e.in.path("nx"); }, "path_not_found", kNotFound},
    {"FileEmptyString", Member::Files, [](Env &) { return std::string(); }, "path_not_found", kNotFound, true},
    {"DirEmptyString", Member::Dirs, [](Env &) { return std::string(); }, "path_not_found", kNotFound, true},
    {"FileLink", Member::Files, [](Env &e) { return e.in.link("l", e.in.file("t")); }, "symlink", kSymlink},
    {"DirLink", Member::Dirs, [](Env &e) { return e.in.link("l", e.in.dir("t")); }, "symlink", kSymlink},
    {"FileGivenAsDir", Member::Dirs, [](Env &e) { return e.in.file("f"); }, "not_a_directory", kNotDir},
    {"HomeDir", Member::Dirs,
     [](Env &e) {
         std::string h = e.in.dir("home");
         e.home.emplace(h);
         return h;
     },
     "system_root", kSystemRoot},
    {"DirWithFile", Member::Dirs, [](Env &e) { e.in.file("d/x", "data"); return e.in.path("d"); }, "no_longer_empty",
     kNotEmpty},
    {"TopOfChainOnly", Member::Dirs, [](Env &e) { e.in.dir("t/u"); return e.in.path("t"); }, "rmdir_failed",
     kRmdirFailed},
    {"DirGivenAsFile", Member::Files, [](Env &e) { return e.in.dir("d"); }, "not_a_regular_file", kNotRegular},
    {"FileWithContent", Member::Files, [](Env &e) { return e.in.file("big", "x"); }, "file_not_empty", kNotZero},
    {"FileOpenForWriting", Member::Files, hold_open_for_writing, "file_in_use", kInUse},
    {"FileInUnwritableDir", Member::Files, [](Env &e) { return in_unwritable_dir(e, false); }, "unlink_failed",
     kUnlinkFailed},
    {"DirInUnwritableDir", Member::Dirs, [](Env &e) { return in_unwritable_dir(e, true); }, "rmdir_failed",
     kRmdirFailed},
};
// clang-format on

class RemoveCase : public testing::TestWithParam<Case> {};

// Each path once through edclean_remove and once, on a fresh tree, through
// the delete function of its kind: the result carries the code and the
// message that function leaves, and what was reported removed is gone.
TEST_P(RemoveCase, ResultCarriesTheCodeAndTheMessageOfTheDeleteFunction) {
    const Case &c = GetParam();
    {
        Env e;
        scan(e.in.root());
        std::string path = c.make(e);
        if (e.unwritable && !e.unwritable->ok()) GTEST_SKIP() << "cannot make a directory unwritable here";
        struct stat before = {};
        bool existed = lstat(path.c_str(), &before) == 0;
        Response r = c.member == Member::Files ? remove_lists({path}, {}) : remove_lists({}, {path});
        ASSERT_EQ(r.results.size(), 1u);
        const Result &got = r.results[0];
        EXPECT_EQ(got.path, path);
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.message, c.message);
        EXPECT_EQ(r.removed, got.removed ? 1 : 0);
        if (c.code[0] == '\0') {
            EXPECT_TRUE(got.removed);
            EXPECT_EQ(got.keys, (std::vector<std::string>{"path", "removed", "dev", "ino"}));
            ASSERT_TRUE(existed);
            EXPECT_EQ(got.dev, static_cast<uint64_t>(before.st_dev));
            EXPECT_EQ(got.ino, static_cast<uint64_t>(before.st_ino));
            EXPECT_FALSE(lexists(path));
        } else {
            EXPECT_EQ(got.keys, (std::vector<std::string>{"path", "removed", "code", "message"}));
            if (existed) {
                EXPECT_TRUE(lexists(path)) << "refused, yet removed";
            }
        }
    }
    Env e;
    scan(e.in.root());
    std::string path = c.make(e);
    ed_clear_error();
    std::string request = json_array({path});
    int n = c.member == Member::Files ? edclean_delete_files(request.c_str()) : edclean_delete_dirs(request.c_str());
    EXPECT_EQ(n, c.code[0] == '\0' ? 1 : 0);
    EXPECT_EQ(std::string(edclean_last_error()), c.skipped_by_delete_functions ? kNone : c.message);
}

INSTANTIATE_TEST_SUITE_P(EveryMessage, RemoveCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// ---- order and identity ---------------------------------------------------

// Files come in the order given, then directories deepest first and equal
// depths in descending byte order, whatever order they were sent in; a
// directory whose only content is a listed file goes in the same call.
TEST(RemoveApi, FilesInTheGivenOrderThenDirectoriesDeepestFirst) {
    TempTree t;
    scan(t.root());
    Paths files = {t.file("c"), t.file("a"), t.file("x/y/only"), t.file("b", "data")};
    Paths dirs = {t.path("x"), t.dir("x/y/z"), t.dir("w"), t.path("x/y")};
    std::vector<struct stat> before;
    for (const std::string &p : files) {
        before.emplace_back();
        ASSERT_EQ(lstat(p.c_str(), &before.back()), 0);
    }
    Response r = remove_lists(files, dirs);
    const Paths want = {files[0],        files[1],      files[2],    files[3],
                        t.path("x/y/z"), t.path("x/y"), t.path("x"), t.path("w")};
    Paths got;
    for (const Result &res : r.results) got.push_back(res.path);
    EXPECT_EQ(got, want);
    EXPECT_EQ(r.removed, 7);
    for (size_t i = 0; i < r.results.size(); i++) {
        EXPECT_EQ(r.results[i].removed, r.results[i].path != files[3]) << r.results[i].path;
    }
    for (size_t i = 0; i < files.size(); i++) {
        if (!r.results[i].removed) continue;
        EXPECT_EQ(r.results[i].dev, static_cast<uint64_t>(before[i].st_dev)) << files[i];
        EXPECT_EQ(r.results[i].ino, static_cast<uint64_t>(before[i].st_ino)) << files[i];
    }
    EXPECT_EQ(r.results[3].code, "file_not_empty");
    EXPECT_TRUE(lexists(files[3]));
    EXPECT_FALSE(lexists(t.path("x")));
    EXPECT_FALSE(lexists(t.path("w")));
}

// A path sent twice is removed once and then not found; the count is that
// of the results that say removed.
TEST(RemoveApi, APathSentTwiceIsRemovedOnce) {
    TempTree t;
    scan(t.root());
    std::string z = t.file("z"), e = t.dir("e");
    Response r = remove_lists({z, z}, {e, e});
    ASSERT_EQ(r.results.size(), 4u);
    EXPECT_EQ(r.removed, 2);
    EXPECT_TRUE(r.results[0].removed);
    EXPECT_EQ(r.results[1].code, "path_not_found");
    EXPECT_TRUE(r.results[2].removed);
    EXPECT_EQ(r.results[3].code, "path_not_found");
}

// The directories follow the hidden-entry setting of the latest accepted
// scan, as edclean_delete_dirs does.
TEST(RemoveApi, DirectoriesFollowTheHiddenSettingOfTheLatestScan) {
    TempTree t;
    t.dir("d/.h");
    scan(t.root());  // hidden entries off: ".h" is content
    Response off = remove_lists({}, {t.path("d")});
    EXPECT_EQ(off.results.at(0).code, "no_longer_empty");
    char *doc = edclean_scan(json_array({t.root()}).c_str(), "{\"include_hidden\":true}");
    ASSERT_NE(doc, nullptr) << edclean_last_error();
    edclean_free_string(doc);
    Response on = remove_lists({}, {t.path("d/.h"), t.path("d")});
    EXPECT_EQ(on.removed, 2);
}

// ---- requests refused as a whole -----------------------------------------

TEST(RemoveApi, RequestsRefusedAsAWholeRemoveNothing) {
    TempTree t;
    scan(t.root());
    std::string z = t.file("z"), e = t.dir("e");
    const std::string qz = "[\"" + z + "\"]", qe = "[\"" + e + "\"]";
    struct Row {
        std::optional<std::string> text;
        const char *message;
    };
    const Row rows[] = {
        {std::nullopt, "NULL request_json"},
        {"", "invalid request_json"},
        {"{\"files\":" + qz, "invalid request_json"},
        {"{\"files\":" + qz + ",}", "invalid request_json"},
        {"{\"files\":" + qz + "} x", "invalid request_json"},
        {"[" + qz + "]", "request_json must be object"},
        {"\"" + z + "\"", "request_json must be object"},
        {"null", "request_json must be object"},
        {"{\"files\":\"" + z + "\"}", "files must be an array of strings"},
        {"{\"files\":[\"" + z + "\",3]}", "files must be an array of strings"},
        {"{\"files\":[\"" + z + "\",null]}", "files must be an array of strings"},
        {"{\"files\":[\"" + z + "\\u0000x\"]}", "files must be an array of strings"},
        {"{\"files\":{}}", "files must be an array of strings"},
        {"{\"files\":null}", "files must be an array of strings"},
        // Every member is read before anything is removed.
        {"{\"files\":" + qz + ",\"dirs\":[[]]}", "dirs must be an array of strings"},
        {"{\"files\":" + qz + ",\"dirs\":true}", "dirs must be an array of strings"},
        {"{\"dirs\":[\"" + e + "\\u0000\"]}", "dirs must be an array of strings"},
        {"{\"dirs\":" + qe + ",\"files\":[1]}", "files must be an array of strings"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text ? *row.text : "NULL");
        std::string error;
        std::optional<std::string> text = remove_call(row.text ? row.text->c_str() : nullptr, &error);
        EXPECT_FALSE(text.has_value()) << *text;
        EXPECT_EQ(error, row.message);
        EXPECT_TRUE(lexists(z));
        EXPECT_TRUE(lexists(e));
    }
}

// What the request does not name, or names a second time, never counts.
TEST(RemoveApi, EmptyRequestsAnswerWithNoResults) {
    TempTree t;
    scan(t.root());
    std::string z = t.file("z");
    const char *rows[] = {
        "{}",
        " { } ",
        "{\"files\":[]}",
        "{\"dirs\":[]}",
        "{\"files\":[],\"dirs\":[]}",
        "{\"other\":[\"x\"]}",
        "{\"Files\":[\"x\"]}",
    };
    for (const char *row : rows) {
        SCOPED_TRACE(row);
        std::string error;
        std::optional<std::string> text = remove_call(row, &error);
        ASSERT_TRUE(text.has_value()) << error;
        EXPECT_EQ(*text, "{\"removed\":0,\"results\":[]}");
        EXPECT_EQ(error, "");
    }
    // The first member of a name decides; a later one is ignored.
    std::string error;
    std::string request = "{\"files\":[],\"files\":[\"" + z + "\"],\"dirs\":3}";
    std::optional<std::string> text = remove_call(request.c_str(), &error);
    EXPECT_FALSE(text.has_value());
    EXPECT_EQ(error, "dirs must be an array of strings");
    request = "{\"files\":[\"" + z + "\"],\"files\":3}";
    text = remove_call(request.c_str(), &error);
    ASSERT_TRUE(text.has_value()) << error;
    EXPECT_EQ(parse_response(*text).removed, 1);
    EXPECT_FALSE(lexists(z));
}

// Before any scan every path is outside the roots, and the answer says so
// path by path.
TEST(RemoveApi, BeforeAnyScanEveryPathIsOutside) {
    TempTree t;
    std::string z = t.file("z"), e = t.dir("e");
    int status = edtest::in_child([&] {
        Response r = remove_lists({z}, {e});
        return r.removed == 0 && r.results.size() == 2 && r.results[0].code == "outside_scanned_roots" &&
               r.results[1].code == "outside_scanned_roots";
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(lexists(z));
    EXPECT_TRUE(lexists(e));
}

// ---- running out of descriptors -----------------------------------------

// Leaves only `free` descriptors of this process unused for the scope: the
// soft limit is lowered to 256 and every other number below it is taken.
class FewDescriptors {
public:
    explicit FewDescriptors(int free) {
        getrlimit(RLIMIT_NOFILE, &old_);
        rlimit low = old_;
        low.rlim_cur = std::min<rlim_t>(old_.rlim_cur, 256);
        setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
        for (; free > 0 && !held_.empty(); free--) {
            close(held_.back());
            held_.pop_back();
        }
    }
    ~FewDescriptors() {
        for (int fd : held_) close(fd);
        setrlimit(RLIMIT_NOFILE, &old_);
    }
    FewDescriptors(const FewDescriptors &) = delete;
    FewDescriptors &operator=(const FewDescriptors &) = delete;

private:
    rlimit old_{};
    std::vector<int> held_;
};

// "" when every result of the document says removed or, in its own code,
// that a descriptor was lacking; else the first other result.
std::string other_than_removed_or_lacking(const Response &r) {
    for (const Result &x : r.results) {
        if (!x.removed && (x.code != "too_many_open_files" || x.message != kTooManyOpenFiles)) {
            return x.path + ": " + x.code + " (" + x.message + ")";
        }
    }
    return "";
}

// However few descriptors are left, the batch call says that it lacked
// one (for the whole request when the mount tables could not be read), and
// never that a table was unreadable; the delete functions keep their words.
TEST(RemoveApi, RunningOutOfDescriptorsIsSaidAsSuch) {
    for (int free = 0; free <= 8; free++) {
        SCOPED_TRACE("descriptors left: " + std::to_string(free));
        TempTree t;
        scan(t.root());
        std::string z = t.file("z"), e = t.dir("e");
        std::string request = "{\"files\":" + json_array({z}) + ",\"dirs\":" + json_array({e}) + "}";
        std::optional<std::string> text;
        std::string error, dirs_error, files_error;
        int dirs = -2, files = -2;
        {
            FewDescriptors few(free);
            text = remove_call(request.c_str(), &error);
            if (!text) {
                dirs = edclean_delete_dirs(json_array({e}).c_str());
                dirs_error = edclean_last_error();
                files = edclean_delete_files(json_array({z}).c_str());
                files_error = edclean_last_error();
            }
        }
        if (free == 0) {
            EXPECT_FALSE(text.has_value()) << "the mount tables need a descriptor";
        }
        if (!text) {
            EXPECT_EQ(error, kTooManyOpenFiles);
            EXPECT_TRUE(lexists(z));
            EXPECT_TRUE(lexists(e));
            EXPECT_EQ(dirs, 0);
            EXPECT_EQ(dirs_error, kMountTableUnreadable);
            EXPECT_EQ(files, 0);
            EXPECT_EQ(files_error, kMountTableUnreadable);
            continue;
        }
        Response r = parse_response(*text);
        EXPECT_EQ(other_than_removed_or_lacking(r), "");
        if (free == 8) {
            EXPECT_EQ(r.removed, 2) << *text;
        }
    }
}

// Paths travel as JSON strings both ways: any valid UTF-8 and the
// characters JSON escapes come back as they were sent.
TEST(RemoveApi, PathsComeBackAsSent) {
    TempTree t;
    scan(t.root());
    Paths files = {t.file("quote\"back\\slash"), t.file("tab\tnew\nline"), t.file("\xc3\xa9t\xc3\xa9")};
    Response r = remove_lists(files, {});
    ASSERT_EQ(r.results.size(), files.size());
    for (size_t i = 0; i < files.size(); i++) {
        EXPECT_EQ(r.results[i].path, files[i]);
        EXPECT_TRUE(r.results[i].removed) << files[i] << ": " << r.results[i].message;
    }
}

}  // namespace
