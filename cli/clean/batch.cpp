#include "clean/batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>

#include "clean/descriptor_budget.h"
#include "clean/removal.h"
#include "json_text.h"
#include "path_tree.h"

namespace cli {

void RoundTally::count_removed(Kind kind, std::span<const Outcome> outcomes) {
    long long n = 0;
    for (const Outcome &o : outcomes) n += o.removed ? 1 : 0;
    (kind == Kind::file ? files_removed_ : dirs_removed_) += n;
}

void RoundTally::removed(const std::string &path, Kind kind) {
    if (on_removed_) on_removed_(path, kind);
}

void RoundTally::keep(const std::string &path, Kind kind, const Outcome &o) {
    std::lock_guard<std::mutex> lock(kept_mu_);
    kept_.push_back(Kept{path, kind, o.reason, o.code, o.message});
}

void RoundTally::keep(const std::string &path, Kind kind, Own own, const std::string &reason) {
    std::lock_guard<std::mutex> lock(kept_mu_);
    kept_.push_back(Kept{path, kind, reason.empty() ? own_reason(own).words : reason, own_reason(own).code, ""});
}

void RoundTally::attempted(size_t count) {
    long long total = attempted_ += static_cast<long long>(count);
    if (on_progress_) on_progress_(total);
}

namespace {

// An entry of a batch on its way to the library.
struct Pending {
    const std::string *path;
    size_t slice;     // index into the batch's slices
    long long n = 0;  // its journal number, 0 without a journal
};

// Why a parent directory could not be opened to record its entries.
std::string unreachable(int error) {
    if (error == ELOOP || error == ENOTDIR) return "a directory above it was replaced by a symbolic link";
    if (error == ENOENT) return "it was gone before it could be removed";
    return std::string("cannot open its directory for the journal: ") + std::strerror(error);
}

// The entries of the next library call: fewer after a call that took more
// than 50 ms (a slow file system), so that a stop request waits for little;
// more again, up to `most`, after quick ones.
size_t next_call_size(size_t now, std::chrono::steady_clock::duration took, size_t most) {
    if (took > std::chrono::milliseconds(50)) return std::max<size_t>(1, now / 2);
    if (took < std::chrono::milliseconds(10)) return std::min(most, now * 2);
    return now;
}

class Batch {
public:
    Batch(const std::vector<Slice> &slices, const BatchRules &rules, RoundTally *tally)
        : slices_(slices), rules_(rules), tally_(tally), parents_(slices.size(), rules.parents) {}

    bool run();

private:
    void take(const Slice &s, size_t i);
    bool record();
    void remove();
    bool outcomes();

