// Removing one round's findings with several workers: the files first, then
// the directories level by level, deepest first. Each level's entries are
// shared out by parent directory, so that no two workers ever work in the
// same directory at once (they would only wait on its lock), and are removed
// in batches (clean/batch.h): with a journal, a batch is recorded and forced
// to the disk before any of it is removed, and its outcomes are written
// after it.
#ifndef EDCLEAN_CLI_REMOVER_H
#define EDCLEAN_CLI_REMOVER_H

#include <functional>
#include <string>
#include <vector>

#include "clean/batch.h"
#include "journal/journal.h"

namespace cli {

struct RemovalPlan {
    unsigned workers = 1;             // the calling thread is one of them
    BatchJournal *journal = nullptr;  // none: --no-journal
    // The policy's run, which judges every entry again before the library
    // removes it (policy/protections.h).
    edclean_protect *policy = nullptr;
    // At most this many entries per batch; with a journal each batch costs
    // one flush to the disk.
    size_t batch = 2048;
    // At most this many entries per library call (each call has a cost of
    // its own, such as reading the mount tables): a stop request waits for
    // the call in hand (calls that take more than 50 ms are made smaller).
    size_t call = 2048;
    // True once the run must start no further library call (a stop
    // signal came); may be called from several threads. Empty: never.
    std::function<bool()> stop;
    // At most this many parent directories a worker keeps open through a
    // batch (clean/descriptor_budget.h shares them out); the others are
    // opened again, and checked, for the outcomes.
    size_t parents = 64;
    // For the tests: called by a worker as it starts (true) and ends (false)
    // its work in a parent directory. May be called from several threads.
    std::function<void(const std::string &parent, bool entering)> on_parent;
    // Called with each count of entries done, from any worker.
    std::function<void(long long done)> on_progress;
    // Called for each entry removed, as its library call returns, from any
    // worker.
    std::function<void(const std::string &path, Kind kind)> on_removed;
};

struct RoundDone {
    long long files_removed = 0;
    long long dirs_removed = 0;
    std::vector<Kept> kept;  // with the reasons, in no particular order
    // Memory ran out: the round stopped where it did (the kept list may
    // miss entries; the counts hold).
    bool out_of_memory = false;
};

// Removes the files, then the directories (any order; a directory goes only
// after the listed directories inside it, and not at all while it still
// holds an entry that was kept). Stops starting new library calls once
// plan.stop(), the journal is broken or memory ran out; the entries not
// attempted then are neither removed nor kept. No exception leaves it or a
// worker.
RoundDone remove_round(const Paths &files, const Paths &dirs, const RemovalPlan &plan);

}  // namespace cli

#endif
