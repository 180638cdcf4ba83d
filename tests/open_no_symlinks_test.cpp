// Opening a directory by its absolute path without following a link on the
// way, as the deletions reach a listed entry's parent and the edclean program
// its journal's parents: what it opens, what it refuses and the errno each
// refusal leaves, which the program's messages are worded from. Run once as
// is and once with openat2 taken away, so both routes answer alike.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "common/open_no_symlinks.h"
#include "support/fixture.h"

namespace {

using edtest::TempTree;

struct OpenCase {
    std::string path;
    std::string same_as;      // the directory it must open; empty when refused
    std::vector<int> errnos;  // the errno a refusal may leave
};

std::ostream &operator<<(std::ostream &os, const OpenCase &c) { return os << "'" << c.path << "'"; }

bool same_dir(int fd, const std::string &path) {
    struct stat got, want;
    return fstat(fd, &got) == 0 && stat(path.c_str(), &want) == 0 && S_ISDIR(got.st_mode) &&
           got.st_dev == want.st_dev && got.st_ino == want.st_ino;
}

TEST(OpenNoSymlinks, OpensDirectoriesAndRefusesEveryLinkOnTheWay) {
    TempTree t;
    const std::string T = t.root();
    t.dir("a/b");
    t.file("a/f");
    t.link("to_a", "a");
    t.link("a/to_b", "b");
    t.link("a/dangling", "nowhere");
    const std::vector<OpenCase> cases = {
        {"/", "/", {}},
        {T + "/a/b", T + "/a/b", {}},
        {T + "//a///b/", T + "/a/b", {}},  // repeated and trailing slashes
        {T + "/a/./b", T + "/a/b", {}},
        {T + "/to_a/b", "", {ELOOP, ENOTDIR}},  // a link on the way
        {T + "/a/to_b", "", {ELOOP, ENOTDIR}},  // a link at the end
        {T + "/a/dangling", "", {ELOOP, ENOTDIR}},
        {T + "/a/f", "", {ENOTDIR}},
        {T + "/a/f/x", "", {ENOTDIR}},
        {T + "/a/missing", "", {ENOENT}},
        {T + "/a/" + std::string(256, 'n'), "", {ENAMETOOLONG}},  // a component past NAME_MAX
        {"/" + std::string(4095, 'n'), "", {ENAMETOOLONG}},       // 4096 bytes
        {"a/b", "", {EINVAL}},
        {"", "", {EINVAL}},
    };
    for (const OpenCase &c : cases) {
        errno = 0;
        ed::Fd fd = ed::open_dir_no_symlinks(c.path.c_str());
        const int err = errno;
        if (!c.same_as.empty()) {
            EXPECT_TRUE(fd.ok() && same_dir(fd.get(), c.same_as)) << c << ": " << std::strerror(err);
            continue;
        }
        EXPECT_FALSE(fd.ok()) << c;
        bool expected = false;
        for (int e : c.errnos) expected = expected || e == err;
        EXPECT_TRUE(expected) << c << ": " << std::strerror(err);
    }
}

// The handle reads nothing and needs no permission on the directory itself,
// only the search permission on the way; a directory that shuts everyone
// out is still opened.
TEST(OpenNoSymlinks, OpensADirectoryNoOneMayRead) {
    TempTree t;
    std::string shut = t.dir("shut");
    ASSERT_EQ(chmod(t.root().c_str(), 0755), 0);
    ASSERT_EQ(chmod(shut.c_str(), 0), 0);
    int status = edtest::as_unprivileged([&] {
        ed::Fd fd = ed::open_dir_no_symlinks(shut.c_str());
        return fd.ok() && same_dir(fd.get(), shut);
    });
    chmod(shut.c_str(), 0755);
    if (status == -1) GTEST_SKIP() << "no unprivileged user here";
    EXPECT_EQ(status, 0);
}

}  // namespace