    const std::vector<Slice> &slices_;
    const BatchRules &rules_;
    RoundTally *tally_;
    ParentDirs parents_;  // with a journal, one per slice, at most rules_.parents open at once
    std::vector<JournalEntry> records_;
    std::vector<Pending> pending_;
    std::vector<Outcome> outcomes_;  // one per pending entry
};

bool Batch::run() {
    try {
        for (size_t i = 0; i < slices_.size(); i++) take(slices_[i], i);
        if (!record()) return false;
        remove();
        return outcomes();
    } catch (const std::bad_alloc &) {
        // Wherever it ran out, the journal holds only what is true: the
        // records and outcomes are each written whole or not at all, and an
        // entry whose library call was in hand (it may have removed what it
        // could not report) keeps its record without an outcome.
        tally_->ran_out_of_memory();
        return true;
    }
}

// Each entry whose name the library can be sent is pending; with a
// journal, only once its record is taken, with the parent's times before
// the batch.
void Batch::take(const Slice &s, size_t i) {
    int parent = -1, open_error = 0;
    struct stat pst {};
    bool times = false;
    if (rules_.journal) {
        parent = parents_.open(i, *s.parent);
        open_error = parent < 0 ? errno : 0;
        times = parent >= 0 && fstat(parent, &pst) == 0;
    }
    for (const std::string *each : s.paths) {
        const std::string &path = *each;
        if (!json_writable(path)) {
            if (rules_.journal) {
                tally_->keep(path, rules_.kind, Own::not_recorded,
                             "the journal cannot hold its name (it is not UTF-8)");
            } else {
                tally_->keep(path, rules_.kind, Own::not_utf8);
            }
            continue;
        }
        if (rules_.journal) {
            std::string error;
            std::optional<JournalEntry> e;
            if (parent < 0) {
                error = unreachable(open_error);
            } else {
                e = capture_at(parent, base_name(path), rules_.kind, path, &error);
            }
            if (!e) {
                tally_->keep(path, rules_.kind, Own::not_recorded, error);
                continue;
            }
            if (times) e->parent_times = std::make_pair(nanoseconds(pst.st_atim), nanoseconds(pst.st_mtim));
            records_.push_back(std::move(*e));
        }
        pending_.push_back(Pending{&path, i});
    }
    if (rules_.journal) parents_.done_with(i);
}

// The batch's records, forced to the disk; false when the journal broke:
// nothing of the batch may be removed.
bool Batch::record() {
    if (!rules_.journal || records_.empty()) return true;
    if (!rules_.journal->record(&records_)) return false;
    for (size_t k = 0; k < records_.size(); k++) pending_[k].n = records_[k].n;
    return true;
}

// The pending entries in library calls of up to rules_.call entries (fewer
// where calls are slow); once the run is stopping, the rest is not
// attempted.
void Batch::remove() {
    outcomes_.resize(pending_.size());
    size_t per_call = rules_.call;
    for (size_t at = 0, end; at < pending_.size() && !rules_.stopping() && !tally_->out_of_memory(); at = end) {
        end = std::min(pending_.size(), at + per_call);
        Paths chunk;
        for (size_t k = at; k < end; k++) chunk.push_back(*pending_[k].path);
        auto started = std::chrono::steady_clock::now();
        std::vector<Outcome> got = rules_.kind == Kind::file ? remove_listed(rules_.policy, chunk, {})
                                                             : remove_listed(rules_.policy, {}, chunk);
        per_call = next_call_size(per_call, std::chrono::steady_clock::now() - started, rules_.call);
        for (size_t k = at; k < end; k++) outcomes_[k] = std::move(got[k - at]);
        tally_->count_removed(rules_.kind, std::span(outcomes_).subspan(at, end - at));
        bool refused_for_memory = false;
        for (size_t k = at; k < end; k++) {
            const Outcome &o = outcomes_[k];
            if (o.removed) {
                tally_->removed(*pending_[k].path, rules_.kind);
            } else {
                tally_->keep(*pending_[k].path, rules_.kind, o);
                refused_for_memory = refused_for_memory || for_want_of_memory(o.code);
            }
        }
        tally_->attempted(end - at);
        if (refused_for_memory) tally_->ran_out_of_memory();  // it removed nothing, and stops the run
    }
}

// With a journal, the outcomes, with each parent's modification time after
// the batch; false when they could not be written.
bool Batch::outcomes() {
    if (!rules_.journal || pending_.empty()) return true;
    std::vector<std::optional<int64_t>> mtimes(slices_.size());
    for (size_t i = 0; i < slices_.size(); i++) {
        struct stat st {};
        int parent = parents_.again(i);
        if (parent >= 0 && fstat(parent, &st) == 0) mtimes[i] = nanoseconds(st.st_mtim);
    }
    std::vector<Done> done;
    for (size_t k = 0; k < pending_.size(); k++) {
        bool removed = outcomes_[k].removed;
        done.push_back(Done{pending_[k].n, removed, removed ? mtimes[pending_[k].slice] : std::nullopt});
    }
    return rules_.journal->outcomes(done);
}

}  // namespace

bool remove_batch(const std::vector<Slice> &slices, const BatchRules &rules, RoundTally *tally) {
    return Batch(slices, rules, tally).run();
}

}  // namespace cli
