/*
 * Records a directory tree as a sorted map from relative path to what lstat and the user.*
 * attributes tell, and reports each difference between two such maps as a test failure. Tests take
 * a snapshot, pass it to set_times, take a second one as the reference, then compare it with a
 * third after clean and restore. Symbolic links are recorded themselves and not followed below the
 * root.
 */
#include "cli/journal/journal_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace clitest {

// GoogleTest prints a Shape through this when EXPECT_EQ fails; attribute values show as sizes
// because they may hold arbitrary bytes.
std::ostream &operator<<(std::ostream &os, const Shape &s) {
    os << std::oct << s.mode << std::dec << " " << s.uid << ":" << s.gid << " size " << s.size << " a " << s.atime_ns
       << " m " << s.mtime_ns;
    for (const auto &[k, v] : s.xattrs) os << " " << k << "(" << v.size() << " bytes)";
    return os;
}

long long ns(const struct timespec &t) { return static_cast<long long>(t.tv_sec) * 1000000000 + t.tv_nsec; }

std::map<std::string, std::string> user_xattrs(const std::string &path) {
    std::map<std::string, std::string> out;
    char names[4096];
    ssize_t n = llistxattr(path.c_str(), names, sizeof names);
    // The names lie back to back, each ended by a zero byte; a failed listing returns -1, so the
    // loop never runs and the map stays empty.
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        std::string name = names + at;
        if (name.compare(0, 5, "user.") != 0) continue;
        char value[4096];
        ssize_t len = lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
        out[name] = std::string(value, len < 0 ? 0 : static_cast<size_t>(len));
    }
    return out;
}

namespace {

void walk(const std::string &root, const std::string &rel, Snapshot *out) {
    std::string abs = rel == "." ? root : root + "/" + rel;
    struct stat st {};
    if (lstat(abs.c_str(), &st) != 0) return;
    (*out)[rel] = {st.st_mode, st.st_uid, st.st_gid, st.st_size, ns(st.st_atim), ns(st.st_mtim), user_xattrs(abs)};
    if (!S_ISDIR(st.st_mode)) return;
    std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(abs.c_str()), closedir);
    std::vector<std::string> names;
    while (struct dirent *de = d ? readdir(d.get()) : nullptr) {
        if (std::strcmp(de->d_name, ".") != 0 && std::strcmp(de->d_name, "..") != 0) names.push_back(de->d_name);
    }
    // Closing before the recursion keeps one directory stream open at a time, however deep the
    // tree.
    d.reset();
    for (const std::string &n : names) walk(root, rel == "." ? n : rel + "/" + n, out);
}

}  // namespace

Snapshot snapshot(const std::string &root) {
    Snapshot s;
    walk(root, ".", &s);
    return s;
}

void expect_same(const Snapshot &before, const Snapshot &after) {
    for (const auto &[path, shape] : before) {
        auto it = after.find(path);
        if (it == after.end()) {
            ADD_FAILURE() << "missing after restore: " << path;
        } else {
            EXPECT_EQ(it->second, shape) << path;
        }
    }
    for (const auto &[path, shape] : after) EXPECT_TRUE(before.count(path)) << "new after restore: " << path;
}

// ASSERT_TRUE returns from this function only, so the caller goes on after a failure.
void must(bool ok, const std::string &what) { ASSERT_TRUE(ok) << what << ": " << std::strerror(errno); }

void set_times(const std::string &root, const Snapshot &entries) {
    long long base = static_cast<long long>(std::time(nullptr)) + 3600;
    long long k = 0;
    // A directory's path is a prefix of those below it and sorts before them, so reverse order
    // reaches children first.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it, ++k) {
        std::string abs = it->first == "." ? root : root + "/" + it->first;
        // Access time comes first, then modification time. For k = 2 the latter is 981345906 s and
        // 123456791 ns, so swapped entries show.
        struct timespec times[2] = {{static_cast<time_t>(base), 100000000 + k},
                                    {static_cast<time_t>(981173106 + 86400 * k), 123456789 + k}};
        must(utimensat(AT_FDCWD, abs.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0, "utimensat " + abs);
    }
}

std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Result restore(const StateHome &s, std::vector<std::string> extra) {
    std::vector<std::string> args = {"restore"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_piped({args, "", "", s.env(), {}});
}

}  // namespace clitest
