// edclean restore from journals written by hand in the journal's format:
// records of earlier versions, files a killed run left under an aside name,
// ACLs and inode flags, the choice of a journal, a restore of some paths
// only, and the listing and pruning of journals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "age.h"
#include "cli/journal/journal_fixture.h"
#include "cli/process.h"
#include "journal/base64.h"
#include "support/fixture.h"

using clitest::must;
using clitest::restore;
using clitest::Result;
using clitest::run_piped;
using clitest::Shape;
using clitest::slurp;
using clitest::snapshot;
using clitest::Snapshot;
using edtest::TempTree;
using State = clitest::StateHome;

namespace {

std::string ids() { return ",\"uid\":" + std::to_string(geteuid()) + ",\"gid\":" + std::to_string(getegid()); }

std::string header(const std::vector<std::string> &roots, long long started_ns = 1) {
    std::string list;
    for (const std::string &r : roots) list += (list.empty() ? "\"" : ",\"") + r + "\"";
    return "{\"journal\":\"edclean\",\"version\":\"1.1.0\",\"started_ns\":" + std::to_string(started_ns) +
           ",\"roots\":[" + list + "]}\n";
}

// An entry's record; extra holds further members, each with its leading
// comma.
std::string entry(int n, const char *kind, const std::string &path, const char *mode, long long mtime_ns,
                  const std::string &extra = "") {
    return "{\"n\":" + std::to_string(n) + ",\"kind\":\"" + kind + "\",\"path\":\"" + path + "\",\"mode\":\"" + mode +
           "\"" + ids() + ",\"atime_ns\":" + std::to_string(mtime_ns) + ",\"mtime_ns\":" + std::to_string(mtime_ns) +
           extra + "}\n";
}

std::string outcome(int n, const char *what) {
    return "{\"n\":" + std::to_string(n) + ",\"outcome\":\"" + what + "\"}\n";
}

// An entry's record and the outcome of its removal.
std::string done(int n, const char *kind, const std::string &path, const char *fate = "removed") {
    return entry(n, kind, path, std::strcmp(kind, "dir") == 0 ? "0755" : "0644", 5) + outcome(n, fate);
}

// The "dev" and "ino" members of the entry at path as it is now.
std::string identity(const std::string &path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) ADD_FAILURE() << "lstat " << path << ": " << std::strerror(errno);
    return ",\"dev\":" + std::to_string(st.st_dev) + ",\"ino\":" + std::to_string(st.st_ino);
}

// Writes a journal as clean leaves it: 0600, in dir (made 0700 if missing).
std::string write_journal(const std::string &dir, const std::string &name, const std::string &text) {
    mkdir(dir.c_str(), 0700);
    std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    must(chmod(path.c_str(), 0600) == 0, "chmod " + path);
    return path;
}

Result restore_file(const std::string &journal, std::vector<std::string> paths = {}, const std::string &cwd = "") {
    std::vector<std::string> args = {"restore", journal};
    args.insert(args.end(), paths.begin(), paths.end());
    return run_piped({args, cwd, "", {}, {}});
}

