// The removal's workers, driven directly: several workers give the outcomes
// of one, and never work in one directory at the same time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "clean/descriptor_budget.h"
#include "open_files.h"

#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "clean/reasons.h"
#include "clean/remover.h"
#include "edclean.h"
#include "findings.h"
#include "journal/journal.h"
#include "journal/reader.h"
#include "json_text.h"
#include "policy/protections.h"
#include "support/fixture.h"

using edtest::TempTree;

namespace {

// What a round did, in a form two rounds can be compared by: every path
// relative to the tree, removed or kept with its reason.
struct Outcomes {
    long long files = 0, dirs = 0;
    std::map<std::string, std::string> kept;
    bool operator==(const Outcomes &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Outcomes &o) {
    os << o.files << " files, " << o.dirs << " dirs removed;";
    for (const auto &[p, why] : o.kept) os << " kept " << p << " (" << why << ")";
    return os;
}

// The library's findings for the tree (it must scan a root before it
// removes anything below it).
cli::Findings scan(const TempTree &t) {
    std::optional<std::string> doc = edtest::scan_json(edtest::json_array({t.root()}).c_str());
    EXPECT_TRUE(doc.has_value());
    std::optional<cli::Findings> f = cli::read_findings(doc ? *doc : "");
    EXPECT_TRUE(f.has_value());
    return f ? *f : cli::Findings{};
}

// A tree, and what happens to it between the scan and the removal.
struct Shape {
    const char *what;
    std::function<void(TempTree &)> plant;
    std::function<void(TempTree &)> after_scan;
};

Outcomes remove_with(unsigned workers, const Shape &shape, cli::RemovalPlan plan = {}) {
    TempTree t;
    shape.plant(t);
    cli::Findings f = scan(t);
    if (shape.after_scan) shape.after_scan(t);
    cli::PolicyRun policy({}, "", true, false);
    plan.policy = policy.get();
    plan.workers = workers;
    plan.batch = 7;  // batches that end inside a directory and span several
    plan.call = 3;
    cli::RoundDone done = cli::remove_round(f.zero_files, f.empty_dirs, plan);
    Outcomes o{done.files_removed, done.dirs_removed, {}};
    for (const cli::Kept &k : done.kept) o.kept[k.path.substr(t.root().size())] = k.reason;
    return o;
}

void many(TempTree &t, int dirs, int files) {
    for (int d = 0; d < dirs; d++) {
        t.file("d" + std::to_string(d) + "/data", "x");
        t.chain("d" + std::to_string(d), 3, "c");
        for (int f = 0; f < files; f++) t.file("d" + std::to_string(d) + "/z" + std::to_string(f));
    }
}

const Shape kShapes[] = {
    {"directories of files, data and chains", [](TempTree &t) { many(t, 12, 9); }, nullptr},
    {"one flat directory", [](TempTree &t) { many(t, 1, 60); }, nullptr},
    {"empty directories under a few",
     [](TempTree &t) {
         for (int p = 0; p < 5; p++) {
             for (int e = 0; e < 11; e++) t.dir("p" + std::to_string(p) + "/e" + std::to_string(e));
         }
     },
     nullptr},
    {"a file written to and a directory that gains a file",
     [](TempTree &t) {
         many(t, 6, 4);
         t.dir("grows/deeper/deepest");
     },
     [](TempTree &t) {
         std::ofstream(t.path("d2/z1")) << "now data";
         t.file("grows/deeper/new", "x");
     }},
    {"a file replaced by a link and one gone",
     [](TempTree &t) {
         many(t, 4, 3);
         t.dir("chain/of/dirs");
         t.file("chain/of/dirs/z");
     },
     [](TempTree &t) {
         unlink(t.path("d1/z0").c_str());
         t.link("d1/z0", "/");
         unlink(t.path("d3/z2").c_str());
     }},
};

}  // namespace

// The same trees, changed the same way between scan and removal, give the
// same outcomes with one worker and with four: what is removed, what is kept
// and why (a directory holding a kept entry is kept too).
TEST(RemoverWorkers, SeveralWorkersGiveTheOutcomesOfOne) {
    for (const Shape &shape : kShapes) {
        Outcomes one = remove_with(1, shape);
        Outcomes four = remove_with(4, shape);
        EXPECT_EQ(four, one) << shape.what;
        EXPECT_GT(one.files + one.dirs, 0) << shape.what;
        if (shape.after_scan) {
            EXPECT_FALSE(one.kept.empty()) << shape.what;
        }
    }
}

// With six workers, no two are ever at work in the same directory, however
// the batches cut the directories; and every entry is removed.
TEST(RemoverWorkers, NoTwoWorkersEverWorkInTheSameDirectory) {
    std::mutex mu;
    std::map<std::string, int> inside;
    std::set<std::string> seen;
    int overlaps = 0;
    cli::RemovalPlan plan;
    plan.on_parent = [&](const std::string &parent, bool entering) {
        std::lock_guard<std::mutex> lock(mu);
        int &n = inside[parent];
        n += entering ? 1 : -1;
        if (n > 1) overlaps++;
        seen.insert(parent);
    };
    Shape shape{"wide", [](TempTree &t) { many(t, 40, 20); }, nullptr};
    Outcomes o = remove_with(6, shape, plan);
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(o, (Outcomes{40 * 20, 40 * 3, {}}));
    EXPECT_EQ(seen.size(), 40u * 3);  // d, d/c and d/c/c of each
    for (const auto &[parent, n] : inside) EXPECT_EQ(n, 0) << parent;
}

// Six workers sharing one journal: every entry has one record, the numbers
// run 1..N without a gap or a repeat, every record has its outcome, and
// what the outcomes call removed is what went.
TEST(RemoverWorkers, WorkersSharingAJournalRecordEveryEntryOnce) {
    TempTree state;
    Shape shape{"wide", [](TempTree &t) { many(t, 30, 15); }, nullptr};
    TempTree t;
    shape.plant(t);
    cli::Findings f = scan(t);
    std::string error;
    std::unique_ptr<cli::Journal> journal = cli::Journal::start(state.path("j"), {t.root()}, &error);
    ASSERT_TRUE(journal) << error;
    cli::PolicyRun policy({}, "", true, false);
    cli::RemovalPlan plan;
    plan.policy = policy.get();
    plan.workers = 6;
    plan.journal = journal.get();
    plan.batch = 11;
    plan.call = 4;
    cli::RoundDone done = cli::remove_round(f.zero_files, f.empty_dirs, plan);
    ASSERT_TRUE(journal->flush());
    EXPECT_EQ(done.files_removed, 30 * 15);
    EXPECT_EQ(done.dirs_removed, 30 * 3);
    std::optional<cli::JournalFile> j = cli::read_journal(journal->path(), &error);
    ASSERT_TRUE(j) << error;
    EXPECT_TRUE(j->problems.empty());
    std::set<long long> numbers;
    std::set<std::string> paths;
    for (const cli::JournalEntry &e : j->entries) {
        numbers.insert(e.n);
        paths.insert(e.path);
        EXPECT_EQ(j->result_of(e).fate, cli::Fate::removed) << e.path;
        EXPECT_TRUE(e.dev_ino.has_value()) << e.path;
    }
    const size_t all = f.zero_files.size() + f.empty_dirs.size();
    EXPECT_EQ(j->entries.size(), all);
    EXPECT_EQ(paths.size(), all);
    ASSERT_EQ(numbers.size(), all);
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), static_cast<long long>(all));
}

