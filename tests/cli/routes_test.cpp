// Every way to the answer gives the same answer: the listing, --paths, -0,
// --json, clean --dry-run, clean --yes and the Python package's scan and
// remove offer (or remove) one set on a quiet tree, none of them an entry
// the protections keep, all of them every piece of real clutter beside.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>

#include "cli/process.h"
#include "support/fixture.h"
#include "support/mount_ns.h"

using clitest::Call;
using clitest::Result;
using clitest::run_piped;
using edtest::Paths;
using edtest::TempTree;

namespace {

int sh(const std::string &cmd) { return std::system(cmd.c_str()); }

const char *const kGit = "git -c user.name=t -c user.email=t@example.org -c init.defaultBranch=main";

// Every kind of entry the protections keep, below the tree's top; each is
// clutter by the core's rule alone (an empty directory or a zero-byte file).
const char *const kProtectedDirs[] = {
    "proj/src",                       // holds a tracked file
    "proj.git/refs/tags",             // a bare repository
    "proj.git/objects/info",          //
    "venv/include",                   // a Python virtual environment
    "conda/pkgs/cache",               // a conda environment
    "Maildir/cur",                    // a Maildir
    "Maildir/new",                    //
    "Maildir/tmp",                    //
    "Maildir/.Sent/cur",              // a Maildir folder
    ".local/share/Trash/files",       // a Trash
    ".local/share/Trash/info",        //
    ".rustup/tmp",                    // managed trees
    ".cargo/registry/cache/x",        //
    ".local/share/flatpak/repo/tmp",  //
    "node_modules/left-pad",          // a name that matters
    "mnt/usb",                        // a mount point /etc/fstab names
    "chroot/tmp",                     // a system's root file system
    "chroot/proc",                    //
    "chroot/home/u",                  //
    "chroot/usr/share/empty",         //
    "me/Desktop",                     // directly in a home
    "state/edclean",                  // the journals' place
};
const char *const kProtectedFiles[] = {
    "proj/src/empty_module.py",     // tracked by git
    "proj/requirements-dev.txt",    //
    "pkg/__init__.py",              // names that matter
    "pkg/py.typed",                 //
    "keep/.gitkeep",                //
    "Maildir/.Sent/maildirfolder",  //
    "me/.hushlogin",                //
    "me/notes",                     // directly in a home
};

// Real clutter beside them: every route must offer all of it.
const char *const kClutterDirs[] = {
    "old/a/b",
    "old/a",
    "old",
    "proj/build/out",
    "proj/build",
    "Maildir-old/x",
    "Maildir-old",
    "venv-old/lib",
    ".cache/thumbs",
    "me/projects/x",
    "chroot-like/etc/empty",
};
const char *const kClutterFiles[] = {
    "docs/zero.txt",
    "proj/notes.tmp",
    "pkg/empty.log",
    "chroot-like/etc/x.conf",
};

struct Planted {
    TempTree t;
    std::string top;
    std::string fstab;
    std::vector<std::pair<std::string, std::string>> env;
};

bool plant(Planted *p) {
    TempTree &t = p->t;
    p->top = t.path("tree");
    p->fstab = t.path("fstab");
    const std::string proj = t.path("tree/proj");
    t.file("tree/proj/src/empty_module.py");
    t.file("tree/proj/requirements-dev.txt");
    t.file("tree/proj/README", "hello\n");
    if (sh("cd '" + proj + "' && " + kGit + " init -q && " + kGit + " add -A && " + kGit + " commit -qm one") != 0 ||
        sh(std::string(kGit) + " clone -q --bare '" + proj + "' '" + t.path("tree/proj.git") + "'") != 0) {
        return false;
    }
    t.file("tree/venv/pyvenv.cfg", "home = /usr/bin\n");
    t.dir("tree/conda/conda-meta");
    t.file("tree/conda/conda-meta/history", "x\n");
    t.file("tree/chroot/etc/passwd", "root:x:0:0::/root:/bin/sh\n");
    t.file("tree/chroot/usr/bin/sh", "#!\n");
    t.file("tree/chroot-like/etc/hosts", "127.0.0.1 localhost\n");
    t.file("tree/me/.profile", "# \n");
    t.file("tree/docs/report.txt", "data");
    t.file("tree/pkg/mod.py", "x = 1\n");
    t.file("tree/keep/data", "x");
    t.file("tree/venv-old/README", "x");
    for (const char *d : kProtectedDirs) t.dir("tree/" + std::string(d));
    for (const char *f : kProtectedFiles) t.file("tree/" + std::string(f));
    for (const char *d : kClutterDirs) t.dir("tree/" + std::string(d));
    for (const char *f : kClutterFiles) t.file("tree/" + std::string(f));
    std::ofstream(p->fstab) << "LABEL=usb " << t.path("tree/mnt/usb") << " ext4 noauto 0 0\n";
    p->env = {{"HOME", t.path("tree/me")}, {"XDG_STATE_HOME", t.path("tree/state")}, {"NO_COLOR", "1"}};
    return true;
}

// The planted tree's fstab seen as /etc/fstab while it lives: bind-mounted
// over the system's in this process's private mount namespace, which the
// program and the interpreter it starts inherit.
class FstabOver {
public:
    explicit FstabOver(const std::string &fstab) : ok_(edtest::bind_mount(fstab, "/etc/fstab")) {}
    ~FstabOver() {
        if (ok_) umount2("/etc/fstab", 0);
    }
    FstabOver(const FstabOver &) = delete;
    FstabOver &operator=(const FstabOver &) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

Paths lines_of(const std::string &out, char sep = '\n') {
    Paths p;
    for (size_t b = 0, e; (e = out.find(sep, b)) != std::string::npos; b = e + 1) p.push_back(out.substr(b, e - b));
    return p;
}

// Every path below top, for the removing routes to compare before and after.
std::set<std::string> all_below(const std::string &top) {
    std::set<std::string> out;
    std::FILE *f = popen(("find '" + top + "' -mindepth 1").c_str(), "r");
    if (!f) return out;
    std::string text;
    std::array<char, 4096> buf;
    for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), f)) > 0;) text.append(buf.data(), n);
    pclose(f);
    for (std::string &l : lines_of(text)) out.insert(std::move(l));
    return out;
}

