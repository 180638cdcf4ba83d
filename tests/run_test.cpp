// The ./run entry point: its help, a dependency check that says nothing
// when nothing is missing, and the README's quick start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "support/fixture.h"

#if !defined(EDCLEAN_SOURCE_DIR) || !defined(EDCLEAN_BINARY_DIR)
#error "EDCLEAN_SOURCE_DIR and EDCLEAN_BINARY_DIR must name the source and build trees"
#endif

namespace {

struct Shell {
    int status;
    std::string out;  // standard output and error together
};

Shell sh(const std::string &cmd) {
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return {-1, ""};
    Shell r{0, ""};
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

void script(const std::string &path, const std::string &body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
}

const std::string kSource = EDCLEAN_SOURCE_DIR;

}  // namespace

// The help is the comment block at the top of ./run, without a line of the
// script itself.
TEST(RunScript, HelpShowsOnlyTheCommentBlock) {
    for (const char *arg : {"", "--help", "-h"}) {
        Shell r = sh("bash '" + kSource + "/run' " + arg);
        EXPECT_EQ(r.status, 0) << arg;
        EXPECT_NE(r.out.find("./run test "), std::string::npos) << r.out;
        for (const char *script_text : {"set -", "here=", "#", "$("}) {
            EXPECT_EQ(r.out.find(script_text), std::string::npos) << arg << ": '" << script_text << "' in\n" << r.out;
        }
    }
    Shell bad = sh("bash '" + kSource + "/run' frobnicate");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.out.find("./run test "), std::string::npos) << bad.out;
}

// With every package reported present the check prints nothing and calls
// no package tool; with one missing it installs that one and says so.
TEST(RunScript, DependencyCheckIsSilentWhenNothingIsMissing) {
    edtest::TempTree t;
    const std::string bin = t.dir("bin"), calls = t.path("calls");
    // A stand-in for dpkg-query: every package installed, yyjson at 0.12,
    // except the package named in MISSING.
    script(bin + "/dpkg-query",
           "pkg=\"$(eval echo \\${$#})\"\n"
           "case \"$*\" in *Version*) echo 0.12.0; exit 0;; esac\n"
           "[ \"$pkg\" = \"$MISSING\" ] && { echo 'deinstall ok config-files'; exit 0; }\n"
           "echo 'install ok installed'\n");
    for (const char *tool : {"apt-get", "sudo", "dpkg-deb"}) {
        script(bin + "/" + tool, "echo \"$(basename \"$0\") $*\" >> '" + calls + "'\n");
    }
    const std::string run = "PATH='" + bin + "':\"$PATH\" bash '" + kSource + "/scripts/install-deps.sh'";

    Shell quiet = sh("MISSING= " + run);
    EXPECT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_EQ(quiet.out, "");
    EXPECT_FALSE(t.exists("calls")) << "a package tool was called";

    Shell one = sh("MISSING=zsh " + run);
    EXPECT_EQ(one.status, 0) << one.out;
    EXPECT_EQ(one.out, "install-deps: all dependencies present\n");
    std::ifstream in(calls);
    std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("install -y -qq --no-install-recommends zsh\n"), std::string::npos) << logged;
}

// The first command of the README's quick start, as written there, works on
// a machine where the user's home holds nothing: the scan it names finds its
// directory, prints its summary and exits 0. It builds in this build tree.
TEST(RunScript, TheReadmesFirstCommandScansOnAFreshMachine) {
    std::ifstream readme(kSource + "/README.md");
    std::string line;
    std::smatch m;
    const std::regex scan(R"(^(\./run scan[^#]*?)\s*#)");
    while (std::getline(readme, line) && !std::regex_search(line, m, scan)) {
    }
    ASSERT_FALSE(m.empty()) << "no ./run scan command in the README";
    edtest::TempTree home;
    Shell r = sh("cd '" + kSource + "' && export HOME='" + home.root() +
                 "' EDCLEAN_BUILD_DIR='" EDCLEAN_BINARY_DIR "' && " + m[1].str());
    EXPECT_EQ(r.status, 0) << m[1] << "\n" << r.out;
    EXPECT_TRUE(
        std::regex_search(r.out, std::regex(R"(\n[\d,]+ empty director(y|ies), [\d,]+ zero-byte files? \([\d,]+ )")))
        << r.out;
}