ino_t inode_of(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

// The ages --prune takes, and those it refuses.
TEST(Restore, AnAgeIsANumberAndOneUnit) {
    struct Case {
        const char *text;
        std::optional<int64_t> seconds;
    } cases[] = {
        {"30m", 1800},
        {"12h", 43200},
        {"7d", 604800},
        {"2w", 1209600},
        {"45s", 45},
        {"0d", 0},
        {"007h", 25200},
        {"", std::nullopt},
        {"d", std::nullopt},
        {"7", std::nullopt},
        {"7dd", std::nullopt},
        {"7D", std::nullopt},
        {"-1d", std::nullopt},
        {"+1d", std::nullopt},
        {" 7d", std::nullopt},
        {"1.5h", std::nullopt},
        {"7 d", std::nullopt},
        {"7y", std::nullopt},
        {"99999999999999999999d", std::nullopt},
        {"7700w", std::nullopt},  // about 147 years
        {"7600w", 7600LL * 7 * 86400},
    };
    for (const Case &c : cases) EXPECT_EQ(cli::parse_age(c.text), c.seconds) << "'" << c.text << "'";
}

// A journal as the first version of the program wrote it (no inode numbers,
// ACLs or flags), kept as it came out of a clean of this tree:
//   keep/data.txt (data), a/b/c, mode/setgid (2750), mode/ro.txt (0440),
//   tagged (user.note) holding tagged/file (user.f, three bytes with 0x00
//   and 0xff), "with space", and busy.txt, held open for writing, so kept.
// Its paths lie under /tmp/edclean-old-journal/tree and its owner is root:
// both are moved to this test's tree and user.
TEST(Restore, AJournalOfTheFirstFormatStillRestores) {
    TempTree t, j;
    t.file("keep/data.txt", "data");
    std::string text = slurp(EDCLEAN_TEST_JOURNALS "/format-1.0.0.jsonl");
    ASSERT_NE(text.find("\"version\":\"1.0.0\""), std::string::npos) << "the kept journal is missing";
    text = replaced(text, "/tmp/edclean-old-journal/tree", t.root());
    text = replaced(text, "\"uid\":0,\"gid\":0", ids().substr(1));
    const std::string journal = write_journal(j.root(), "old.jsonl", text);

    Result r = restore_file(journal);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Restored 7 of 7 directories and 2 of 2 files"), std::string::npos) << r.out;
    Snapshot s = snapshot(t.root());
    struct Want {
        const char *path;
        unsigned mode;
        long long mtime_ns;
    } wants[] = {
        // A directory gets its times from before the first removal from it.
        {"a", S_IFDIR | 0755, 981022272123456798},
        {"a/b", S_IFDIR | 0755, 981713472123456797},
        {"a/b/c", S_IFDIR | 0755, 981627072123456796},
        {"mode", S_IFDIR | 0755, 981540672123456795},
        {"mode/setgid", S_IFDIR | 02750, 981454272123456794},
        {"mode/ro.txt", S_IFREG | 0440, 981367872123456793},
        {"tagged", S_IFDIR | 0755, 981281472123456792},
        {"tagged/file", S_IFREG | 0644, 981195072123456791},
        {"with space", S_IFDIR | 0755, 981108672123456790},
    };
    for (const Want &w : wants) {
        ASSERT_TRUE(s.count(w.path)) << w.path << " was not restored";
        EXPECT_EQ(s[w.path].mode, w.mode) << w.path;
        EXPECT_EQ(s[w.path].mtime_ns, w.mtime_ns) << w.path;
        EXPECT_EQ(s[w.path].uid, geteuid()) << w.path;
    }
    EXPECT_EQ(s["tagged"].xattrs, (std::map<std::string, std::string>{{"user.note", "kept in the record"}}));
    EXPECT_EQ(s["tagged/file"].xattrs, (std::map<std::string, std::string>{{"user.f", std::string("\0\xff\x10", 3)}}));
    EXPECT_FALSE(t.exists("busy.txt")) << "the clean kept it: a restore must not make it";
    EXPECT_EQ(s.size(), std::size(wants) + 3) << "., keep, keep/data.txt and the restored entries";
}

// A run killed between moving a file aside and unlinking it left the file
// whole under ".edclean-" and 16 hexadecimal digits: restore finds it in its
// parent by the recorded inode and renames it back, never over anything.
TEST(Restore, AFileLeftUnderAnAsideNameIsRenamedBack) {
    const std::string kAside = ".edclean-0123456789abcdef";
    struct Case {
        const char *what;
        const char *fate;     // the outcome written, or nullptr for none
        bool identified;      // the record holds the inode number
        bool aside_is_other;  // the aside file is another inode than the record's
        bool name_taken;      // something else took the name meanwhile
        bool renamed_back;    // the recorded file is back under its name
        int status;
        const char *err;  // part of standard error
    } cases[] = {
        {"no outcome", nullptr, true, false, false, true, 0, ""},
        {"kept, and moving it back failed", "kept", true, false, false, true, 0, ""},
        {"the name is taken", nullptr, true, false, true, false, 1, "something exists there now; it stays as "},
        {"another file under an aside name", nullptr, true, true, false, false, 0, ""},
        {"a record without an inode number", nullptr, false, false, false, false, 0, ""},
    };
    for (const Case &c : cases) {
        TempTree t, j;
        const std::string file = t.file("r/f.txt");
        std::string id = identity(file);
        const ino_t recorded = inode_of(file);
        std::ofstream(file) << "written after the run";  // so that the file is known by its content
        if (c.aside_is_other) {
            // Kept elsewhere, so that the other file cannot have its inode.
            must(rename(file.c_str(), t.path("moved.txt").c_str()) == 0, "rename");
            t.file("r/" + kAside, "another");
        } else {
            must(rename(file.c_str(), t.path("r/" + kAside).c_str()) == 0, "rename");
        }
        if (c.name_taken) t.file("r/f.txt", "taken");
        std::string text = header({t.path("r")}) + entry(1, "file", file, "0640", 5, c.identified ? id : "");
        if (c.fate) text += outcome(1, c.fate);
        Result r = restore_file(write_journal(j.root(), "j.jsonl", text));
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << "\n" << r.err;
        if (c.renamed_back) {
            EXPECT_EQ(inode_of(file), recorded) << c.what;
            EXPECT_EQ(slurp(file), "written after the run") << c.what;
            EXPECT_FALSE(t.exists("r/" + kAside)) << c.what;
            EXPECT_NE(r.out.find("Restored 0 of 0 directories and 1 of 1 file"), std::string::npos) << c.what << "\n"
                                                                                                    << r.out;
        } else {
            EXPECT_TRUE(t.exists("r/" + kAside)) << c.what << ": the aside file is gone";
            EXPECT_NE(slurp(t.path("r/" + kAside)), "") << c.what;
            // With no outcome the file may have been removed: a new empty
            // one is made where the name is free.
            EXPECT_EQ(slurp(file), c.name_taken ? "taken" : "") << c.what;
        }
        if (c.name_taken) {
            EXPECT_NE(r.err.find(kAside), std::string::npos) << r.err;
        }
    }
}

// A kept file with its inode recorded is looked for under an aside name,
// but never made, and where it cannot be reached nothing is said.
TEST(Restore, AKeptFileIsNeitherMadeNorMissed) {
    TempTree t, j;
    const std::string here = t.file("r/here.txt"), gone = t.file("r/gone/f.txt"), moved = t.file("r/moved.txt");
    std::string text = header({t.path("r")}) + entry(1, "file", here, "0644", 5, identity(here)) + outcome(1, "kept") +
                       entry(2, "file", gone, "0644", 5, identity(gone)) + outcome(2, "kept") +
                       entry(3, "file", moved, "0644", 5, identity(moved)) + outcome(3, "kept");
    must(rename(gone.c_str(), t.path("gone.txt").c_str()) == 0 && rmdir(t.path("r/gone").c_str()) == 0, "rmdir");
    must(rename(moved.c_str(), t.path("moved.txt").c_str()) == 0, "rename");
    Result r = restore_file(write_journal(j.root(), "j.jsonl", text));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(t.exists("r/gone") || t.exists("r/moved.txt"));
    EXPECT_NE(r.out.find("Restored 0 of 0 directories and 0 of 0 files"), std::string::npos) << r.out;
}

// An entry in hand when the run died, still at its name with its recorded
// inode, is no conflict even when its times changed since.
TEST(Restore, AnEntryStillThereByItsInodeIsNoConflict) {
    TempTree t, j;
    const std::string file = t.file("r/f.txt");
    must(chmod(file.c_str(), 0640) == 0, "chmod");
    std::string text = header({t.path("r")}) + entry(1, "file", file, "0640", 5, identity(file));
    Result r = restore_file(write_journal(j.root(), "j.jsonl", text));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("1 entry was already there"), std::string::npos) << r.out;
}

