// What the program leaves alone because software needs it: a sample home
// with repositories, managed trees, mail, sync and backup layouts, cleaned
// in one go; system areas; DIRs inside DIRs; its own journal; rounds that
// end while others keep creating; homes whoever runs it.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "cli/process.h"
#include "cli/sample.h"
#include "support/fixture.h"

using clitest::Call;
using clitest::occurrences;
using clitest::Result;
using clitest::run_piped;
using clitest::unjournaled;
using edtest::Paths;
using edtest::TempTree;

namespace {

int sh(const std::string &cmd) { return std::system(cmd.c_str()); }

bool have_git() { return sh("git --version >/dev/null 2>&1") == 0; }

const char *const kGit = "git -c user.name=t -c user.email=t@example.org -c init.defaultBranch=main";

// Lines of --paths output, sorted.
Paths lines_of(const std::string &out) {
    Paths p;
    for (size_t b = 0, e; (e = out.find('\n', b)) != std::string::npos; b = e + 1) p.push_back(out.substr(b, e - b));
    return edtest::sorted(p);
}

struct KeptCase {
    const char *rel;     // below the home
    const char *reason;  // as --show-protected gives it; nullptr: not listed at all (the walk left it out)
};

// A developer's home: what must stay, with the reason that keeps it.
const KeptCase kKept[] = {
    {"proj/src/empty_module.py", "tracked by git"},
    {"proj/tests/conftest.py", "tracked by git"},
    {"proj/requirements-dev.txt", "tracked by git"},
    {"proj/node_modules/left-pad/index.js", nullptr},
    {"proj.git/refs/tags", "git repository"},
    {"proj.git/objects/info", "git repository"},
    {"venv/include", "Python virtual environment"},
    {"venv/lib/python3.11/site-packages/pkg/empty.py", nullptr},
    {".pyenv/versions/3.11.4/lib/python3.11/test/empty.py", "managed by pyenv"},
    {".pyenv/versions/3.11.4/share/empty", "managed by pyenv"},
    {".rustup/toolchains/stable/lib/rustlib/multirust-channel-manifest.lock", "managed by rustup"},
    {"Maildir/cur", "Maildir"},
    {"Maildir/new", "Maildir"},
    {"Maildir/tmp", "Maildir"},
    {"Maildir/.Sent/cur", "Maildir"},
    {"Maildir/.Sent/maildirfolder", "Maildir"},
    {"Sync/.stfolder", nullptr},
    {"docs/.nobackup", nullptr},
    {".ssh/sockets", nullptr},
    {"mnt/usb", "mount point named in /etc/fstab"},
    {".local/share/Trash/files", "Trash"},
    {".local/share/Trash/info", "Trash"},
    {".local/state", "holds edclean's journals"},
    {"types/index.pyi", nullptr},
    {".bash_history", nullptr},
};

// Clutter beside each of them, which must go: empty directories, and the
// zero-byte files below.
const char *const kClutter[] = {
    "proj/build/empty", "old/a/b", "clutter/empty/deeper", "Sync/stale", "mnt/old",
    ".local/share/junk", ".pyenv/plugins-junk", ".cache/empty", "Maildir-old/x", "proj/notes.tmp", "docs/zero.txt",
};
constexpr size_t kClutterDirs = 9;

// Plants the home; false when git could not build the repositories.
bool plant_home(TempTree &t, const std::string &fstab) {
    const std::string proj = t.path("home/proj");
    for (const char *f : {"src/empty_module.py", "tests/conftest.py", "requirements-dev.txt"}) t.file("home/proj/" + std::string(f));
    t.file("home/proj/README", "hello\n");
    t.file("home/proj/.gitignore", "node_modules/\n");
    t.file("home/proj/node_modules/left-pad/index.js");
    if (sh("cd '" + proj + "' && " + kGit + " init -q && " + kGit + " add -A && " + kGit + " commit -qm one && echo more >> README && " +
           kGit + " commit -qam two") != 0 ||
        sh(std::string(kGit) + " clone -q --bare '" + proj + "' '" + t.path("home/proj.git") + "'") != 0) {
        return false;
    }
    t.dir("home/proj.git/refs/tags");
    t.dir("home/proj.git/objects/info");
    t.file("home/venv/pyvenv.cfg", "home = /usr/bin\n");
    t.dir("home/venv/include");
    t.file("home/venv/lib/python3.11/site-packages/pkg/empty.py");
    t.file("home/.pyenv/versions/3.11.4/lib/python3.11/test/empty.py");
    t.dir("home/.pyenv/versions/3.11.4/share/empty");
    t.file("home/.rustup/toolchains/stable/lib/rustlib/multirust-channel-manifest.lock");
    for (const char *d : {"cur", "new", "tmp", ".Sent/cur", ".Sent/new", ".Sent/tmp"}) t.dir("home/Maildir/" + std::string(d));
    t.file("home/Maildir/.Sent/maildirfolder");
    t.dir("home/Sync/.stfolder");
    t.file("home/docs/.nobackup");
    t.file("home/docs/report.txt", "data");
    t.dir("home/.ssh/sockets");
    t.dir("home/mnt/usb");
    t.dir("home/.local/share/Trash/files");
    t.dir("home/.local/share/Trash/info");
    t.dir("home/.local/state");
    t.file("home/types/index.pyi");
    t.file("home/types/index.d.ts");
    t.file("home/.bash_history");
    for (size_t i = 0; i < std::size(kClutter); i++) {
        i < kClutterDirs ? t.dir("home/" + std::string(kClutter[i])) : t.file("home/" + std::string(kClutter[i]));
    }
    std::ofstream(fstab) << "LABEL=usb " << t.path("home/mnt/usb") << " ext4 noauto 0 0\n";
    return true;
}

std::vector<std::pair<std::string, std::string>> home_env(const TempTree &t, const std::string &fstab) {
    return {{"HOME", t.path("home")}, {"EDCLEAN_TEST_FSTAB", fstab}, {"NO_COLOR", "1"}};
}

}  // namespace