// A request the library refuses as a whole keeps its entries with the
// library's own code for the refusal; a message it does not list has none.
TEST(RemoverReasons, ARequestRefusedAsAWholeTakesTheLibrarysCodeForItsMessage) {
    const struct {
        const char *message;
        const char *code;
    } cases[] = {
        {"out of memory", "out_of_memory"},
        {"refused: mount table unreadable", "mount_table_unreadable"},
        {"invalid request_json", "invalid_request_json"},
        {"dirs must be an array of strings", "dirs_not_strings"},
        {"out of memory!", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        const char *code = cli::refusal_code(c.message);
        EXPECT_STREQ(code, c.code) << c.message;
    }
}

namespace {

// A journal that checks the order of the protocol as it goes: every entry
// is still there when its record is forced, an outcome says removed only of
// an entry that is gone; it breaks at the record or outcomes call chosen.
class WatchingJournal final : public cli::BatchJournal {
public:
    WatchingJournal(int break_record_at, int break_outcomes_at)
        : break_record_at_(break_record_at), break_outcomes_at_(break_outcomes_at) {}
    bool broken() const override { return broken_; }
    bool record(std::vector<cli::JournalEntry> *entries) override {
        std::lock_guard<std::mutex> lock(mu_);
        if (broken_ || ++records_ == break_record_at_) return !(broken_ = true);
        for (cli::JournalEntry &e : *entries) {
            struct stat st;
            if (lstat(e.path.c_str(), &st) != 0) faults.push_back("recorded after it went: " + e.path);
            e.n = ++next_;
            recorded++;
        }
        return true;
    }
    bool outcomes(const std::vector<cli::Done> &done) override {
        std::lock_guard<std::mutex> lock(mu_);
        if (broken_ || ++outcomes_ == break_outcomes_at_) return !(broken_ = true);
        for (const cli::Done &d : done) {
            if (d.n < 1 || d.n > next_) faults.push_back("an outcome of no record: " + std::to_string(d.n));
        }
        return true;
    }
    std::vector<std::string> faults;
    long long recorded = 0;

private:
    const int break_record_at_, break_outcomes_at_;
    std::mutex mu_;
    bool broken_ = false;
    int records_ = 0, outcomes_ = 0;
    long long next_ = 0;
};

}  // namespace

// Through the journal interface: each batch is recorded before any of it
// goes, and a journal that breaks at a record or at the outcomes of a batch
// stops the removal there: what went is exactly what was recorded before.
TEST(RemoverWorkers, NothingGoesThatTheJournalDidNotRecordFirst) {
    const struct {
        const char *what;
        int break_record_at, break_outcomes_at;
        bool all_go;
    } cases[] = {
        {"a journal that never breaks", 0, 0, true},
        {"one that breaks at the second record", 2, 0, false},
        {"one that breaks at the first outcomes", 0, 1, false},
    };
    for (const auto &c : cases) {
        TempTree t;
        many(t, 5, 10);
        cli::Findings f = scan(t);
        WatchingJournal journal(c.break_record_at, c.break_outcomes_at);
        cli::PolicyRun policy({}, "", true, false);
        cli::RemovalPlan plan;
        plan.policy = policy.get();
        plan.journal = &journal;
        plan.batch = 7;
        plan.call = 3;
        cli::RoundDone done = cli::remove_round(f.zero_files, f.empty_dirs, plan);
        EXPECT_TRUE(journal.faults.empty()) << c.what << ": " << journal.faults.front();
        const long long all = static_cast<long long>(f.zero_files.size() + f.empty_dirs.size());
        EXPECT_EQ(done.files_removed + done.dirs_removed, c.all_go ? all : 7) << c.what;
        EXPECT_EQ(journal.recorded, c.all_go ? all : 7) << c.what;
    }
}

// ---- the descriptors a removal holds ---------------------------------------

namespace {

// The journal's outcomes of a clean of the tree with `parents` descriptors
// per worker: per path, the fate and whether the parent's time after the
// batch was recorded.
std::map<std::string, std::string> journal_outcomes(size_t parents) {
    TempTree t, state;
    many(t, 25, 4);
    cli::Findings f = scan(t);
    std::string error;
    std::unique_ptr<cli::Journal> journal = cli::Journal::start(state.path("j"), {t.root()}, &error);
    EXPECT_TRUE(journal) << error;
    if (!journal) return {};
    cli::PolicyRun policy({}, "", true, false);
    cli::RemovalPlan plan;
    plan.policy = policy.get();
    plan.workers = 3;
    plan.journal = journal.get();
    plan.parents = parents;
    cli::remove_round(f.zero_files, f.empty_dirs, plan);
    EXPECT_TRUE(journal->flush());
    std::optional<cli::JournalFile> j = cli::read_journal(journal->path(), &error);
    EXPECT_TRUE(j) << error;
    std::map<std::string, std::string> out;
    for (const cli::JournalEntry &e : j ? j->entries : std::vector<cli::JournalEntry>{}) {
        const auto &r = j->result_of(e);
        out[e.path.substr(t.root().size())] = std::string(r.fate == cli::Fate::removed ? "removed" : "kept") +
                                              (r.parent_mtime_ns ? " with the parent's time" : "");
    }
    return out;
}

}  // namespace

// A worker that may keep one parent open opens the others again for their
// times after the batch, and records what one keeping them all records.
TEST(RemoverDescriptors, OneParentHeldRecordsWhatAllHeldRecord) {
    std::map<std::string, std::string> all = journal_outcomes(1000), one = journal_outcomes(1);
    EXPECT_EQ(one, all);
    ASSERT_FALSE(all.empty());
    for (const auto &[path, what] : all) EXPECT_EQ(what, "removed with the parent's time") << path;
}

// A parent opened again is taken only while it is the same directory.
TEST(RemoverDescriptors, AParentOpenedAgainMustBeTheSameDirectory) {
    TempTree t;
    const std::string a = t.dir("a"), b = t.dir("b"), c = t.dir("c");
    cli::ParentDirs parents(3, 1);
    struct stat first {};
    for (size_t i = 0; i < 3; i++) {
        int fd = parents.open(i, i == 0 ? a : i == 1 ? b : c);
        ASSERT_GE(fd, 0);
        parents.done_with(i);
    }
    ASSERT_EQ(rename(b.c_str(), t.path("b-moved").c_str()), 0);
    t.dir("b");  // another directory by that name
    EXPECT_EQ(parents.again(1), -1) << "a directory put in the place of the one opened";
    int held = parents.again(0);
    ASSERT_GE(held, 0);
    ASSERT_EQ(fstat(held, &first), 0);
    struct stat want {};
    ASSERT_EQ(stat(a.c_str(), &want), 0);
    EXPECT_EQ(first.st_ino, want.st_ino);
    int again = parents.again(2);
    ASSERT_GE(again, 0) << "the same directory, opened again";
    struct stat got {};
    ASSERT_EQ(fstat(again, &got), 0);
    ASSERT_EQ(stat(c.c_str(), &want), 0);
    EXPECT_EQ(got.st_ino, want.st_ino);
}

// The workers' shares fit below the limit, whatever it is, with room for
// each one's library call.
TEST(RemoverDescriptors, TheSharesFitBelowTheLimit) {
    for (rlim_t limit : {rlim_t{24}, rlim_t{64}, rlim_t{1024}}) {
        int status = edtest::in_child([limit] {
            rlimit rl{limit, limit};
            if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return false;
            cli::DescriptorShare s = cli::share_descriptors(8);
            size_t open_now = 0;
            for (int fd = 0; fd < static_cast<int>(limit); fd++) open_now += fcntl(fd, F_GETFD) != -1;
            size_t needed = open_now + s.workers * (s.parents + 6);
            std::fprintf(stderr, "limit %d: %u workers, %zu parents each\n", static_cast<int>(limit), s.workers,
                         s.parents);
            return s.workers >= 1 && s.parents >= 1 && needed <= limit;
        });
        EXPECT_EQ(status, 0) << "limit " << limit;
    }
}

// The program raises its soft limit to the hard one, at most
// kMostOpenFiles, and a child it forks starts with the limit it was given.
TEST(RemoverDescriptors, TheLimitIsRaisedAndGivenBackToChildren) {
    struct Row {
        rlim_t soft, hard, raised;
    } rows[] = {{64, 4096, 4096}, {64, 64, 64}, {64, cli::kMostOpenFiles * 2, cli::kMostOpenFiles}};
    for (const Row &row : rows) {
        int status = edtest::in_child([row] {
            rlimit rl{row.soft, row.hard};
            if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return true;  // a hard limit above what may be set
            cli::raise_open_files();
            getrlimit(RLIMIT_NOFILE, &rl);
            if (rl.rlim_cur != row.raised) {
                std::fprintf(stderr, "raised to %llu\n", static_cast<unsigned long long>(rl.rlim_cur));
                return false;
            }
            pid_t pid = fork();
            if (pid == 0) {
                getrlimit(RLIMIT_NOFILE, &rl);
                _exit(rl.rlim_cur == row.soft ? 0 : 1);
            }
            int st = -1;
            return pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
        });
        EXPECT_EQ(status, 0) << row.soft << "/" << row.hard;
    }
}