namespace {

// One entry of a POSIX ACL as the kernel keeps it in system.posix_acl_*.
struct AclEntry {
    uint16_t tag;
    uint16_t perm;
    uint32_t id;
};
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
constexpr uint32_t kNoId = 0xffffffff;

// The attribute's value: version 2, then the entries (sorted by tag, then
// id, as the kernel wants them), little-endian.
std::string acl_value(const std::vector<AclEntry> &entries) {
    std::string v;
    auto put = [&v](uint32_t x, int bytes) {
        for (int i = 0; i < bytes; i++) v += static_cast<char>((x >> (8 * i)) & 0xff);
    };
    put(2, 4);
    for (const AclEntry &e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return v;
}

// The raw value of the attribute, or nullopt when the entry has none.
std::optional<std::string> xattr_of(const std::string &path, const char *name) {
    char buf[1024];
    ssize_t n = lgetxattr(path.c_str(), name, buf, sizeof buf);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
}

std::optional<unsigned> flags_of(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    int flags = 0;
    bool ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (fd >= 0) close(fd);
    return ok ? std::optional<unsigned>(static_cast<unsigned>(flags)) : std::nullopt;
}

bool set_flags(const std::string &path, unsigned flags) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    int f = static_cast<int>(flags);
    bool ok = fd >= 0 && ioctl(fd, FS_IOC_SETFLAGS, &f) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

// What the journal holds of the entry at path, in the format clean writes:
// its stat fields, inode number, user.* attributes and ACLs, and its flags
// when non-zero.
std::string record_of(int n, const std::string &path) {
    struct stat st {};
    must(lstat(path.c_str(), &st) == 0, "lstat " + path);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
    std::string xattrs;
    for (const char *name : {"system.posix_acl_access", "system.posix_acl_default", "user.tag"}) {
        if (std::optional<std::string> v = xattr_of(path, name)) {
            xattrs += std::string(xattrs.empty() ? "" : ",") + "\"" + name + "\":\"" + cli::base64_encode(*v) + "\"";
        }
    }
    std::string rec =
        "{\"n\":" + std::to_string(n) + ",\"kind\":\"" + (S_ISDIR(st.st_mode) ? "dir" : "file") + "\",\"path\":\"" +
        path + "\",\"mode\":\"" + mode + "\"" + ids() + ",\"atime_ns\":" + std::to_string(clitest::ns(st.st_atim)) +
        ",\"mtime_ns\":" + std::to_string(clitest::ns(st.st_mtim)) + identity(path) + ",\"xattrs\":{" + xattrs + "}";
    std::optional<unsigned> flags = flags_of(path);
    if (flags && *flags) rec += ",\"flags\":" + std::to_string(*flags);
    return rec + "}\n";
}

// Clears the immutable and append-only flags of what the test made, so that
// its tree can be removed whatever happened.
struct Unfreeze {
    std::vector<std::string> paths;
    ~Unfreeze() {
        for (const std::string &p : paths) {
            std::optional<unsigned> f = flags_of(p);
            if (f) set_flags(p, *f & ~(FS_IMMUTABLE_FL | FS_APPEND_FL));
        }
    }
};

}  // namespace

// The ACLs and flags a journal holds come back; what a re-made entry took
// from its parent (the parent's default ACL, flags it passes on) and the
// record does not hold is removed; a record of the first format, which
// holds no ACLs, keeps what it inherited. A journal is written from the
// entries as they stood, then they are removed and restored.
TEST(Restore, AclsAndFlagsComeBackAsRecordedAndNothingInherited) {
    TempTree t, j;
    const std::string p = t.dir("p");
    const std::string inherit = acl_value(
        {{kUserObj, 7, kNoId}, {kUser, 7, 65534}, {kGroupObj, 5, kNoId}, {kMask, 7, kNoId}, {kOther, 0, kNoId}});
    if (lsetxattr(p.c_str(), "system.posix_acl_default", inherit.data(), inherit.size(), 0) != 0) {
        GTEST_SKIP() << "the file system of /tmp takes no POSIX ACLs: " << std::strerror(errno);
    }
    const std::string own = acl_value(
        {{kUserObj, 6, kNoId}, {kUser, 4, 65534}, {kGroupObj, 0, kNoId}, {kMask, 4, kNoId}, {kOther, 0, kNoId}});
    const std::string own_default = acl_value(
        {{kUserObj, 7, kNoId}, {kUser, 5, 65533}, {kGroupObj, 0, kNoId}, {kMask, 5, kNoId}, {kOther, 1, kNoId}});
    // Made in p, each takes p's default ACL; those with ACLs of their own get
    // them, those without have theirs removed.
    for (const char *d : {"acl_dir", "plain_dir"}) t.dir(std::string("p/") + d);
    for (const char *f : {"acl_file", "plain_file", "old_file", "flagged", "frozen"}) t.file(std::string("p/") + f);
    for (const char *e : {"p/acl_dir", "p/acl_file"}) {
        must(lsetxattr(t.path(e).c_str(), "system.posix_acl_access", own.data(), own.size(), 0) == 0, e);
    }
    must(lsetxattr(t.path("p/acl_dir").c_str(), "system.posix_acl_default", own_default.data(), own_default.size(),
                   0) == 0,
         "default ACL");
    for (const char *e : {"p/plain_dir", "p/plain_file"}) {
        must(lremovexattr(t.path(e).c_str(), "system.posix_acl_access") == 0, e);
    }
    must(lremovexattr(t.path("p/plain_dir").c_str(), "system.posix_acl_default") == 0, "plain_dir");
    must(chmod(t.path("p/plain_file").c_str(), 0604) == 0, "chmod");
    must(lsetxattr(t.path("p/acl_file").c_str(), "user.tag", "x", 1, 0) == 0 || errno == ENOTSUP, "user.tag");

    clitest::set_times(t.root(), snapshot(t.root()));

    // Flags: p gets no-dump, which it passes on to what is made in it later,
    // after its entries were made; one file is immutable (which refuses a
    // change of times: they are set before it).
    std::optional<unsigned> pflags = flags_of(p);
    bool with_flags = pflags && set_flags(p, *pflags | FS_NODUMP_FL);
    bool frozen = with_flags && geteuid() == 0;
    Unfreeze unfreeze{{t.path("p/frozen")}};
    if (with_flags) must(set_flags(t.path("p/flagged"), *flags_of(t.path("p/flagged")) | FS_NOATIME_FL), "chattr +A");
    if (frozen) must(set_flags(t.path("p/frozen"), *flags_of(t.path("p/frozen")) | FS_IMMUTABLE_FL), "chattr +i");

    struct Entry {
        const char *rel;
        bool old_format;  // recorded as the first version did: no inode, ACLs or flags
    } entries[] = {{"p/acl_file", false}, {"p/plain_file", false}, {"p/old_file", true},  {"p/flagged", false},
                   {"p/frozen", false},   {"p/acl_dir", false},    {"p/plain_dir", false}};
    std::map<std::string, std::optional<std::string>> access, defaults;
    std::map<std::string, std::optional<unsigned>> flags;
    Snapshot before = snapshot(t.root());
    std::string text = header({t.root()});
    int n = 0;
    for (const Entry &e : entries) {
        std::string path = t.path(e.rel);
        access[e.rel] = xattr_of(path, "system.posix_acl_access");
        defaults[e.rel] = xattr_of(path, "system.posix_acl_default");
        flags[e.rel] = flags_of(path);
        n++;
        text += (e.old_format ? entry(n, "file", path, "0644", 5) : record_of(n, path)) + outcome(n, "removed");
    }
    if (frozen) must(set_flags(t.path("p/frozen"), *flags_of(t.path("p/frozen")) & ~FS_IMMUTABLE_FL), "chattr -i");
    for (const Entry &e : entries) {
        std::string path = t.path(e.rel);
        must((std::string(e.rel).ends_with("_dir") ? rmdir(path.c_str()) : unlink(path.c_str())) == 0, e.rel);
    }

    Result r = restore_file(write_journal(j.root(), "j.jsonl", text));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    Snapshot after = snapshot(t.root());
    for (const Entry &e : entries) {
        std::string path = t.path(e.rel);
        if (e.old_format) {
            EXPECT_TRUE(xattr_of(path, "system.posix_acl_access").has_value())
                << e.rel << ": a record without ACLs cannot say that the inherited one was not there";
            continue;
        }
        EXPECT_EQ(after[e.rel], before[e.rel]) << e.rel;
        EXPECT_EQ(xattr_of(path, "system.posix_acl_access"), access[e.rel]) << e.rel;
        EXPECT_EQ(xattr_of(path, "system.posix_acl_default"), defaults[e.rel]) << e.rel;
        EXPECT_EQ(flags_of(path), flags[e.rel]) << e.rel;
    }
    if (!with_flags) GTEST_SKIP() << "the file system of /tmp has no inode flags; the ACLs passed";
    if (!frozen) GTEST_SKIP() << "the immutable flag needs root; the rest passed";
}

// restore without a journal takes the latest one that removed something (or
// may have, having an entry without an outcome): not one of a run that
// kept all it tried, nor one without entries.
TEST(Restore, WithoutAJournalTheLatestThatRemovedSomethingIsRestored) {
    State s;
    TempTree t;
    const std::string root = t.dir("r");
    std::string older = header({root}, 100) + done(1, "dir", root + "/old");
    std::string in_hand = header({root}, 200) + entry(1, "dir", root + "/in_hand", "0755", 5);
    std::string kept = header({root}, 300) + done(1, "dir", root + "/kept", "kept");
    std::string empty = header({root}, 400);
    struct Case {
        std::vector<std::pair<std::string, std::string>> journals;  // name, text
        const char *picked;                                         // the name restored, or nullptr: none
    } cases[] = {
        {{{"a.jsonl", older}, {"b.jsonl", kept}, {"c.jsonl", empty}}, "a.jsonl"},
        {{{"a.jsonl", older}, {"b.jsonl", in_hand}, {"c.jsonl", kept}}, "b.jsonl"},
        {{{"c.jsonl", empty}, {"b.jsonl", kept}}, nullptr},
    };
    for (const Case &c : cases) {
        for (const std::string &old : s.journals()) unlink(old.c_str());
        for (const auto &[name, text] : c.journals) write_journal(s.dir(), name, text);
        Result r = restore(s);
        if (c.picked) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find("from " + s.dir() + "/" + c.picked), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "edclean: no journal in " + s.dir() + " removed anything\n");
        }
        for (const char *d : {"old", "in_hand", "kept"}) rmdir(t.path(std::string("r/") + d).c_str());
    }
}