// One clean --yes --hidden of a developer's home keeps every protected
// entry whole (both repositories still work) and removes all the clutter.
TEST(CliProtect, ASampleHomeKeepsWhatSoftwareNeedsAndLosesItsClutter) {
    if (!have_git()) GTEST_SKIP() << "git is not installed";
    TempTree t;
    const std::string fstab = t.path("fstab");
    ASSERT_TRUE(plant_home(t, fstab)) << "git could not build the repositories";
    const std::string home = t.path("home");
    Call scan{{"scan", "--hidden", "--paths", "--show-protected", home}, "", "", home_env(t, fstab), {"XDG_STATE_HOME"}};
    Result listed = run_piped(scan);
    ASSERT_EQ(listed.status, 0) << listed.err;
    const Paths offered = lines_of(listed.out);
    auto is_offered = [&offered](const std::string &p) {
        return std::binary_search(offered.begin(), offered.end(), p);
    };
    for (const KeptCase &k : kKept) {
        const std::string path = home + "/" + k.rel;
        EXPECT_FALSE(is_offered(path)) << k.rel << " offered:\n" << listed.out;
        if (k.reason) {
            EXPECT_NE(listed.err.find("  " + path + "  (" + k.reason + ")\n"), std::string::npos)
                << k.rel << " without its reason:\n" << listed.err;
        }
    }
    for (const char *c : kClutter) EXPECT_TRUE(is_offered(home + "/" + c)) << c << " not offered:\n" << listed.out;
    EXPECT_NE(listed.err.find(" entries left alone: "), std::string::npos) << listed.err;

    Call clean{{"clean", "--yes", "--hidden", home}, "", "", home_env(t, fstab), {"XDG_STATE_HOME"}};
    Result r = run_piped(clean);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("kept "), std::string::npos) << r.err;
    for (const KeptCase &k : kKept) EXPECT_TRUE(t.exists("home/" + std::string(k.rel))) << k.rel << " was removed";
    for (const char *c : kClutter) EXPECT_FALSE(t.exists("home/" + std::string(c))) << c << " is still there";
    const std::string proj = t.path("home/proj");
    EXPECT_EQ(sh("test -z \"$(git -C '" + proj + "' status --porcelain)\""), 0) << "git status shows changes";
    EXPECT_EQ(sh("git -C '" + proj + "' log --oneline >/dev/null"), 0);
    EXPECT_EQ(sh("git --git-dir='" + t.path("home/proj.git") + "' log --oneline >/dev/null"), 0);
    EXPECT_EQ(sh("git --git-dir='" + t.path("home/proj.git") + "' fsck >/dev/null 2>&1"), 0);
}
