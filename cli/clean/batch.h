// One batch of a round's removals, and the journal's protocol around it:
// each entry's record is taken on its parent directory opened without
// following links, the batch's records are forced to the disk, the entries
// are removed in library calls, and then their outcomes are written with
// each parent's modification time after the batch. Without a journal, only
// the library calls. Nothing of a batch is removed before its records are
// on the disk.
#ifndef EDCLEAN_CLI_CLEAN_BATCH_H
#define EDCLEAN_CLI_CLEAN_BATCH_H

#include <atomic>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base.h"
#include "clean/reasons.h"
#include "edclean_protect.h"
#include "journal/journal.h"

namespace cli {

struct Outcome;

struct Kept {
    std::string path;
    Kind kind = Kind::file;
    std::string reason;   // in plain words
    std::string code;     // the library's code, or the program's own
    std::string message;  // the library's message; empty for the program's own
};

// Listed entries of one parent directory, of one kind, taken into a batch
// (the paths stay where the round's lists hold them).
struct Slice {
    const std::string *parent;
    std::span<const std::string *const> paths;
};

// What a round's batches did so far, shared by its workers: every member
// but kept() may be called from several threads at once.
class RoundTally {
public:
    // on_progress: called with each count of entries done; on_removed: for
    // each entry removed, as its library call returns. Either may be empty.
    RoundTally(const std::function<void(long long)> &on_progress,
               const std::function<void(const std::string &, Kind)> &on_removed)
        : on_progress_(on_progress), on_removed_(on_removed) {}

    // The removals among the outcomes of a library call, counted before
    // anything else is done with them (which may run out of memory).
    void count_removed(Kind kind, std::span<const Outcome> outcomes);
    // An entry removed and counted: on_removed.
    void removed(const std::string &path, Kind kind);
    void keep(const std::string &path, Kind kind, const Outcome &o);
    // own: the program's own reason, when the library was not asked;
    // reason: its words, when more is known than the table's.
    void keep(const std::string &path, Kind kind, Own own, const std::string &reason = "");
    // count entries more were attempted.
    void attempted(size_t count);
    // Memory ran out in a batch, the program's or the library's: the
    // round starts nothing more.
    void ran_out_of_memory() { out_of_memory_ = true; }
    bool out_of_memory() const { return out_of_memory_; }

    long long files_removed() const { return files_removed_; }
    long long dirs_removed() const { return dirs_removed_; }
    // The kept entries so far; only while no batch runs.
    std::vector<Kept> &kept() { return kept_; }

private:
    const std::function<void(long long)> &on_progress_;
    const std::function<void(const std::string &, Kind)> &on_removed_;
    std::atomic<long long> files_removed_{0}, dirs_removed_{0}, attempted_{0};
    std::atomic<bool> out_of_memory_{false};
    std::mutex kept_mu_;
    std::vector<Kept> kept_;  // guarded by kept_mu_
};

struct BatchRules {
    Kind kind = Kind::file;
    BatchJournal *journal = nullptr;  // none: --no-journal
    // The policy's run, which judges every entry before the library removes
    // it.
    edclean_protect *policy = nullptr;
    // At most this many entries per library call; fewer after slow calls.
    size_t call = 2048;
    // At most this many parent directories kept open through the batch
    // (clean/descriptor_budget.h shares them out); the others are opened
    // again, and checked, for the outcomes.
    size_t parents = 64;
    // True once the run must start no further library call.
    std::function<bool()> stopping;
};

// Removes the entries of the slices, each slice's parent worked in by this
// caller alone, and counts what happened into *tally. An entry that cannot
// be sent to the library, or with a journal cannot be recorded, is kept
// with the program's reason; once rules.stopping() the entries not yet
// sent are neither removed nor kept (and, with a journal, their outcomes
// say kept). false when the journal broke: the batch's records were not
// all forced to the disk, so nothing of it was removed, or its outcomes
// could not be written.
//
// Out of memory is an outcome, never an exception: the batch ends where it
// ran out, tally->out_of_memory() says so, and the records stay true (an
// entry whose library call was in hand has no outcome, which the journal
// reads as "may have been removed"). A library call refused for want of
// memory keeps its entries and ends the batch alike.
bool remove_batch(const std::vector<Slice> &slices, const BatchRules &rules, RoundTally *tally);

}  // namespace cli

#endif