Paths cli(const Planted &p, std::vector<std::string> args, const std::string &sep = "\n") {
    args.push_back(p.top);
    Result r = run_piped(Call{args, "", "", p.env, {}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    Paths out = lines_of(r.out, sep[0]);
    return out;
}

// The --json document's two lists, read with python3's json module so that
// nothing of the program reads its own output.
std::string python_run(const Planted &p, const std::string &script) {
    std::string env;
    for (const auto &[k, v] : p.env) env += k + "='" + v + "' ";
    std::string cmd = env +
                      "EDCLEAN_LIBRARY='" EDCLEAN_CLI_LIBRARY "' EDCLEAN_PROTECT_LIBRARY='" EDCLEAN_CLI_PROTECT_LIBRARY
                      "' PYTHONPATH='" EDCLEAN_SOURCE_DIR "/python' python3 -B -c \"" +
                      script + "\" '" + p.top + "'";
    std::FILE *f = popen(cmd.c_str(), "r");
    std::string text;
    if (!f) return text;
    std::array<char, 4096> buf;
    for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), f)) > 0;) text.append(buf.data(), n);
    EXPECT_EQ(pclose(f), 0) << script;
    return text;
}

Paths removed_by(const Planted &p, const std::function<void()> &act) {
    std::set<std::string> before = all_below(p.top);
    act();
    std::set<std::string> after = all_below(p.top);
    Paths gone;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
    return gone;
}

struct Route {
    const char *name;
    std::function<Paths(const Planted &)> offered;
    bool python = false;  // an uninstrumented interpreter cannot load a sanitizer build
};

