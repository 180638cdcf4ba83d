// The removal's workers, driven directly: several workers give the outcomes
// of one, and never work in one directory at the same time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "clean/remover.h"
#include "edclean.h"
#include "findings.h"
#include "journal/journal.h"
#include "journal/reader.h"
#include "json_text.h"
#include "protect/protections.h"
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
