// What the program prints for people and for scripts: quiet, bare paths,
// one kind only, colour, escaped names, and a failing standard output.
#include <gtest/gtest.h>

#include <cstdio>

#include "cli/process.h"
#include "cli/sample.h"
#include "support/fixture.h"

using clitest::plant_sample;
using clitest::Result;
using clitest::run_on_terminal;
using clitest::run_piped;
using clitest::unjournaled;
using edtest::TempTree;

// -q, --paths, -0 and -t, alone and combined, on scan and clean.
TEST(CliOutput, QuietPathsAndTypes) {
    TempTree t;
    plant_sample(t);
    // d1 is the parent of d2, and both count as empty because the parent holds nothing but the
    // other. The expected lists therefore put d2 before d1, the order in which they can be
    // removed, with the file ahead of both.
    const std::string d1 = t.path("keep/old"), d2 = t.path("keep/old/drafts"), f = t.path("notes.txt");
    const std::string summary = "2 empty directories, 1 zero-byte file (4 directories scanned)\n";
    struct Case {
        // Must not be empty, because flags[0] labels every failure message below. Clustered forms
        // are cases of their own: "-0td" is -0 followed by -t with the value "d", and
        // "-qtdirectory" is -q followed by -t with "directory".
        std::vector<std::string> flags;
        // The whole of standard output, compared exactly. It is a std::string so that NUL
        // terminators count; they are appended as the character '\0', since a "\0" literal would
        // append nothing.
        std::string out;
    } cases[] = {
        {{"-q"}, summary},
        {{"--quiet"}, summary},
        {{"--paths"}, f + "\n" + d2 + "\n" + d1 + "\n"},
        {{"-0"}, f + '\0' + d2 + '\0' + d1 + '\0'},
        {{"--print0", "--type", "f"}, f + '\0'},
        {{"-t", "d", "--paths"}, d2 + "\n" + d1 + "\n"},
        {{"-0td"}, d2 + '\0' + d1 + '\0'},
        {{"--type=file", "-q"}, "0 empty directories, 1 zero-byte file (4 directories scanned)\n"},
        {{"-qtdirectory"}, "2 empty directories, 0 zero-byte files (4 directories scanned)\n"},
        {{"-xq", "--no-zero-files"}, "2 empty directories, 0 zero-byte files (4 directories scanned)\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"scan"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        // The root goes last, after the flags, so that a flag with a separate value, as in "-t"
        // "d", takes its own value and not the directory.
        args.push_back(t.root());
        Result r = unjournaled(run_piped({args, "", "", {}, {}}));
        EXPECT_EQ(r.status, 0) << c.flags[0] << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.flags[0];
        EXPECT_EQ(r.err, "") << c.flags[0];
    }
    // clean with bare paths: stdout holds only the paths, people's lines go
    // to standard error.
    Result r = unjournaled(run_piped({{"clean", "-yt", "f", "--paths", t.root()}, "", "", {}, {}}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, f + "\n");
    EXPECT_EQ(r.err, "Removed 0 of 0 directories and 1 of 1 file.\n");
    // --type f leaves the directories alone, and the next clean depends on that: it finds both of
    // them still there but no file, hence its counts of 2 and 0.
    EXPECT_TRUE(t.exists("keep/old/drafts"));
    r = unjournaled(run_piped({{"clean", "-qy", t.root()}, "", "", {}, {}}));
    EXPECT_EQ(r.status, 0) << r.err;
    // Without --paths the removal line goes to standard output after the summary, where the run
    // above had it on standard error.
    EXPECT_EQ(r.out,
              "2 empty directories, 0 zero-byte files (4 directories scanned)\n"
              "Removed 2 of 2 directories and 0 of 0 files.\n");
}

// Options that contradict each other, or take a value they do not know,
// are usage errors.
TEST(CliOutput, OptionMistakes) {
    struct Case {
        std::vector<std::string> args;
        // The first line of standard error, newline included; whatever follows it is not compared.
        const char *err;
    } cases[] = {
        {{"scan", "-t", "x"}, "edclean: --type takes d, dir, directory, f or file, not 'x'\n"},
        {{"scan", "--type"}, "edclean: option '--type' needs a value\n"},
        {{"scan", "--color=sometimes"}, "edclean: --color takes auto, always or never, not 'sometimes'\n"},
        {{"scan", "--hidden=yes"}, "edclean: option '--hidden' takes no value\n"},
        {{"scan", "-qz"}, "edclean: unknown option '-z'\n"},
        {{"scan", "-q", "--paths"}, "edclean: --quiet excludes --paths and --print0\n"},
        {{"scan", "--json", "-0"}, "edclean: --json excludes --quiet, --paths and --print0\n"},
        {{"scan", "--no-zero-files", "-tf"}, "edclean: --no-zero-files excludes --type f\n"},
        {{"clean", "-yn"}, "edclean: --yes and --dry-run exclude each other\n"},
        {{"scan", "-y"}, "edclean: option '-y' does not apply to 'scan'\n"},
    };
    for (const Case &c : cases) {
        Result r = unjournaled(run_piped({c.args, "", "", {}, {}}));
        EXPECT_EQ(r.status, 2) << c.err;
        // If there is no newline, find gives npos, npos + 1 wraps to 0 and the substring is empty,
        // so a message without its line end fails the comparison.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.err);
        EXPECT_EQ(r.out, "") << c.err;
    }
}

// `edclean help` is --help; the help lists the built-in exclusions and
// every option, within 80 columns.
TEST(CliOutput, HelpCommand) {
    Result help = run_piped({{"help"}, "", "", {}, {}});
    Result flag = run_piped({{"--help"}, "", "", {}, {}});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, flag.out);
    // The blanks around the names make them match as whole words in an indented list: "  .git " is
    // not satisfied by ".gitignore".
    for (const char *part : {"  .git ", "  __init__.py ", "  py.typed ", "--exclude PATTERN", "--no-default-excludes",
                             "-x, --one-file-system", "-t, --type TYPE", "-0, --print0", "--color=WHEN", "-q, --quiet",
                             "--paths", "130 interrupted"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    size_t start = 0;
    // end - start leaves out the newline, so a line may hold 79 bytes at most. These are bytes and
    // not columns, so a non-ASCII character would count more than once.
    for (size_t end; (end = help.out.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_LE(end - start, 79u) << help.out.substr(start, end - start);
    }
}

// Colour: --color decides when given; otherwise a terminal without a
// non-empty NO_COLOR gets it.
TEST(CliOutput, Colour) {
    TempTree t;
    plant_sample(t);
    const std::string bold_root = "\033[1m" + t.root() + "\033[0m";
    struct Case {
        bool terminal;
        std::vector<std::string> flags;
        // Empty means that NO_COLOR is absent from the child's environment, which is a different
        // case from NO_COLOR set to "".
        std::vector<std::pair<std::string, std::string>> env;
        bool coloured;
    } cases[] = {
        {true, {}, {{"NO_COLOR", ""}}, true},
        {true, {}, {{"NO_COLOR", "1"}}, false},
        {true, {"--color=never"}, {}, false},
        {true, {"--color", "auto"}, {{"NO_COLOR", ""}}, true},
        {false, {"--color=always"}, {{"NO_COLOR", "1"}}, true},
        {false, {"--color=auto"}, {}, false},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"scan"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.push_back(t.root());
        auto env = c.env;
        // The child otherwise inherits TERM from whoever runs the tests, and the outcome should
        // not hang on that.
        env.emplace_back("TERM", "xterm");
        std::vector<std::string> unset;
        // This asks c.env and not env, which already holds TERM and so is never empty. Unsetting
        // matters because a NO_COLOR inherited from the test's caller would reach the child.
        // exec_cli unsets after it sets, so a name must not be in both lists.
        if (c.env.empty()) unset.push_back("NO_COLOR");
        clitest::Call call{args, "", "", env, unset};
        Result r = c.terminal ? run_on_terminal(call) : run_piped(call);
        const std::string what = (c.terminal ? "terminal " : "pipe ") + (c.flags.empty() ? "" : c.flags[0]);
        EXPECT_EQ(r.out.find(bold_root) != std::string::npos, c.coloured) << what << ":\n" << r.out;
        if (!c.coloured) {
            // A missing bold root alone would not rule out colour elsewhere, so no escape
            // character may appear at all.
            EXPECT_EQ(r.out.find('\033'), std::string::npos) << what;
        }
    }
}

// Names that could hide or reorder what is shown are escaped: C1 controls,
// zero-width and bidirectional format characters, separators.
TEST(CliOutput, InvisibleCharactersAreEscaped) {
    TempTree t;
    struct Case {
        const char *name;
        const char *shown;
    } cases[] = {
        {"a\xe2\x80\xae"
         "gpj.exe",
         "\"a\\u202egpj.exe\""},
        {"zero\xe2\x80\x8bwidth", "\"zero\\u200bwidth\""},
        {"c1\xc2\x85next", "\"c1\\u0085next\""},
        {"iso\xe2\x81\xa6late", "\"iso\\u2066late\""},
        {"line\xe2\x80\xa8sep", "\"line\\u2028sep\""},
        {"esc\x1b[31m", "\"esc\\x1b[31m\""},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const Case &c : cases) t.dir(std::string("d/") + c.name);
    Result r = unjournaled(run_piped({{"scan", t.path("d")}, "", "", {}, {}}));
    ASSERT_EQ(r.status, 0) << r.err;
    for (const Case &c : cases) {
        // The indent before and the newline after pin the whole line, so a name shown raw, or
        // escaped without its quotes, does not match.
        EXPECT_NE(r.out.find(std::string("\n    ") + c.shown + "\n"), std::string::npos) << c.shown << " in\n" << r.out;
    }
    r = run_on_terminal({{"scan", "--paths", t.path("d")}, "", "", {}, {}});
    // With --paths the quotes enclose the full path, not just the name. The line ends in "\r\n"
    // because the pseudo-terminal turns each newline into that pair.
    EXPECT_NE(r.out.find("\"" + t.path("d") + "/a\\u202egpj.exe\"\r\n"), std::string::npos) << r.out;
    r = unjournaled(run_piped({{"scan", "-0", t.path("d")}, "", "", {}, {}}));
    EXPECT_NE(r.out.find(t.path("d") +
                         "/a\xe2\x80\xae"
                         "gpj.exe" +
                         '\0'),
              std::string::npos)
        << "-0 gives exact bytes";
}

// A standard output that cannot be written is an error for every command,
// reported once as the program ends; clean then removes nothing.
TEST(CliOutput, FullStandardOutput) {
    FILE *probe = std::fopen("/dev/full", "w");
    if (!probe) GTEST_SKIP() << "no /dev/full here";
    std::fclose(probe);
    clitest::Setup full;
    // Only standard output is replaced; standard error stays a pipe, so the message can still be
    // read. Should the child fail to open the file, it exits with kSetupFailed, which the check
    // for status 1 catches.
    full.stdout_path = "/dev/full";
    // The first element spells out its type because the list's element type is deduced from it;
    // the bare braces after it cannot supply one.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"scan"},
                                                 {"scan", "--json"},
                                                 {"scan", "-0"},
                                                 {"clean", "--yes"},
                                                 {"help"},
                                                 {"--version"},
                                                 {"restore"},
                                                 {"restore", "--list"}}) {
        TempTree t, state;
        plant_sample(t);
        const std::vector<std::pair<std::string, std::string>> env = {{"XDG_STATE_HOME", state.root()}};
        if (args[0] == "restore") {
            // A journal to restore from, and the entries back in place first.
            TempTree other;
            plant_sample(other);
            // This clean runs without `full`, so it can succeed, and shares `env` with the run
            // under test, so that restore looks in the same state directory.
            ASSERT_EQ(run_piped({{"clean", "--yes", other.root()}, "", "", env, {}}).status, 0);
        }
        std::vector<std::string> a = args;
        if (a[0] == "scan" || a[0] == "clean") a.push_back(t.root());
        Result r = unjournaled(run_piped({a, "", "", env, {}}, full));
        // The modulo keeps the index in range: {"help"} has size 1, so 1 % 1 gives 0 and the label
        // reads "help help"; with two or more entries it picks a[1].
        const std::string what = a[0] + " " + a[1 % a.size()];
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(clitest::occurrences(r.err, "edclean: write error: No space left on device\n"), 1u)
            << what << ": " << r.err;
        EXPECT_TRUE(t.exists("keep/old/drafts") && t.exists("notes.txt")) << "removed without a listing";
    }
}

// Counts of a thousand and more are grouped by thousands.
TEST(CliOutput, LargeCountsAreGrouped) {
    TempTree t;
    for (int i = 0; i < 1234; i++) t.file("many/f" + std::to_string(i));
    Result r = run_piped({{"scan", "-q", t.root()}, "", "", {}, {}});
    // "many" is not counted as empty while it holds the files; the 2 directories scanned are it
    // and the root.
    EXPECT_EQ(r.out, "0 empty directories, 1,234 zero-byte files (2 directories scanned)\n");
    r = unjournaled(run_piped({{"clean", "-qy", t.root()}, "", "", {}, {}}));
    EXPECT_EQ(r.status, 0) << r.err;
    // Removing the files empties "many", which then goes too, hence 1 of 1 directory although the
    // scan found none. Only the end is compared, since summaries come before it.
    EXPECT_TRUE(r.out.ends_with("Removed 1 of 1 directory and 1,234 of 1,234 files.\n")) << r.out;
}