const Route kRoutes[] = {
    {"the listing",
     [](const Planted &p) {
         Paths out;
         for (const std::string &l : cli(p, {"scan", "--hidden"})) {
             if (l.compare(0, 4, "    ") == 0) out.push_back(p.top + "/" + l.substr(4));
         }
         return out;
     }},
    {"scan --paths",
     [](const Planted &p) {
         return cli(p, {"scan", "--hidden", "--paths"});
     }},
    {"scan -0",
     [](const Planted &p) {
         return cli(p, {"scan", "--hidden", "-0"}, std::string(1, '\0'));
     }},
    {"scan --json",
     [](const Planted &p) {
         Result r = run_piped(Call{{"scan", "--hidden", "--json", p.top}, "", "", p.env, {}});
         EXPECT_EQ(r.status, 0) << r.err;
         TempTree doc;
         std::ofstream(doc.path("doc.json")) << r.out;
         return lines_of(python_run(p, "import json,sys; d=json.load(open('" + doc.path("doc.json") +
                                           "')); print(chr(10).join(d['empty_dirs']+d['zero_files']))"));
     }},
    {"clean --dry-run",
     [](const Planted &p) {
         return cli(p, {"clean", "--dry-run", "--hidden", "--paths"});
     }},
    {"clean --yes",
     [](const Planted &p) { return removed_by(p, [&p] {
                                cli(p, {"clean", "--yes", "--hidden", "--no-journal"});
                            }); }},
    {"Python scan",
     [](const Planted &p) {
         return lines_of(python_run(p,
                                    "import edclean,sys; f=edclean.scan([sys.argv[1]], include_hidden=True); "
                                    "print(chr(10).join(f.empty_dirs+f.zero_files))"));
     },
     true},
    // Every path of the tree sent to remove: what it removes is what its own
    // check at removal lets go, whatever a scan said before.
    {"Python remove",
     [](const Planted &p) {
         return removed_by(p, [&p] {
             python_run(p,
                        "import edclean,os,sys; edclean.scan([sys.argv[1]], include_hidden=True); "
                        "w=[(d,fs) for d,_,fs in os.walk(sys.argv[1])]; "
                        "edclean.remove(files=[os.path.join(d,f) for d,fs in w for f in fs], "
                        "dirs=[d for d,_ in w if d != sys.argv[1]])");
         });
     },
     true},
};

}  // namespace

TEST(Routes, EveryRouteOffersTheSameSetWithoutAProtectedEntryAndWithAllTheClutter) {
    if (sh("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
    if (sh("python3 --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount over /etc/fstab in a private namespace";
    if (!edtest::enter_private_mounts()) GTEST_SKIP() << "cannot make a private mount namespace here";
    Paths first;
    for (const Route &route : kRoutes) {
        SCOPED_TRACE(route.name);
#ifdef EDCLEAN_SANITIZED
        if (route.python) {
            std::printf("skipped: %s (an uninstrumented interpreter cannot load a sanitizer build)\n", route.name);
            continue;
        }
#endif
        Planted p;
        ASSERT_TRUE(plant(&p)) << "git could not build the repositories";
        FstabOver fstab(p.fstab);
        ASSERT_TRUE(fstab.ok()) << "cannot bind-mount the tree's fstab over /etc/fstab";
        const Paths got = edtest::sorted(route.offered(p));
        auto holds = [&got](const std::string &path) { return std::binary_search(got.begin(), got.end(), path); };
        for (const char *d : kProtectedDirs) EXPECT_FALSE(holds(p.top + "/" + d)) << d;
        for (const char *f : kProtectedFiles) EXPECT_FALSE(holds(p.top + "/" + f)) << f;
        EXPECT_FALSE(holds(p.top)) << "the DIR itself";
        for (const char *d : kClutterDirs) EXPECT_TRUE(holds(p.top + "/" + d)) << d;
        for (const char *f : kClutterFiles) EXPECT_TRUE(holds(p.top + "/" + f)) << f;
        Paths relative;
        for (const std::string &g : got) relative.push_back(g.substr(std::min(g.size(), p.top.size())));
        if (first.empty()) {
            first = relative;
        } else {
            EXPECT_EQ(relative, first) << "differs from " << kRoutes[0].name;
        }
    }
}