// restore JOURNAL PATH... makes those paths, what the run removed inside
// them, and the directories they need, and nothing else; a PATH may be
// relative or reach the tree through a link, and one that names nothing the
// run removed is an error.
TEST(Restore, NamedPathsComeBackWithTheDirectoriesTheyNeed) {
    TempTree t, j, elsewhere;
    const std::string r = t.dir("r");
    const std::string link = elsewhere.link("to-r", r);
    std::string text = header({r});
    int n = 0;
    for (const char *d : {"a/b/c", "a/d", "a/b", "e/f", "e", "a"}) text += done(++n, "dir", r + "/" + d);
    text += done(++n, "file", r + "/a/b/x.txt");
    text += done(++n, "file", r + "/g.txt", "kept");
    const std::string journal = write_journal(j.root(), "j.jsonl", text);
    struct Case {
        std::vector<std::string> paths;
        std::string cwd;
        int status;
        std::vector<std::string> made;  // below r, all of it
        std::string err;
    };
    const std::string nothing = ": the journal holds nothing removed there\n";
    const Case cases[] = {
        {{r + "/a/b/c"}, "", 0, {"a", "a/b", "a/b/c"}, ""},
        {{"a/b"}, r, 0, {"a", "a/b", "a/b/c", "a/b/x.txt"}, ""},
        {{"../r/./e/f"}, r, 0, {"e", "e/f"}, ""},
        {{link + "/e/", r + "/a/d"}, "", 0, {"a", "a/d", "e", "e/f"}, ""},
        {{r + "/a/b/nothing", r + "/e"},
         "",
         1,
         {"e", "e/f"},
         "edclean: cannot restore " + r + "/a/b/nothing" + nothing},
        {{r + "/g.txt"}, "", 1, {}, "edclean: cannot restore " + r + "/g.txt" + nothing},
    };
    for (const Case &c : cases) {
        Result res = restore_file(journal, c.paths, c.cwd);
        EXPECT_EQ(res.status, c.status) << c.paths[0] << "\n" << res.out << res.err;
        EXPECT_EQ(res.err, c.err) << c.paths[0];
        std::vector<std::string> made;
        for (const auto &[rel, shape] : snapshot(r)) {
            if (rel != ".") made.push_back(rel);
        }
        EXPECT_EQ(made, c.made) << c.paths[0];
        for (auto it = made.rbegin(); it != made.rend(); ++it) remove(t.path("r/" + *it).c_str());
    }
}

