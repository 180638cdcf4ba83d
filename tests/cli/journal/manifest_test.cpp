// A clean run over several processes: the journals of its ranks, named
// with host and rank, and the run's manifest that names them; edclean
// restore MANIFEST undoes the run, a journal of another host is matched
// without its device numbers, and a rerun reads what each rank recorded.
// The ranks are Journal objects of this process, each removing its part of
// one tree as the program's batches do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/journal/journal_fixture.h"
#include "cli/process.h"
#include "journal/journal.h"
#include "journal/manifest.h"
#include "journal/restorer.h"
#include "path_tree.h"
#include "support/fixture.h"

using clitest::must;
using clitest::Result;
using clitest::run_piped;
using clitest::slurp;
using clitest::snapshot;
using clitest::Snapshot;
using edtest::TempTree;
using State = clitest::StateHome;

namespace {

// One rank of a run: its journal, and removals recorded as the program's
// batches record them (the parent's times before, its modification time
// after).
struct Rank {
    std::unique_ptr<cli::Journal> journal;
    cli::RankOf who;

    // Records the entry at path (absolute), removes it and writes its
    // outcome.
    void remove(const std::string &path) {
        ed::Fd dir(open(cli::parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat parent {
        }, st{};
        must(dir.ok() && fstat(dir.get(), &parent) == 0 && lstat(path.c_str(), &st) == 0, path);
        const cli::Kind kind = S_ISDIR(st.st_mode) ? cli::Kind::dir : cli::Kind::file;
        std::string error;
        std::optional<cli::JournalEntry> e = cli::capture_at(dir.get(), cli::base_name(path), kind, path, &error);
        ASSERT_TRUE(e) << path << ": " << error;
        e->parent_times = std::make_pair(clitest::ns(parent.st_atim), clitest::ns(parent.st_mtim));
        std::vector<cli::JournalEntry> batch{*e};
        ASSERT_TRUE(journal->record(&batch)) << journal->failure();
        must(unlinkat(dir.get(), cli::base_name(path).c_str(), kind == cli::Kind::dir ? AT_REMOVEDIR : 0) == 0, path);
        must(fstat(dir.get(), &parent) == 0, path);
        ASSERT_TRUE(journal->outcomes({{batch[0].n, true, clitest::ns(parent.st_mtim)}}));
        ASSERT_TRUE(journal->flush());
    }
};

// A run's ranks, their journals in dir, and its manifest there.
struct MpiRun {
    cli::Manifest manifest;
    std::vector<Rank> ranks;

    MpiRun(const std::string &dir, const std::vector<std::string> &roots, int count) {
        manifest.started_ns = 1798149607011672491;
        manifest.run = cli::run_name(manifest.started_ns);
        manifest.host = cli::host_name();
        manifest.path = dir + "/" + cli::manifest_name(manifest.run);
        manifest.roots = roots;
        manifest.options = {"--hidden"};
        manifest.ranks = count;
        for (int r = 0; r < count; r++) {
            Rank rank{nullptr, {manifest.run, r, cli::host_name()}};
            std::string error;
            rank.journal = cli::Journal::start_rank(dir, roots, rank.who, &error);
            if (!rank.journal) ADD_FAILURE() << error;
            manifest.journals.push_back({r, 0, rank.who.host, rank.journal ? rank.journal->path() : ""});
            ranks.push_back(std::move(rank));
        }
        write();
    }
    void write() {
        std::string error;
        if (!cli::write_manifest(manifest, &error)) ADD_FAILURE() << error;
    }
};

Result restore_run(const std::string &manifest, std::vector<std::string> paths = {}) {
    std::vector<std::string> args = {"restore", manifest};
    args.insert(args.end(), paths.begin(), paths.end());
    return run_piped({args, "", "", {}, {}});
}

// keep/ holds data; under top/, rank 1 removes a/ and what it holds, rank 2
// b/ and what it holds (before rank 1), rank 0 top/ itself last.
void plant(TempTree &t) {
    t.file("keep/data.txt", "data");
    t.dir("top/a/x");
    t.file("top/a/f.txt");
    t.dir("top/b/z/w");
    t.file("top/b/y.txt");
    must(chmod(t.path("top/a").c_str(), 0750) == 0 && chmod(t.path("top/a/f.txt").c_str(), 0640) == 0, "chmod");
    lsetxattr(t.path("top/b/y.txt").c_str(), "user.note", "kept", 4, 0);  // where the file system takes it
    clitest::set_times(t.root(), snapshot(t.root()));
}

void clean_by_ranks(TempTree &t, MpiRun &run) {
    for (const char *p : {"top/b/z/w", "top/b/z", "top/b/y.txt", "top/b"}) run.ranks[2].remove(t.path(p));
    for (const char *p : {"top/a/x", "top/a/f.txt", "top/a"}) run.ranks[1].remove(t.path(p));
    run.ranks[0].remove(t.path("top"));
    run.manifest.finished = true;
    run.write();
}

}  // namespace

// The name of a rank's journal is one safe file name whatever the host is
// called.
TEST(Manifest, ARankJournalIsNamedWithRunRankAndASafeHost) {
    struct Case {
        std::string host;
        int rank, attempt;
        std::string name;
    } cases[] = {
        {"node01", 0, 0, "RUN-r0-node01.jsonl"},
        {"n1.cluster.example", 17, 0, "RUN-r17-n1.cluster.example.jsonl"},
        {"node01", 2, 1, "RUN-a1-r2-node01.jsonl"},
        {"a/b", 1, 0, "RUN-r1-a_b.jsonl"},
        {"..", 2, 0, "RUN-r2-...jsonl"},
        {"", 3, 0, "RUN-r3-_.jsonl"},
        {"h\xc3\xa9 te\nst", 4, 0, "RUN-r4-h___te_st.jsonl"},
        {std::string(100, 'h'), 5, 0, "RUN-r5-" + std::string(64, 'h') + ".jsonl"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cli::rank_journal_name({"RUN", c.rank, c.host, c.attempt}), c.name) << c.host;
    }
}

// Three ranks clean parts of one tree, one of them the directory above what
// the others removed; restore MANIFEST gives everything back as it was, the
// directory above first and with the times it had before either rank
// removed from it, and a second restore, from the manifest under another
// name, finds it all there.
TEST(Manifest, RestoreOfAManifestUndoesEveryRanksJournal) {
    TempTree t, j;
    plant(t);
    Snapshot before = snapshot(t.root());
    MpiRun run(j.root(), {t.root()}, 3);
    clean_by_ranks(t, run);
    ASSERT_FALSE(t.exists("top"));

    const std::string text = slurp(run.manifest.path);
    EXPECT_NE(text.find("\"path\":\"" + cli::base_name(run.ranks[1].journal->path()) + "\""), std::string::npos)
        << "a journal beside the manifest is named relative to it: " << text;
    EXPECT_NE(text.find("\"finished\":true"), std::string::npos) << text;
    EXPECT_EQ(clitest::names_under(j.root()).size(), 4u) << "three journals and the manifest, no temporary file";

    Result r = restore_run(run.manifest.path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Restored 6 of 6 directories and 2 of 2 files from " + run.manifest.path + ".\n");
    clitest::expect_same(before, snapshot(t.root()));

    // Known by what it holds, whatever its name.
    const std::string renamed = j.path("renamed.jsonl");
    must(rename(run.manifest.path.c_str(), renamed.c_str()) == 0, "rename");
    Result again = restore_run(renamed);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("8 entries were already there"), std::string::npos) << again.out;
    clitest::expect_same(before, snapshot(t.root()));
}

// restore MANIFEST PATH restores what any rank removed at or below PATH,
// with the directories of another rank that hold it.
TEST(Manifest, RestoreOfSomePathsTakesTheDirectoriesOfOtherRanks) {
    TempTree t, j;
    plant(t);
    MpiRun run(j.root(), {t.root()}, 3);
    clean_by_ranks(t, run);
    Result r = restore_run(run.manifest.path, {t.path("top/b/z")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> made;
    for (const auto &[rel, shape] : snapshot(t.root())) made.push_back(rel);
    EXPECT_EQ(made, (std::vector<std::string>{".", "keep", "keep/data.txt", "top", "top/b", "top/b/z", "top/b/z/w"}));
}

// What cannot be used of a run is said, naming the manifest and the
// journal, and nothing is restored: a run is restored whole or not at all.
TEST(Manifest, AManifestThatCannotBeUsedRestoresNothing) {
    struct Case {
        const char *what;
        void (*spoil)(MpiRun &run);
        std::string err;  // after "edclean: cannot use the manifest PATH: "
    } cases[] = {
        {"a journal is missing", [](MpiRun &run) { unlink(run.ranks[1].journal->path().c_str()); },
         "its journal JOURNAL1 of rank 1 cannot be used: No such file or directory"},
        {"others may write to a journal", [](MpiRun &run) { chmod(run.ranks[1].journal->path().c_str(), 0622); },
         "its journal JOURNAL1 of rank 1 cannot be used: others may write to it"},
        {"a journal of another run",
         [](MpiRun &run) {
             std::swap(run.manifest.journals[1].path, run.manifest.journals[2].path);
             run.write();
         },
         "its journal JOURNAL2 of rank 1 cannot be used: it is not the journal of rank 1"},
        {"another format",
         [](MpiRun &run) {
             std::string text = slurp(run.manifest.path);
             text.replace(text.find("\"format\":1"), 10, "\"format\":2");
             std::ofstream(run.manifest.path) << text;
         },
         "a manifest of format 2, which this edclean does not read (it reads 1)"},
        {"not the user's to trust", [](MpiRun &run) { chmod(run.manifest.path.c_str(), 0666); },
         "others may write to it"},
    };
    for (const Case &c : cases) {
        TempTree t, j;
        plant(t);
        MpiRun run(j.root(), {t.root()}, 3);
        clean_by_ranks(t, run);
        const std::string journal1 = run.ranks[1].journal->path(), journal2 = run.ranks[2].journal->path();
        c.spoil(run);
        Result r = restore_run(run.manifest.path);
        std::string err = c.err;
        for (auto [from, to] : {std::pair{"JOURNAL1", journal1}, std::pair{"JOURNAL2", journal2}}) {
            if (err.find(from) != std::string::npos) err.replace(err.find(from), std::strlen(from), to);
        }
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, "edclean: cannot use the manifest " + run.manifest.path + ": " + err + "\n") << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_FALSE(t.exists("top")) << c.what << ": something was restored";
    }
}

// A device number means nothing on another host: a journal written
// elsewhere (its "host" another) finds a file its run left under an aside
// name by the inode alone; one of this host still needs the device too.
TEST(Manifest, AJournalOfAnotherHostIsMatchedWithoutItsDeviceNumbers) {
    const std::string kAside = ".edclean-00000000000000aa";
    struct Case {
        const char *host;  // written in the header
        bool renamed_back;
    } cases[] = {{"elsewhere.example", true}, {nullptr, false}};
    for (const Case &c : cases) {
        TempTree t, j;
        const std::string file = t.file("r/f.txt", "moved aside whole");
        struct stat st {};
        must(lstat(file.c_str(), &st) == 0, "lstat");
        must(rename(file.c_str(), t.path("r/" + kAside).c_str()) == 0, "rename");
        const std::string host = c.host ? c.host : cli::host_name();
        // Another host numbers the same file system's device otherwise.
        const std::string text =
            "{\"journal\":\"edclean\",\"version\":\"1.1.0\",\"started_ns\":1,\"roots\":[\"" + t.path("r") +
            "\"],\"host\":\"" + host + "\"}\n{\"n\":1,\"kind\":\"file\",\"path\":\"" + file +
            "\",\"mode\":\"0644\",\"uid\":" + std::to_string(geteuid()) + ",\"gid\":" + std::to_string(getegid()) +
            ",\"atime_ns\":5,\"mtime_ns\":5,\"dev\":" + std::to_string(st.st_dev + 1000) +
            ",\"ino\":" + std::to_string(st.st_ino) + "}\n";
        const std::string journal = j.file("j.jsonl", text);
        must(chmod(journal.c_str(), 0600) == 0, "chmod");
        Result r = restore_run(journal);
        EXPECT_EQ(r.status, 0) << host << "\n" << r.out << r.err;
        EXPECT_EQ(t.exists("r/" + kAside), !c.renamed_back) << host;
        EXPECT_EQ(slurp(file), c.renamed_back ? "moved aside whole" : "") << host;
    }
}

// What a rerun reads: per rank, each entry with what became of it; the
// files in hand that lie under an aside name go back to their names, and
// nothing else is made.
TEST(Manifest, ARerunReadsWhatEachRankRecordedAndPutsBackFilesInHand) {
    TempTree t, j;
    plant(t);
    MpiRun run(j.root(), {t.root()}, 2);
    run.ranks[0].remove(t.path("top/a/x"));
    // Rank 1 was killed with top/b/y.txt moved aside, before its unlink.
    const std::string y = t.path("top/b/y.txt");
    ed::Fd dir(open(t.path("top/b").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string error;
    std::optional<cli::JournalEntry> e = cli::capture_at(dir.get(), "y.txt", cli::Kind::file, y, &error);
    ASSERT_TRUE(e) << error;
    std::vector<cli::JournalEntry> batch{*e};
    ASSERT_TRUE(run.ranks[1].journal->record(&batch));
    must(rename(y.c_str(), t.path("top/b/.edclean-0123456789abcdef").c_str()) == 0, "rename");
    run.ranks[1].journal->flush();

    std::optional<cli::RunRecord> read = cli::read_run(run.manifest.path, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_FALSE(read->manifest.finished);
    EXPECT_EQ(read->manifest.options, std::vector<std::string>{"--hidden"});
    ASSERT_EQ(read->journals.size(), 2u);
    ASSERT_EQ(read->journals[0].entries.size(), 1u);
    EXPECT_EQ(read->journals[0].result_of(read->journals[0].entries[0]).fate, cli::Fate::removed);
    ASSERT_EQ(read->journals[1].entries.size(), 1u);
    EXPECT_EQ(read->journals[1].entries[0].path, y);
    EXPECT_EQ(read->journals[1].result_of(read->journals[1].entries[0]).fate, cli::Fate::unknown);

    for (const cli::JournalFile &jf : read->journals) EXPECT_EQ(cli::put_back_asides(jf), 0);
    EXPECT_TRUE(t.exists("top/b/y.txt"));
    EXPECT_FALSE(t.exists("top/b/.edclean-0123456789abcdef"));
    EXPECT_FALSE(t.exists("top/a/x")) << "a removed entry is for the rerun's scan, not made again";
}

// A rerun's journal is added to the manifest; an entry the first attempt
// had in hand and the rerun removed is restored once, from the record of
// its removal.
TEST(Manifest, AnEntryOfTwoAttemptsIsRestoredOnce) {
    TempTree t, j;
    const std::string y = t.file("r/y.txt");
    MpiRun run(j.root(), {t.path("r")}, 1);
    ed::Fd dir(open(t.path("r").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string error;
    std::optional<cli::JournalEntry> e = cli::capture_at(dir.get(), "y.txt", cli::Kind::file, y, &error);
    ASSERT_TRUE(e) << error;
    std::vector<cli::JournalEntry> batch{*e};
    ASSERT_TRUE(run.ranks[0].journal->record(&batch));  // killed here, before the removal

    Rank rerun{nullptr, {run.manifest.run, 0, cli::host_name(), 1}};
    rerun.journal = cli::Journal::start_rank(j.root(), {t.path("r")}, rerun.who, &error);
    ASSERT_TRUE(rerun.journal) << error;
    run.manifest.journals.push_back({0, 1, rerun.who.host, rerun.journal->path()});
    run.write();
    rerun.remove(y);

    Result r = restore_run(run.manifest.path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Restored 0 of 0 directories and 1 of 1 file from " + run.manifest.path + ".\n");
    EXPECT_TRUE(t.exists("r/y.txt"));
}

// --list shows a run as one line (its journals beside it are not listed
// apart) and --prune deletes it with its journals.
TEST(Manifest, ARunIsListedAsOneLineAndPrunedWhole) {
    State s;
    TempTree t;
    plant(t);
    MpiRun run(s.dir(), {t.root()}, 3);
    clean_by_ranks(t, run);
    Result list = clitest::restore(s, {"--list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out,
              cli::manifest_name(run.manifest.run) + "  " + "2026-12-24 22:00:07  8 removed  " + t.root() + "\n");
    Result all = clitest::restore(s);
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_NE(all.out.find("from " + run.manifest.path), std::string::npos) << "the latest run is the manifest's";
    Result prune = clitest::restore(s, {"--prune", "1d"});
    EXPECT_EQ(prune.out, "Deleted 1 journal older than 1d; 0 left.\n");
    EXPECT_EQ(s.journals(), std::vector<std::string>{});
    EXPECT_EQ(clitest::names_under(s.dir()).size(), 0u);
}
