// Bare paths for scripts: in the order they can be removed, byte for byte
// off a terminal, and never split by a newline in a name.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "cli/process.h"
#include "cli/sample.h"
#include "support/fixture.h"

using clitest::Result;
using clitest::run_on_terminal;
using clitest::run_piped;
using edtest::TempTree;

namespace {

// Runs a shell pipeline that starts with the program (as $0) and the tree
// (as $1); returns its exit status.
int pipeline(const std::string &script, const std::string &root) {
    std::string cmd = "sh -c '" + script + "' " EDCLEAN_CLI " '" + root + "'";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128;
}

}  // namespace

// The listing of a nested tree fed to rmdir or rm -d removes all of it:
// files come first, and each directory after every directory inside it.
TEST(CliScripts, PathsFeedRemovalTools) {
    struct Case {
        const char *script;
        bool files_too;
    } cases[] = {
        {"\"$0\" scan -0 -td \"$1\" | xargs -0 rmdir", false},
        {"\"$0\" scan --paths --type d \"$1\" | xargs -d \"\\n\" rmdir", false},
        {"\"$0\" scan -0 \"$1\" | xargs -0 rm -d", true},
    };
    for (const Case &c : cases) {
        TempTree t;
        t.chain("deep", 6);
        t.dir("wide/a/b");
        t.dir("wide/c");
        t.file("only-files/x/empty");
        t.file("kept/data", "data");
        EXPECT_EQ(pipeline(c.script, t.root()), 0) << c.script;
        EXPECT_FALSE(t.exists("deep")) << c.script;
        EXPECT_FALSE(t.exists("wide")) << c.script;
        EXPECT_EQ(t.exists("only-files/x/empty"), !c.files_too) << c.script;
        EXPECT_TRUE(t.exists("kept/data")) << c.script;
    }
}

// Off a terminal --paths writes each name's bytes as they are, so a script
// gets a usable path; a name with a newline is left out with a warning; -0
// carries every name; a terminal shows the escaped form.
TEST(CliScripts, OddNamesInBarePaths) {
    struct Case {
        const char *name;
        const char *on_terminal;  // as shown there, R standing for the root
        bool on_a_pipe;           // printed with --paths on a pipe
    } cases[] = {
        {"sp ", "\"R/sp \"", true},
        {"q\"uote", "R/q\"uote", true},
        {"\"lead", "R/\"lead", true},
        {"back\\slash", "R/back\\slash", true},
        {"tab\there", "\"R/tab\\there\"", true},
        {"new\nline", "\"R/new\\nline\"", false},
    };
    for (const Case &c : cases) {
        TempTree t;
        const std::string path = t.dir(c.name);
        Result r = run_piped({{"scan", "--paths", t.root()}, "", "", {}, {}});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, c.on_a_pipe ? path + "\n" : "") << c.name;
        EXPECT_EQ(r.err, c.on_a_pipe ? "" : "edclean: warning: left out 1 path holding a newline; -0 prints every path\n")
            << c.name;
        r = run_piped({{"scan", "-0", t.root()}, "", "", {}, {}});
        EXPECT_EQ(r.out, path + '\0') << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        r = run_on_terminal({{"scan", "--paths", t.root()}, "", "", {}, {}});
        std::string shown = c.on_terminal;
        shown.replace(shown.find('R'), 1, t.root());
        EXPECT_EQ(r.out, shown + "\r\n") << c.name;
    }
}