// An entry goes back only into the directory its record names: a parent
// that is missing, a symbolic link (even to a directory that would take
// it) or not a directory at all is reported, and nothing is made anywhere.
TEST(Restore, AParentThatIsNotTheRecordedDirectoryTakesNothing) {
    TempTree t, j, elsewhere;
    const std::string r = t.dir("r");
    const std::string target = elsewhere.dir("target");
    const std::string journal = write_journal(j.root(), "j.jsonl", header({r}) + done(1, "file", r + "/a/x"));
    const std::string through = ": its parent's path holds a symbolic link or something that is not a directory\n";
    struct Case {
        const char *what;
        void (*make)(TempTree &t, const std::string &target);
        std::string err;
    } cases[] = {
        {"missing", [](TempTree &, const std::string &) {}, ": its parent directory is missing\n"},
        {"a link to a directory", [](TempTree &t, const std::string &to) { t.link("r/a", to); }, through},
        {"a file", [](TempTree &t, const std::string &) { t.file("r/a"); }, through},
    };
    for (const Case &c : cases) {
        c.make(t, target);
        Result res = restore_file(journal);
        EXPECT_EQ(res.status, 1) << c.what << "\n" << res.out;
        EXPECT_EQ(res.err, "edclean: cannot restore " + r + "/a/x" + c.err) << c.what;
        EXPECT_FALSE(elsewhere.exists("target/x") || elsewhere.exists("x")) << c.what;
        unlink(t.path("r/a").c_str());
    }
}

