// End-to-end tests of the edclean program on small trees: what it prints,
// what it removes, and how it fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "cli/process.h"
#include "cli/sample.h"
#include "support/fixture.h"

using clitest::Call;
using clitest::Result;
using clitest::run_on_terminal;
using clitest::run_piped;
using edtest::Paths;
using edtest::TempTree;

using clitest::plant_sample;
using clitest::sample_listing;

namespace {

using edtest::sorted;

// The file is opened in append mode, so an existing file keeps its content and a missing one is
// created. The temporary stream closes at the end of the statement, so the byte is written before
// the function returns.
void append_to(const std::string &path) { std::ofstream(path, std::ios::app) << "x"; }

// The last line of an output (without its newline).
std::string last_line(const std::string &out) {
    // One final newline is left out of the count. For "a\nb\n" end is 3, the search from index 2
    // finds the newline at 1, and the result is the one character "b".
    size_t end = out.ends_with('\n') ? out.size() - 1 : out.size();
    // The search starts at end - 1 so that it cannot find the closing newline itself. Without the
    // test for 0, an empty output would make end - 1 wrap round to the largest size_t.
    size_t begin = out.rfind('\n', end == 0 ? 0 : end - 1);
    // npos means the output has a single line, which then starts at 0.
    return out.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1));
}

}  // namespace

