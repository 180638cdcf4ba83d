// Bare paths for scripts: in the order they can be removed, byte for byte
// off a terminal, and never split by a newline in a name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <yyjson.h>

#include <cstdlib>

#include "common/json_doc.h"

#include "cli/process.h"
#include "cli/sample.h"
#include "support/fixture.h"

using clitest::Result;
using clitest::run_on_terminal;
using clitest::run_piped;
using clitest::unjournaled;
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
        EXPECT_EQ(r.err,
                  c.on_a_pipe ? "" : "edclean: warning: left out 1 path holding a newline; -0 prints every path\n")
            << c.name;
        r = run_piped({{"scan", "-0", t.root()}, "", "", {}, {}});
        EXPECT_EQ(r.out, path + '\0') << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        r = run_on_terminal({{"scan", "--paths", t.root()}, "", "", {}, {}});
        std::string shown = c.on_terminal;
        shown.replace(shown.find('R'), 1, t.root());
        // A scan that takes longer than a moment (a crowded machine, a
        // sanitizer) shows a spinner first, erased before the path.
        EXPECT_EQ(clitest::without_spinners(r.out), shown + "\r\n") << c.name;
    }
}

// clean --json: stdout holds one document of the outcomes in the order of
// the run, each kept entry with its reason; people's lines go to stderr.
TEST(CliScripts, CleanJsonTellsWhatWasRemovedAndKept) {
    TempTree t;
    clitest::plant_sample(t);
    t.file("busy");
    int fd = open(t.path("busy").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Result r = run_piped({{"clean", "--yes", "--json", "--no-journal", t.root()}, "", "", {}, {}});
    close(fd);
    const std::string R = t.root();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "{\"removed\":[{\"path\":\"" + R + "/notes.txt\",\"type\":\"file\"},{\"path\":\"" + R +
                         "/keep/old/drafts\",\"type\":\"directory\"},{\"path\":\"" + R +
                         "/keep/old\",\"type\":\"directory\"}],\"kept\":[{\"path\":\"" + R +
                         "/busy\",\"type\":\"file\",\"reason\":\"file_in_use\",\"message\":\"refused: file in use\"}],"
                         "\"journal\":null}\n");
    EXPECT_EQ(r.err,
              "edclean: kept busy: in use by a running program\n"
              "Removed 2 of 2 directories and 1 of 2 files.\n");

    clitest::plant_sample(t);
    r = run_piped({{"clean", "-y", "--json", t.root()}, "", "", {}, {}});
    EXPECT_EQ(r.status, 0) << r.err;
    ed::JsonDoc doc(yyjson_read(r.out.data(), r.out.size(), 0));
    ASSERT_TRUE(doc) << r.out;
    yyjson_val *journal = yyjson_obj_get(yyjson_doc_get_root(doc.get()), "journal");
    ASSERT_TRUE(yyjson_is_str(journal)) << r.out;
    EXPECT_NE(r.err.find(std::string(" Journal: ") + yyjson_get_str(journal) + "\n"), std::string::npos) << r.err;
}

// -v names each path as it is removed, on standard output, or on standard
// error when that carries the paths.
TEST(CliScripts, VerboseNamesEachRemoval) {
    TempTree t;
    clitest::plant_sample(t);
    const std::string removed = "removed " + t.path("notes.txt") + "\nremoved " + t.path("keep/old/drafts") +
                                "\nremoved " + t.path("keep/old") + "\n";
    Result r = unjournaled(run_piped({{"clean", "-yv", t.root()}, "", "", {}, {}}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, clitest::sample_listing(t.root()) + removed + "Removed 2 of 2 directories and 1 of 1 file.\n");
    clitest::plant_sample(t);
    r = unjournaled(run_piped({{"clean", "-y", "--verbose", "--paths", t.root()}, "", "", {}, {}}));
    EXPECT_EQ(r.out, t.path("notes.txt") + "\n" + t.path("keep/old/drafts") + "\n" + t.path("keep/old") + "\n");
    EXPECT_EQ(r.err, removed + "Removed 2 of 2 directories and 1 of 1 file.\n");
}