// A directory gets the times it had before the run only when everything
// the run removed from it comes back; restoring part of it, it gets those
// of its own record.
TEST(Restore, ADirectoryRestoredInPartKeepsItsOwnTimes) {
    TempTree t, j;
    const std::string r = t.dir("r");
    const std::string before = ",\"parent_atime_ns\":7000,\"parent_mtime_ns\":9000";
    const std::string text = header({r}) + entry(1, "file", r + "/a/x", "0644", 5, before) + outcome(1, "removed") +
                             entry(2, "file", r + "/a/y", "0644", 5) + outcome(2, "removed") +
                             entry(3, "dir", r + "/a", "0755", 11000) + outcome(3, "removed");
    const std::string journal = write_journal(j.root(), "j.jsonl", text);
    struct Case {
        std::vector<std::string> paths;
        long long mtime_ns;  // of r/a
    } cases[] = {{{r + "/a/x"}, 11000}, {{r + "/a/x", r + "/a/y"}, 9000}, {{r + "/a"}, 9000}, {{}, 9000}};
    for (const Case &c : cases) {
        Result res = restore_file(journal, c.paths);
        EXPECT_EQ(res.status, 0) << res.err;
        EXPECT_EQ(snapshot(r)["a"].mtime_ns, c.mtime_ns) << c.paths.size() << " paths";
        for (const char *p : {"a/x", "a/y", "a"}) remove(t.path(std::string("r/") + p).c_str());
    }
}

