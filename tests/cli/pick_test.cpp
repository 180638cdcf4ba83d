// edclean clean --pick, in a real terminal: the tree folded at first, a
// subtree and a file deep inside deselected, search, the keys and what was
// left alone, the one question, every way out, a resize, colours, the
// refusals, and a listing of 10^5 entries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "cli/process.h"
#include "cli/sample.h"
#include "cli/tmux_screen.h"
#include "support/fixture.h"

using clitest::Result;
using clitest::StateHome;
using clitest::TmuxScreen;
using edtest::Paths;
using edtest::TempTree;

namespace {

// a/ holds only b/z and y; keep/ holds data beside old/drafts and n; src/
// holds only the chain app/build; top.txt lies in the DIR.
void plant_pick_tree(TempTree &t) {
    t.file("a/b/z");
    t.file("a/y");
    t.file("keep/data", "x");
    t.dir("keep/old/drafts");
    t.file("keep/n");
    t.dir("src/app/build");
    t.file("top.txt");
}

const Paths kOffered = {"a",   "a/b",     "a/b/z",         "a/y",    "keep/n", "keep/old", "keep/old/drafts",
                        "src", "src/app", "src/app/build", "top.txt"};

const char kFirstScreen[] = "Selected 7 of 7 directories and 4 of 4 files";

// The offered entries still there, in the order of kOffered.
Paths still_there(const TempTree &t) {
    Paths out;
    for (const std::string &p : kOffered) {
        if (t.exists(p)) out.push_back(p);
    }
    return out;
}

#define START_OR_SKIP(screen)                                                \
    do {                                                                     \
        if (!(screen).failure().empty()) GTEST_SKIP() << (screen).failure(); \
    } while (0)

using Env = std::vector<std::pair<std::string, std::string>>;

// The tree above, and clean --pick started on it in a terminal, with more
// arguments and environment when given.
struct PickOnSample {
    TempTree t;
    StateHome state;
    std::optional<TmuxScreen> s;
    explicit PickOnSample(const std::vector<std::string> &more = {}, const Env &more_env = {}) {
        plant_pick_tree(t);
        std::vector<std::string> args = {"clean", "--pick", t.root()};
        args.insert(args.end(), more.begin(), more.end());
        Env env = state.env();
        env.insert(env.end(), more_env.begin(), more_env.end());
        s.emplace(args, env);
    }
};

}  // namespace

// Folded at first below the DIR; a file deep inside and a whole subtree
// deselected; Enter asks once, and exactly what is still selected goes,
// through the journal, while every deselected entry and each directory
// above it stays.
TEST(CliPick, RemovesExactlyWhatIsStillSelected) {
    PickOnSample p;
    TmuxScreen &s = *p.s;
    START_OR_SKIP(s);
    ASSERT_TRUE(s.wait_for(kFirstScreen)) << s.last();
    EXPECT_NE(s.last().find("+ [x] a/"), std::string::npos) << s.last();
    EXPECT_NE(s.last().find("1 dir, 2 files"), std::string::npos) << s.last();
    EXPECT_EQ(s.last().find("b/"), std::string::npos) << "folded at first:\n" << s.last();
    s.type("/z");
    s.keys({"Enter"});
    ASSERT_TRUE(s.wait_for("[x] z")) << s.last();
    s.keys({"Space"});
    ASSERT_TRUE(s.wait_for("[ ] z")) << s.last();
    EXPECT_NE(s.last().find("[-] a/"), std::string::npos) << s.last();
    EXPECT_NE(s.last().find("[ ] b/"), std::string::npos) << s.last();
    s.type("/src");
    s.keys({"Enter", "Space"});
    ASSERT_TRUE(s.wait_for("Selected 2 of 7 directories and 3 of 4 files")) << s.last();
    s.keys({"Enter"});
    ASSERT_TRUE(s.wait_for("Remove 2 directories and 3 files? [y/N]")) << s.last();
    s.keys({"y"});
    ASSERT_TRUE(s.wait_for("[exit 0, terminal restored]")) << s.last();
    EXPECT_NE(s.last().find("Removed 2 of 2 directories and 3 of 3 files. Journal: "), std::string::npos) << s.last();
    EXPECT_FALSE(s.alternate_screen());
    EXPECT_EQ(still_there(p.t), (Paths{"a", "a/b", "a/b/z", "src", "src/app", "src/app/build"}));
    EXPECT_TRUE(p.t.exists("keep/data"));
    EXPECT_EQ(p.state.journals().size(), 1u);
}

