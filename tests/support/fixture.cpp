#include "support/fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <yyjson.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

#include "common/json_doc.h"
#include "edclean.h"

namespace edtest {

namespace {

// Reads errno at the moment of throwing, so nothing that may change errno should run between the
// failed call and this one.
void must(bool ok, const std::string &what) {
    if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Creates each prefix in turn: "/a/b" gives "/a" at i = 2 and "/a/b" at i = 4. Starting at 1 keeps
// the leading slash from producing an empty name. EEXIST is accepted so that calls can share
// parents.
void mkdirs(const std::string &abs) {
    for (size_t i = 1; i <= abs.size(); i++) {
        if (i == abs.size() || abs[i] == '/') {
            std::string part = abs.substr(0, i);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) must(false, "mkdir " + part);
        }
    }
}

// Expects an absolute path: "/a/b" gives "/a", and "/a" gives an empty string, for which mkdirs
// does nothing.
std::string parent_of(const std::string &abs) { return abs.substr(0, abs.rfind('/')); }

// The names in the directory open on fd, "." and ".." left out.
std::vector<std::string> names_in(int fd) {
    std::vector<std::string> out;
    // closedir also closes the descriptor given to fdopendir, so the directory is opened again to
    // leave the caller's fd open. The new descriptor also has its own read position and starts at
    // the first entry.
    int own = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = own >= 0 ? fdopendir(own) : nullptr;
    // A directory that cannot be opened looks the same as an empty one; remove_below relies on
    // this when it is handed -1.
    if (!d) {
        if (own >= 0) close(own);
        return out;
    }
    while (struct dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.emplace_back(e->d_name);
    }
    closedir(d);
    return out;
}

// Removes everything below the directory open on fd (and closes it),
// whatever a test left behind: each directory is made searchable and
// writable before it is entered, and every step is relative to the one
// directory held, through ".." on the way back, so that neither the path
// limit (some trees go past 4096 bytes) nor the descriptor limit stops it.
void remove_below(int fd) {
    // One list of names still to remove for each level, the last for the directory fd is in. It
    // holds one list more than entered, the extra one being the root's.
    std::vector<std::vector<std::string>> pending{names_in(fd)};
    std::vector<std::string> entered;  // the directories below the root that fd is in
    while (fd >= 0 && !pending.empty()) {
        if (pending.back().empty()) {
            pending.pop_back();
            // The root's own list is done. Going up from here would leave the tree.
            if (entered.empty()) break;
            int up = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = up;
            // A directory can only be removed by name from its parent, so this happens after the
            // climb.
            if (fd >= 0) unlinkat(fd, entered.back().c_str(), AT_REMOVEDIR);
            entered.pop_back();
            continue;
        }
        const std::string name = pending.back().back();
        pending.back().pop_back();
        // Handles files, links and empty directories without entering them. unlinkat removes a
        // link itself, never its target. Whatever is left is normally a directory with entries.
        if (unlinkat(fd, name.c_str(), 0) == 0 || unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0) continue;
        fchmodat(fd, name.c_str(), 0700, 0);
        // The new directory is opened before the old one is closed, so a failure leaves fd where
        // it was and the loop goes on with the next name.
        int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;  // left behind: nothing more can be done with it
        close(fd);
        fd = sub;
        entered.push_back(name);
        pending.push_back(names_in(fd));
    }
    if (fd >= 0) close(fd);
}

}  // namespace

// mkdtemp writes the final name into tmpl, hence the array. The root is then made canonical,
// because /tmp may itself be a link and tests compare these paths with resolved ones.
TempTree::TempTree() {
    char tmpl[] = "/tmp/edclean-test-XXXXXX";
    must(mkdtemp(tmpl) != nullptr, "mkdtemp");
    char real[4096];
    must(realpath(tmpl, real) != nullptr, "realpath");
    root_ = real;
}

// A test may have taken away the root's permissions, so they are restored before it is opened.
// Nothing throws here, since an exception leaving a destructor would end the program.
TempTree::~TempTree() {
    chmod(root_.c_str(), 0700);
    remove_below(open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    rmdir(root_.c_str());
}

std::string TempTree::path(const std::string &rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

std::string TempTree::dir(const std::string &rel) {
    std::string p = path(rel);
    mkdirs(p);
    return p;
}

std::string TempTree::file(const std::string &rel, const std::string &content) {
    std::string p = path(rel);
    mkdirs(parent_of(p));
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    must(fd >= 0, "open " + p);
    // A short write counts as a failure too.
    must(write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()), "write " + p);
    close(fd);
    return p;
}

// The target is stored exactly as given, so it may be relative or missing. An existing entry at
// rel makes this throw.
std::string TempTree::link(const std::string &rel, const std::string &target) {
    std::string p = path(rel);
    mkdirs(parent_of(p));
    must(symlink(target.c_str(), p.c_str()) == 0, "symlink " + p);
    return p;
}

// The returned path can be longer than a system call accepts, so callers may have to walk it in
// pieces. With levels at 0 it is just the base directory.
std::string TempTree::chain(const std::string &rel, int levels, const std::string &name) {
    // Built with mkdirat one level at a time: the full path of a deep chain
    // does not fit a single system call.
    std::string base = dir(rel);
    int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
    must(fd >= 0, "open " + base);
    std::string p = base;
    for (int i = 0; i < levels; i++) {
        // Accepting EEXIST lets a second call reuse or lengthen an existing chain.
        must(mkdirat(fd, name.c_str(), 0755) == 0 || errno == EEXIST, "mkdirat");
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        must(next >= 0, "openat");
        close(fd);
        fd = next;
        p += "/" + name;
    }
    close(fd);
    return p;
}

// Returns a directory whose absolute path is exactly 4000 bytes, still short enough for mkdirs to
// pass whole to mkdir. With a 24-byte root and rel "a" the path starts at 26 bytes; nineteen
// pieces of 201 bytes bring it to 3845, and a slash with 154 'f's completes it. The loop's bound
// keeps that last name within 200 bytes.
std::string TempTree::near_path_limit(const std::string &rel) {
    const std::string name(200, 'n');
    std::string deep = rel;
    while (root_.size() + 1 + deep.size() + 1 + name.size() < 4000) deep += "/" + name;
    deep += "/" + std::string(4000 - root_.size() - 1 - deep.size() - 1, 'f');
    return dir(deep);
}

bool TempTree::exists(const std::string &rel) const { return lexists(path(rel)); }

Paths names_in(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};
    Paths out = names_in(fd);
    close(fd);
    return out;
}

// A directory reported as empty may hold only entries that are reported themselves; this returns
// the others. If "/t/a" is listed and contains "b" and "c" but only "/t/a/b" is listed, the result
// is "/t/a/c". Paths are matched as text, so a trailing slash in the input would spoil the match.
Paths left_inside_listed(const Paths &empty_dirs, const Paths &zero_files) {
    std::set<std::string> dirs(empty_dirs.begin(), empty_dirs.end()), files(zero_files.begin(), zero_files.end());
    Paths left;
    for (const std::string &d : empty_dirs) {
        for (const std::string &name : names_in(d)) {
            std::string p = d + "/" + name;
            if (!dirs.count(p) && !files.count(p)) left.push_back(p);
        }
    }
    return left;
}

// ftruncate sets the length without writing data, so large sizes are cheap where sparse files are
// supported. O_EXCL makes an existing path a failure instead of resizing it.
bool make_sized_file(const std::string &path, long size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = size == 0 || ftruncate(fd, size) == 0;
    close(fd);
    return ok;
}

// lstat does not follow links, so a dangling link counts as existing.
bool lexists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

Paths sorted(Paths paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

void register_roots(const Paths &roots) {
    std::vector<char *> arr;
    for (const std::string &r : roots) arr.push_back(const_cast<char *>(r.c_str()));
    ed_register_roots(arr.data(), static_cast<int>(arr.size()));
}

Paths items(const ed_strlist &list) {
    Paths out;
    // Building a std::string from NULL is undefined, so an empty slot gets a visible marker
    // instead.
    for (int i = 0; i < list.count; i++) out.emplace_back(list.items[i] ? list.items[i] : "(null)");
    return out;
}

Paths items(const ed::StrList &list) { return items(*list.get()); }

// The lists are copied whatever rc says, so a test can also see what a failed scan had collected.
// The copies are needed because both lists are freed on return.
TreeScan scan_tree(const std::string &root, int include_hidden, int include_zero_byte) {
    ed::StrList dirs, files;
    ed_scan_opts opts{include_hidden, include_zero_byte};
    TreeScan r;
    r.rc = ed_scan_tree(root.c_str(), &opts, dirs.get(), files.get(), &r.scanned);
    r.empty_dirs = items(dirs);
    r.zero_files = items(files);
    return r;
}

// The JSON writer escapes quotes and control characters, so such names are fine here. It refuses
// invalid UTF-8 and returns NULL, which becomes the exception.
std::string json_array(const Paths &paths) {
    ed::JsonMutDoc owner(yyjson_mut_doc_new(nullptr));
    yyjson_mut_doc *doc = owner.get();
    yyjson_mut_val *arr = yyjson_mut_arr(doc);
    yyjson_mut_doc_set_root(doc, arr);
    for (const std::string &p : paths) yyjson_mut_arr_add_strncpy(doc, arr, p.data(), p.size());
    char *text = yyjson_mut_write(doc, 0, nullptr);
    if (!text) throw std::runtime_error("json_array: not valid UTF-8");
    std::string out(text);
    free(text);
    return out;
}

std::optional<std::string> scan_json(const char *dirs_json, const char *options_json, std::string *error) {
    char *doc = edclean_scan(dirs_json, options_json);
    // Copied on success as well, so that scan_of can check that no message was left.
    if (error) *error = edclean_last_error();
    if (!doc) return std::nullopt;
    std::string out(doc);
    edclean_free_string(doc);
    return out;
}

// Folds a failure into the returned text, so a comparison with an expected document prints the
// error message when it fails.
std::string scan_of(const Paths &roots, const char *options) {
    std::string err;
    std::optional<std::string> doc = scan_json(json_array(roots).c_str(), options, &err);
    if (!doc) return "NULL: " + err;
    EXPECT_EQ(err, "") << "a successful scan leaves the slot empty";
    return *doc;
}

std::string scan_of(const Paths &roots, const std::string &options) { return scan_of(roots, options.c_str()); }

// Adds quotes but no escapes, so it suits only paths that JSON would write unchanged. The paths /a
// and /b give ["/a","/b"].
std::string array_text(const Paths &paths) {
    std::string out = "[";
    for (size_t i = 0; i < paths.size(); i++) out += (i ? ",\"" : "\"") + paths[i] + "\"";
    return out + "]";
}

// Expected scan output for comparison byte by byte: the key order is fixed and there is no white
// space.
std::string doc_of(const Paths &empty_dirs, const Paths &zero_files, int scanned_dirs) {
    return "{\"empty_dirs\":" + array_text(empty_dirs) + ",\"zero_files\":" + array_text(zero_files) +
           ",\"scanned_dirs\":" + std::to_string(scanned_dirs) + "}";
}

ScanDoc parse_doc(const std::string &text) {
    ScanDoc d;
    ed::JsonDoc doc(yyjson_read(text.data(), text.size(), 0));
    if (!doc) throw std::runtime_error("parse_doc: invalid JSON: " + text);
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    auto strings = [&](const char *key, Paths *out) {
        yyjson_val *arr = yyjson_obj_get(root, key);
        size_t i, n;
        yyjson_val *v;
        yyjson_arr_foreach(arr, i, n, v) out->emplace_back(yyjson_get_str(v), yyjson_get_len(v));
    };
    strings("empty_dirs", &d.empty_dirs);
    strings("zero_files", &d.zero_files);
    strings("deferred", &d.deferred);
    strings("undecided", &d.undecided);
    yyjson_val *n = yyjson_obj_get(root, "scanned_dirs");
    if (n) d.scanned_dirs = static_cast<long>(yyjson_get_sint(n));
    return d;
}

HomeGuard::HomeGuard(const std::optional<std::string> &value) {
    // Copied before the change, since setenv may invalidate the pointer from getenv. saved_ stays
    // empty when HOME was unset, which the destructor tells apart from an empty value.
    if (const char *h = getenv("HOME")) saved_ = h;
    if (value) {
        setenv("HOME", value->c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

HomeGuard::~HomeGuard() {
    if (saved_) {
        setenv("HOME", saved_->c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

// Only the bool comes back, as status 0 or 1, with an exception counting as 1; assertions that
// fail inside fn are not recorded in the parent. A fork failure gives -1. Flushing first keeps
// buffered output from being printed by both processes.
int in_child(const std::function<bool()> &fn) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        bool ok = false;
        try {
            ok = fn();
        } catch (...) {
            ok = false;
        }
        // Leaves without unwinding the copied stack, where the destructor of a TempTree would
        // delete the tree the parent still uses.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Death by a signal stays distinct from a plain failure: SIGSEGV, number 11, gives 139.
    return 128 + WTERMSIG(status);
}

int as_unprivileged(const std::function<bool()> &fn) {
    if (geteuid() != 0) return in_child(fn);
    return in_child([&] {
        // The group goes first, because after setuid the process may no longer change it. Status 3
        // separates a failed switch from fn returning false.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        return fn();
    });
}

CwdGuard::CwdGuard(const std::string &dir) {
    // Holding a descriptor instead of a path means the way back still works if the directory is
    // renamed meanwhile.
    saved_fd_ = open(".", O_RDONLY | O_DIRECTORY);
    must(saved_fd_ >= 0, "open .");
    must(chdir(dir.c_str()) == 0, "chdir " + dir);
}

CwdGuard::~CwdGuard() {
    // A test process that cannot return to its directory is beyond repair.
    if (fchdir(saved_fd_) != 0) std::abort();
    close(saved_fd_);
}

// Makes openat2 fail with ENOSYS, as on a kernel without it. The jump falls through to the error
// when the call number matches and skips one instruction to the allow otherwise. The filter lasts
// for the rest of the process and passes to its children.
bool disable_openat2() {
#if defined(SYS_openat2)
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog prog = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // Without no_new_privs an unprivileged process may not install a filter.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
#else
    return true;  // nothing to take away
#endif
}

// Only calls with RENAME_NOREPLACE fail, with EINVAL as on a file system lacking that flag. Other
// system calls jump three instructions ahead to the allow, and renameat2 without the flag skips
// just the error.
bool refuse_rename_noreplace() {
    // renameat2(olddirfd, oldpath, newdirfd, newpath, flags): the low word
    // of the fifth argument holds the flags.
    constexpr unsigned kFlagsLow = offsetof(struct seccomp_data, args) + 4 * sizeof(__u64);
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlagsLow),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_NOREPLACE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog prog = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

namespace {

// An environment is set up before the first test, so the filter covers the whole run.
class NoOpenat2 : public testing::Environment {
    void SetUp() override {
        if (!disable_openat2()) GTEST_SKIP() << "cannot take openat2 away here: " << std::strerror(errno);
    }
};

// The variable exists to run this lambda before main, in time for registration. Unset, empty or
// "0" leaves openat2 available, and other values take it away. GoogleTest owns the environment and
// deletes it.
const bool g_no_openat2_requested = [] {
    const char *v = std::getenv("EDCLEAN_TEST_NO_OPENAT2");
    if (v && v[0] && std::strcmp(v, "0") != 0) testing::AddGlobalTestEnvironment(new NoOpenat2);
    return true;
}();

}  // namespace

}  // namespace edtest