// --list: one line per journal, oldest first: its name, its start, how many
// entries it removed and its first root with the number of others.
TEST(Restore, ListShowsOneShortLinePerJournal) {
    State s;
    const long long day = 86400LL * 1000000000;
    write_journal(s.dir(), "one.jsonl",
                  header({"/r/one", "/r/two", "/r/three"}, 2 * day) + done(1, "dir", "/r/one/x") +
                      done(2, "dir", "/r/two/y") + done(3, "file", "/r/two/z", "kept"));
    write_journal(s.dir(), "two.jsonl", header({"/r/solo"}, day) + entry(1, "file", "/r/solo/f", "0644", 5));
    write_journal(s.dir(), "three.jsonl", header({"/r/a", "/r/b"}, 3 * day));
    Result r = restore(s, {"--list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "two.jsonl    1970-01-02 00:00:00  0 removed, 1 in hand  /r/solo\n"
              "one.jsonl    1970-01-03 00:00:00  2 removed             /r/one and 2 others\n"
              "three.jsonl  1970-01-04 00:00:00  0 removed             /r/a and 1 other\n");
}

// --prune AGE deletes the journals of runs started more than AGE ago, and
// leaves alone what is not one of the user's journals.
TEST(Restore, PruneDeletesTheJournalsOlderThanTheAge) {
    State s;
    const long long now = static_cast<long long>(std::time(nullptr)) * 1000000000;
    const long long hour = 3600LL * 1000000000;
    write_journal(s.dir(), "ten-days.jsonl", header({"/r"}, now - 240 * hour));
    write_journal(s.dir(), "two-hours.jsonl", header({"/r"}, now - 2 * hour));
    write_journal(s.dir(), "fresh.jsonl", header({"/r"}, now));
    write_journal(s.dir(), "not-a-journal.jsonl", "hello\n");
    struct Case {
        const char *age;
        std::vector<std::string> left;  // sorted
        const char *out;
    } cases[] = {
        {"7d", {"fresh.jsonl", "not-a-journal.jsonl", "two-hours.jsonl"}, "Deleted 1 journal older than 7d; 2 left.\n"},
        {"3d",
         {"fresh.jsonl", "not-a-journal.jsonl", "two-hours.jsonl"},
         "Deleted 0 journals older than 3d; 2 left.\n"},
        {"90m", {"fresh.jsonl", "not-a-journal.jsonl"}, "Deleted 1 journal older than 90m; 1 left.\n"},
    };
    for (const Case &c : cases) {
        Result r = restore(s, {"--prune", c.age});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        std::vector<std::string> left;
        for (const std::string &p : s.journals()) left.push_back(p.substr(s.dir().size() + 1));
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left) << c.age;
    }
}