// q, Ctrl-C, a no to the question, and stop signals all leave the full
// screen with the terminal as it was and nothing removed.
TEST(CliPick, EveryOtherWayOutRemovesNothingAndRestoresTheTerminal) {
    struct Case {
        const char *what;
        std::vector<std::string> keys;
        int signal;  // sent to the program instead, when not 0
        int status;
    } cases[] = {
        {"q", {"q"}, 0, 0},
        {"Ctrl-C", {"C-c"}, 0, 130},
        {"no to the question, then q", {"Enter", "n", "q"}, 0, 0},
        {"SIGTERM", {}, SIGTERM, 143},
        {"SIGHUP", {}, SIGHUP, 129},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PickOnSample p;
        TmuxScreen &s = *p.s;
        START_OR_SKIP(s);
        ASSERT_TRUE(s.wait_for(kFirstScreen)) << s.last();
        if (c.signal) {
            ASSERT_EQ(kill(s.program_pid(), c.signal), 0);
        } else {
            s.keys(c.keys);
        }
        const std::string end = "[exit " + std::to_string(c.status) + ", terminal restored]";
        ASSERT_TRUE(s.wait_for(end)) << s.last();
        EXPECT_NE(s.last().find("Nothing removed."), std::string::npos) << s.last();
        EXPECT_EQ(s.last().find("Selected"), std::string::npos) << "the full screen stayed:\n" << s.last();
        EXPECT_FALSE(s.alternate_screen());
        EXPECT_EQ(still_there(p.t), kOffered);
        EXPECT_EQ(p.state.journals().size(), 0u);
    }
}

// ? shows the keys, p what the protections left alone (a file that real
// git tracks) with the counts by reason, / finds a name or says it did not.
TEST(CliPick, KeysLeftAloneAndSearchShowWhatTheySay) {
    TempTree t;
    plant_pick_tree(t);
    t.file("repo/tracked");
    const std::string git = "git -C '" + t.path("repo") + "' ";
    if (std::system((git + "init -q && " + git + "add tracked").c_str()) != 0) GTEST_SKIP() << "git cannot run";
    StateHome state;
    TmuxScreen s({"clean", "--pick", t.root()}, state.env());
    START_OR_SKIP(s);
    ASSERT_TRUE(s.wait_for(kFirstScreen)) << s.last();
    s.keys({"?"});
    ASSERT_TRUE(s.wait_for("Any key goes back.")) << s.last();
    EXPECT_NE(s.last().find("Space               select or deselect"), std::string::npos) << s.last();
    s.keys({"x", "p"});
    ASSERT_TRUE(s.wait_for("repo/tracked  (tracked by git)")) << s.last();
    EXPECT_NE(s.last().find("1 entry left alone: tracked by git 1."), std::string::npos) << s.last();
    s.keys({"Escape"});
    ASSERT_TRUE(s.wait_for(kFirstScreen)) << s.last();
    s.type("/nowhere");
    s.keys({"Enter"});
    ASSERT_TRUE(s.wait_for("Not found: nowhere")) << s.last();
    s.type("/draf");
    s.keys({"Enter"});
    ASSERT_TRUE(s.wait_for("[x] drafts/")) << s.last();
    EXPECT_NE(s.last().find(">         [x] drafts/"), std::string::npos) << "the cursor on it:\n" << s.last();
    s.keys({"q"});
    ASSERT_TRUE(s.wait_for("[exit 0, terminal restored]")) << s.last();
    EXPECT_EQ(still_there(t), kOffered);
}

// After a resize, smaller and larger, the view is drawn again for the new
// size, the cursor's row still on screen.
TEST(CliPick, DrawsAgainForEachSize) {
    TempTree t;
    for (int i = 0; i < 40; i++) t.file("f" + std::to_string(100 + i));
    StateHome state;
    TmuxScreen s({"clean", "--pick", t.root()}, state.env());
    START_OR_SKIP(s);
    ASSERT_TRUE(s.wait_for("Selected 0 of 0 directories and 40 of 40 files (0 B)")) << s.last();
    s.keys({"G"});
    ASSERT_TRUE(s.wait_for(">     [x] f139")) << s.last();
    s.resize(40, 10);
    ASSERT_TRUE(s.wait_for("Selected 0 of 0 directories and 40 of 4~\n")) << s.last();
    std::istringstream rows(s.last());
    std::vector<std::string> lines;
    for (std::string line; std::getline(rows, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 10u) << s.last();
    EXPECT_EQ(lines[8], ">     [x] f139") << s.last();
    EXPECT_EQ(lines[9], "Space select  / find  ? keys  p left a~") << s.last();
    s.resize(100, 30);
    ASSERT_TRUE(s.wait_for("Selected 0 of 0 directories and 40 of 40 files (0 B)")) << s.last();
    EXPECT_NE(s.last().find(">     [x] f139"), std::string::npos) << s.last();
    EXPECT_NE(s.last().find("      [x] f112\n"), std::string::npos) << "the screen filled:\n" << s.last();
}

// Colours unless NO_COLOR or --color=never; the view works either way.
TEST(CliPick, ColoursOnlyWhenAllowed) {
    struct Case {
        std::vector<std::string> args;
        Env env;
        bool coloured;
    } cases[] = {
        {{}, {}, true},
        {{}, {{"NO_COLOR", "1"}}, false},
        {{"--color=never"}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.env) + testing::PrintToString(c.args));
        PickOnSample p(c.args, c.env);
        TmuxScreen &s = *p.s;
        START_OR_SKIP(s);
        ASSERT_TRUE(s.wait_for(kFirstScreen)) << s.last();
        std::string shown = s.screen(true);
        EXPECT_EQ(shown.find("\033[34m") != std::string::npos, c.coloured) << shown;
        EXPECT_TRUE(std::regex_search(shown, std::regex("\033\\[[0-9;]*7m(\033\\[[0-9;]*m)*> ")))
            << "the cursor's row in reverse video:\n"
            << shown;
        s.keys({"q"});
        ASSERT_TRUE(s.wait_for("[exit 0, terminal restored]")) << s.last();
    }
}