// The listing: grouped by root, counted, sorted, relative to the root, the
// roots themselves never listed, and nothing on standard error on a pipe.
TEST(CliScan, TextListing) {
    TempTree t;
    plant_sample(t, "one");
    t.dir("two");
    t.file("three/f", "x");

    // No DIR is given, so the working directory, the second field of the call, is what gets
    // scanned.
    Result r = run_piped({{"scan"}, t.path("one"), "", {}, {}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, sample_listing(t.path("one")));

    // Both names are relative to the working directory. "two" is itself empty but is a root, so it
    // is not a finding; "three" holds a file with content. The two directories counted are the
    // roots themselves.
    r = run_piped({{"scan", "two", "three"}, t.root(), "", {}, {}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0 empty directories, 0 zero-byte files (2 directories scanned)\n") << "roots without findings";

    // An absolute, a plain relative and a "./" root are mixed in one call. Roots without findings
    // get no heading, yet they count as scanned: keep, keep/old, keep/old/drafts, two and three
    // make 5.
    r = run_piped({{"scan", t.path("one/keep"), "two", "./three"}, t.root(), "", {}, {}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, t.path("one/keep") +
                         "\n"
                         "  empty directories (2)\n"
                         "    old\n"
                         "    old/drafts\n"
                         "\n"
                         "2 empty directories, 0 zero-byte files (5 directories scanned)\n");
}

// --json prints the library's own document for the same request, one line,
// with what the policy adds: nothing was protected here, and "excluded"
// counts only the user's patterns (none). The program always asks for
// unreadable directories to be reported, and always leaves alone the files
// an interrupted removal set aside.
TEST(CliScan, JsonIsTheLibraryDocumentWithWhatThePolicyKept) {
    TempTree t;
    plant_sample(t);
    t.dir(".trash");
    t.file("keep/.keep");
    const std::string roots = edtest::json_array({t.root()});
    struct Case {
        std::vector<std::string> flags;
        const char *options;
    } cases[] = {
        {{}, R"({"exclude":[".edclean-*"],"report_skipped":true})"},
        {{"--hidden"}, R"({"include_hidden":true,"exclude":[".edclean-*"],"report_skipped":true})"},
        {{"--no-zero-files"}, R"({"include_zero_byte":false,"exclude":[".edclean-*"],"report_skipped":true})"},
        {{"-t", "d"}, R"({"include_zero_byte":false,"exclude":[".edclean-*"],"report_skipped":true})"},
        {{"--hidden", "--no-zero-files"},
         R"({"include_hidden":true,"include_zero_byte":false,"exclude":[".edclean-*"],"report_skipped":true})"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"scan", "--json", "--no-default-excludes"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.push_back(t.root());
        std::optional<std::string> doc = edtest::scan_json(roots.c_str(), c.options);
        ASSERT_TRUE(doc) << c.options;
        const std::string counts = "\"excluded\":[0]}";
        ASSERT_EQ(doc->substr(doc->size() - counts.size()), counts) << *doc;
        std::string want =
            doc->substr(0, doc->size() - counts.size()) + "\"excluded\":[],\"protected\":[],\"protected_names\":[]}\n";
        Result r = run_piped({args, "", "", {}, {}});
        EXPECT_EQ(r.status, 0) << c.options;
        EXPECT_EQ(r.out, want) << c.options;
        EXPECT_EQ(r.err, "") << c.options;
    }
}

// Names with quotes, backslashes, control bytes, blanks and non-ASCII
// travel to the library and back unchanged, and each is shown on one line.
TEST(CliScan, OddNamesRoundTrip) {
    TempTree t;
    // The root carries a quote and a backslash too, so the DIR argument is put to the same test as
    // the names found below it.
    const std::string root = t.dir("we\"ird\\root");
    const Paths dirs = {t.dir("we\"ird\\root/q\"uote\\back"), t.dir("we\"ird\\root/new\nline"),
                        t.dir("we\"ird\\root/ lead")};
    const Paths files = {t.file("we\"ird\\root/tab\there"), t.file("we\"ird\\root/\xc3\xa9\xe6\x97\xa5\xe6\x9c\xac")};

    Result r = run_piped({{"scan", "--json", root}, "", "", {}, {}});
    ASSERT_EQ(r.status, 0) << r.err;
    // The closing newline belongs to the program's output and not to the document, so it is cut
    // off before parsing.
    edtest::ScanDoc doc = edtest::parse_doc(r.out.substr(0, r.out.size() - 1));
    EXPECT_EQ(sorted(doc.empty_dirs), sorted(dirs));
    EXPECT_EQ(sorted(doc.zero_files), sorted(files));

    r = run_piped({{"scan", root}, "", "", {}, {}});
    ASSERT_EQ(r.status, 0) << r.err;
    // A quote or backslash inside a name is printed as it is, and so is valid UTF-8. A control
    // byte or a leading blank puts the name in quotes, with the control byte escaped. The newlines
    // and four blanks around each name pin it to a line of its own.
    for (const char *line : {"\n    q\"uote\\back\n", "\n    \"new\\nline\"\n", "\n    \" lead\"\n",
                             "\n    \"tab\\there\"\n", "\n    \xc3\xa9\xe6\x97\xa5\xe6\x9c\xac\n"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << "missing " << line << " in\n" << r.out;
    }
    // The root, the directory heading, 3 directories, the file heading, 2 files, then the blank
    // line and the summary: 10 lines. A raw newline printed from the name "new\nline" would make
    // it 11.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1 + 1 + 3 + 1 + 2 + 2);

    r = run_piped({{"clean", "--yes", root}, "", "", {}, {}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Removed 3 of 3 directories and 2 of 2 files."), std::string::npos) << r.out;
    // The fixture returned absolute paths, while exists() is given paths relative to the tree, so
    // the root and the slash after it are cut off.
    for (const std::string &p : dirs) EXPECT_FALSE(t.exists(p.substr(t.root().size() + 1))) << p;
    for (const std::string &p : files) EXPECT_FALSE(t.exists(p.substr(t.root().size() + 1))) << p;
}

// clean without a question: --yes removes, --dry-run and a missing terminal
// remove nothing (a "y" on a pipe is not an answer).
TEST(CliClean, WithoutATerminal) {
    struct Case {
        std::vector<std::string> flags;
        int status;
        // This is compared with the start of the last line, so the journal's path after "Journal:
        // /" is not pinned down.
        const char *out;
        const char *err;
        bool removed;
    } cases[] = {
        {{"--yes"}, 0, "Removed 2 of 2 directories and 1 of 1 file. Journal: /", "", true},
        {{"-y"}, 0, "Removed 2 of 2 directories and 1 of 1 file. Journal: /", "", true},
        {{"--yes", "--no-journal"}, 0, "Removed 2 of 2 directories and 1 of 1 file.", "", true},
        {{"--dry-run"}, 0, "Dry run: nothing removed.", "", false},
        {{"-n"}, 0, "Dry run: nothing removed.", "", false},
        {{}, 1, "", "edclean: standard input is not a terminal, so nothing was removed", false},
    };
    for (const Case &c : cases) {
        // Each case needs its own tree, because the cases that remove would leave nothing for the
        // next one to find.
        TempTree t;
        plant_sample(t);
        std::vector<std::string> args = {"clean"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.push_back(t.root());
        Result r = run_piped({args, "", "y\n", {}, {}});
        const std::string what = c.flags.empty() ? "(no flag)" : c.flags[0];
        EXPECT_EQ(r.status, c.status) << what;
        // The listing is printed in every case, even when the program then declines to remove
        // anything.
        EXPECT_NE(r.out.find("\n    keep/old/drafts\n"), std::string::npos) << what << ": no listing";
        EXPECT_TRUE(last_line(r.out).starts_with(c.out)) << what << ":\n" << r.out;
        // A journal is mentioned exactly when something was removed and the flag stood alone.
        // "--yes" and "-y" have one flag; "--yes --no-journal" has two, so there the text must be
        // absent.
        EXPECT_EQ(r.out.find("Journal:") != std::string::npos, c.flags.size() == 1 && c.removed) << what;
        EXPECT_EQ(r.err.substr(0, std::string(c.err).size()), c.err) << what;
        EXPECT_EQ(!t.exists("keep/old") && !t.exists("notes.txt"), c.removed) << what;
        // Together with the check above this rules out a partial result: the nested directory has
        // to share the fate of its parent and of the file.
        EXPECT_EQ(t.exists("keep/old/drafts"), !c.removed) << what;
        EXPECT_TRUE(t.exists("keep/data.txt")) << what;
    }
}

// On a terminal clean asks, and only "y" or "yes" removes.
TEST(CliClean, AsksOnATerminal) {
    // Case and surrounding blanks do not matter, but the whole word does: "yep" is no yes although
    // it starts with y. The empty answer is a bare Enter, which takes the default N.
    struct Case {
        const char *answer;
        bool removed;
    } cases[] = {{"y", true}, {"YES", true}, {" y ", true}, {"n", false}, {"", false}, {"yep", false}};
    const char *question = "Remove 2 directories and 1 file? [y/N] ";
    for (const Case &c : cases) {
        TempTree t;
        plant_sample(t);
        Result r = run_on_terminal({{"clean", t.root()}, "", std::string(c.answer) + "\n", {}, {}}, question);
        // Declining is a normal outcome with status 0, unlike a missing terminal, which gives 1.
        EXPECT_EQ(r.status, 0) << c.answer;
        EXPECT_NE(r.out.find(question), std::string::npos) << r.out;
        const char *outcome = c.removed ? "Removed 2 of 2 directories and 1 of 1 file." : "Nothing removed.";
        EXPECT_NE(r.out.find(outcome), std::string::npos) << c.answer << ":\n" << r.out;
        EXPECT_EQ(t.exists("keep/old/drafts"), !c.removed) << c.answer;
        EXPECT_EQ(t.exists("notes.txt"), !c.removed) << c.answer;
    }
}

// What changed between the listing and the answer is kept, each entry
// named with its reason in words, and the exit status is 1.
TEST(CliClean, KeepsWhatChangedSinceTheScan) {
    // The first row adds a file to the deepest directory, which keeps that directory and, because
    // of it, its parent, while notes.txt still goes. The second row writes to notes.txt and leaves
    // both directories removable. The reasons end in "\r\n" because the terminal turns each
    // newline into that pair.
    struct Case {
        const char *grows;
        const char *report;
        const char *reason;
    } cases[] = {
        {"keep/old/drafts/new.txt", "Removed 0 of 2 directories and 1 of 1 file.",
         "edclean: kept keep/old/drafts: something was added to it since the scan\r\n"
         "edclean: kept keep/old: something inside it was kept\r\n"},
        {"notes.txt", "Removed 2 of 2 directories and 0 of 1 file.",
         "edclean: kept notes.txt: something was written to it since the scan\r\n"},
    };
    for (const Case &c : cases) {
        TempTree t;
        plant_sample(t);
        // The change must fall after the listing and before the answer takes effect. Made any
        // earlier, it would be part of the scan, and the entry would not be offered at all.
        Result r =
            run_on_terminal({{"clean", t.root()}, "", "y\n", {}, {}}, "[y/N] ", [&] { append_to(t.path(c.grows)); });
        EXPECT_EQ(r.status, 1) << c.grows;
        EXPECT_NE(r.out.find(c.report), std::string::npos) << c.grows << ":\n" << r.out;
        EXPECT_NE(r.out.find(c.reason), std::string::npos) << c.grows << ":\n" << r.out;
        EXPECT_TRUE(t.exists(c.grows));
    }
}

// Colour only on a terminal and only without NO_COLOR.
TEST(CliScan, ColourOnlyOnATerminalWithoutNoColor) {
    TempTree t;
    plant_sample(t);
    Result plain = run_on_terminal({{"scan", t.root()}, "", "", {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, {}});
    // The last field takes NO_COLOR out of the environment, so a setting in the shell that runs
    // the tests cannot switch the colour off. The piped run below uses the same environment, which
    // leaves the pipe as the one difference.
    Result coloured = run_on_terminal({{"scan", t.root()}, "", "", {{"TERM", "xterm"}}, {"NO_COLOR"}});
    Result piped = run_piped({{"scan", t.root()}, "", "", {{"TERM", "xterm"}}, {"NO_COLOR"}});
    EXPECT_EQ(plain.out.find('\033'), std::string::npos) << plain.out;
    // The root's heading is wrapped in the escape sequences for bold and for reset.
    EXPECT_NE(coloured.out.find("\033[1m" + t.root() + "\033[0m"), std::string::npos) << coloured.out;
    EXPECT_EQ(piped.out.find('\033'), std::string::npos) << piped.out;
    // Without this, a run that printed nothing would also pass the check for no escapes.
    EXPECT_NE(plain.out.find("keep/old/drafts"), std::string::npos) << plain.out;
}

// Long work shows a spinner on a terminal's standard error and erases it
// before the listing; a pipe gets nothing of it. The preloaded shim makes
// the scan and the removal last a second each.
TEST(CliScan, ProgressOnlyOnATerminal) {
    const auto slow = clitest::slow_calls();
    TempTree t;
    plant_sample(t);
    // With --yes there is no question, so one run passes through the scan, the listing and the
    // removal. The terminal's output holds standard output and standard error in one stream, which
    // lets their order be checked.
    Result term = run_on_terminal({{"clean", "--yes", t.root()}, "", "", slow, {}});
    ASSERT_EQ(term.status, 0) << term.out;
    for (const char *label : {"| scanning ", "| removing "}) {
        size_t spin = term.out.find(label);
        ASSERT_NE(spin, std::string::npos) << label << "not shown:\n" << term.out;
        // Erasing means going back to the start of the line and writing blanks over it. The search
        // begins at the label, so the blanks found come after it.
        size_t erased = term.out.find("\r                ", spin);
        EXPECT_NE(erased, std::string::npos) << label << "not erased:\n" << term.out;
    }
    // The carriage return before the root shows that the listing starts at the left edge of the
    // line the spinner had used.
    size_t listing = term.out.find("\r" + t.root() + "\r\n  empty directories (2)");
    EXPECT_NE(listing, std::string::npos) << term.out;
    EXPECT_LT(term.out.find("| scanning "), listing);
    // The spinner moves back with "\r" and not with a newline, so its remains stand on the same
    // line before the report. That is why the text is searched for here, while the piped run below
    // can test the start of the line.
    EXPECT_NE(last_line(term.out).find("\rRemoved 2 of 2 directories and 1 of 1 file. Journal: /"), std::string::npos)
        << term.out;

    // The first tree has already been cleaned, so the piped run needs one of its own.
    TempTree u;
    plant_sample(u);
    Result piped = run_piped({{"clean", "--yes", u.root()}, "", "", slow, {}});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_TRUE(piped.out.starts_with(u.root() + "\n  empty directories (2)\n")) << piped.out;
    EXPECT_TRUE(last_line(piped.out).starts_with("Removed 2 of 2 directories and 1 of 1 file. Journal: /"))
        << piped.out;
}

// A refused DIR is named with the reason in words; the program exits 1,
// listing nothing and removing nothing.
TEST(CliErrors, RefusedRequests) {
    TempTree t;
    plant_sample(t, "ok");
    t.file("plain", "x");
    t.link("link", t.path("ok"));
    // One refused DIR stops the whole request, even when a good one comes before it. Several
    // refused ones are all reported, in the order given. The path is repeated as typed, as with
    // "/etc/", and quoted and escaped when it has an odd byte. After "--", "--hidden" is a DIR and
    // no option.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"scan", "/"}, "edclean: cannot scan /: it is a system directory\n"},
        {{"scan", t.path("ok"), "/usr"}, "edclean: cannot scan /usr: it is a system directory\n"},
        {{"clean", "--yes", t.path("ok"), "/etc/"}, "edclean: cannot scan /etc/: it is a system directory\n"},
        {{"scan", t.path("missing")}, "edclean: cannot scan " + t.path("missing") + ": it does not exist\n"},
        {{"scan", t.path("plain")}, "edclean: cannot scan " + t.path("plain") + ": it is not a directory\n"},
        {{"scan", t.path("plain/x")}, "edclean: cannot scan " + t.path("plain/x") + ": it is not a directory\n"},
        {{"clean", "--yes", t.path("link")},
         "edclean: cannot scan " + t.path("link") + ": it is a symbolic link (name the directory it points to)\n"},
        {{"scan", t.path("missing"), t.path("ok"), t.path("plain")},
         "edclean: cannot scan " + t.path("missing") +
             ": it does not exist\n"
             "edclean: cannot scan " +
             t.path("plain") + ": it is not a directory\n"},
        {{"scan", "--", "--hidden"}, "edclean: cannot scan --hidden: it does not exist\n"},
        {{"scan", "\xff"}, "edclean: cannot scan \"\\xff\": it does not exist\n"},
    };
    for (const Case &c : cases) {
        Result r = run_piped({c.args, "", "", {}, {}});
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "") << c.err;
    }
    // Two of the cases ran clean --yes with this tree within reach, once beside /etc/ and once
    // through the link, so its entries must still be there.
    EXPECT_TRUE(t.exists("ok/keep/old/drafts"));
    EXPECT_TRUE(t.exists("ok/notes.txt"));
}

// Usage errors exit 2 with the short usage; --help and --version exit 0.
TEST(CliErrors, UsageHelpAndVersion) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *out_part;
        const char *err_first_line;
    } cases[] = {
        {{}, 2, "", "edclean: no command given\n"},
        {{"frobnicate"}, 2, "", "edclean: unknown command 'frobnicate'\n"},
        {{"scan", "--bogus"}, 2, "", "edclean: unknown option '--bogus'\n"},
        {{"scan", "--yes"}, 2, "", "edclean: option '--yes' does not apply to 'scan'\n"},
        {{"restore", "--json"}, 2, "", "edclean: option '--json' does not apply to 'restore'\n"},
        {{"clean", "--json"}, 2, "", "edclean: clean --json needs --yes\n"},
        {{"clean", "--json", "-yv"}, 2, "", "edclean: --json excludes --verbose\n"},
        {{"clean", "--yes", "--dry-run"}, 2, "", "edclean: --yes and --dry-run exclude each other\n"},
        {{"--help"}, 0, "usage: edclean scan", ""},
        {{"scan", "--bogus", "-h"}, 2, "", "edclean: unknown option '--bogus'\n"},
        {{"clean", "-h"}, 0, "Never removed:", ""},
        {{"--version"}, 0, "edclean 1.1.0\n", ""},
    };
    for (const Case &c : cases) {
        Result r = run_piped({c.args, "", "", {}, {}});
        const std::string what = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_NE(r.out.find(c.out_part), std::string::npos) << what;
        if (c.status == 2) {
            EXPECT_EQ(r.out, "") << what;
            EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.err_first_line) << what;
            EXPECT_NE(r.err.find("usage: edclean scan"), std::string::npos) << what;
        } else {
            EXPECT_EQ(r.err, "") << what;
        }
    }
}