// Without a terminal that can show a full screen, --pick refuses before it
// scans, says why and points to --dry-run; with the options that do not ask
// it is a usage error.
TEST(CliPick, RefusesWhereItCannotShowAFullScreen) {
    TempTree t;
    plant_pick_tree(t);
    Result dumb = clitest::run_on_terminal({{"clean", "--pick", t.root()}, "", "", {{"TERM", "dumb"}}, {}});
    EXPECT_EQ(dumb.status, 1) << dumb.out;
    EXPECT_EQ(dumb.out,
              "edclean: --pick needs a terminal that can show a full screen, and TERM is 'dumb'; --dry-run lists "
              "what would be removed\r\n");
    Result piped = clitest::run_piped({{"clean", "--pick", t.root()}, "", "", {}, {}});
    EXPECT_EQ(piped.status, 1) << piped.err;
    EXPECT_EQ(piped.err,
              "edclean: --pick needs a terminal on standard input and output; --dry-run lists what would be "
              "removed\n");
    EXPECT_EQ(piped.out, "");
    for (const char *other : {"--yes", "--dry-run", "--paths", "-0"}) {
        Result r = clitest::run_piped({{"clean", "--pick", other, t.root()}, "", "", {}, {}});
        EXPECT_EQ(r.status, 2) << other;
        EXPECT_TRUE(r.err.starts_with("edclean: --pick excludes --yes, --dry-run, --json, --paths and --print0\n"))
            << r.err;
    }
    EXPECT_EQ(still_there(t), kOffered);
}

namespace {

// The largest amount of memory the process has held, from /proc.
std::string peak_memory(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return line.substr(6);
    }
    return " (unknown)";
}

}  // namespace

// 10^5 files in 10^3 directories: the view appears, moves, opens and
// toggles with the whole listing in it. The time to the first screen and
// the memory are printed, not judged.
TEST(CliPick, ShowsAndMovesOnAHundredThousandEntries) {
    TempTree t;
    for (int d = 0; d < 1000; d++) {
        const std::string dir = t.dir("d" + std::to_string(1000 + d));
        for (int f = 0; f < 100; f++) {
            int fd = open((dir + "/f" + std::to_string(100 + f)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            close(fd);
        }
    }
    StateHome state;
    auto start = std::chrono::steady_clock::now();
    TmuxScreen s({"clean", "--pick", "--threads", "0", t.root()}, state.env());
    START_OR_SKIP(s);
    ASSERT_TRUE(
        s.wait_for("Selected 1,000 of 1,000 directories and 100,000 of 100,000 files", std::chrono::seconds(120)))
        << s.last();
    auto shown = std::chrono::steady_clock::now();
    std::printf("clean --pick on 101,000 entries: first screen after %.2f s (scan included), peak memory%s\n",
                std::chrono::duration<double>(shown - start).count(), peak_memory(s.program_pid()).c_str());
    s.keys({"G"});
    ASSERT_TRUE(s.wait_for(">   + [x] d1999/")) << s.last();
    auto moved = std::chrono::steady_clock::now();
    s.keys({"l", "G", "Space"});
    ASSERT_TRUE(s.wait_for("Selected 999 of 1,000 directories and 99,999 of 100,000 files")) << s.last();
    EXPECT_NE(s.last().find(">       [ ] f199"), std::string::npos) << s.last();
    std::printf("  to the last row: %.3f s; open, last row and space: %.3f s\n",
                std::chrono::duration<double>(moved - shown).count(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - moved).count());
    s.keys({"q"});
    ASSERT_TRUE(s.wait_for("[exit 0, terminal restored]", std::chrono::seconds(60))) << s.last();
    EXPECT_TRUE(t.exists("d1999/f199"));
    EXPECT_TRUE(t.exists("d1000/f100"));
}
