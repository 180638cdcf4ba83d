#include "clean/remover.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "path_tree.h"

namespace cli {

namespace {

// Listed entries, where the round's lists hold them.
using Listed = std::vector<const std::string *>;

// The listed entries of one parent directory in one level.
struct Group {
    std::string parent;
    Listed paths;
};
using Level = std::vector<Group>;

Level by_parent(const Listed &paths) {
    Level level;
    std::unordered_map<std::string, size_t> at;
    for (const std::string *p : paths) {
        std::string parent = parent_of(*p);
        auto [it, fresh] = at.emplace(parent, level.size());
        if (fresh) level.push_back(Group{std::move(parent), {}});
        level[it->second].paths.push_back(p);
    }
    return level;
}

Listed listed(const Paths &paths) {
    Listed out;
    out.reserve(paths.size());
    for (const std::string &p : paths) out.push_back(&p);
    return out;
}

// Blocks every signal on the calling thread for its lifetime, so that the
// threads it starts leave the program's handlers to the thread that runs
// them.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

class Round {
public:
    explicit Round(const RemovalPlan &plan) : plan_(plan), tally_(plan.on_progress, plan.on_removed) {
        rules_.journal = plan.journal;
        rules_.policy = plan.policy;
        rules_.call = plan.call;
        rules_.parents = plan.parents;
        rules_.stopping = [this] { return stopping(); };
    }

    // Removes one level's groups with the plan's workers.
    void level(const Level &groups, Kind kind);
    RoundDone result();
    // Drops the directories that still hold a kept entry, keeping them.
    Listed not_holding_kept(std::span<const std::string> dirs);
    void ran_out_of_memory() { tally_.ran_out_of_memory(); }
    bool stopping() const {
        return (plan_.stop && plan_.stop()) || (plan_.journal && plan_.journal->broken()) || tally_.out_of_memory();
    }

private:
    void work();
    void take_groups();
    bool batch(const std::vector<Slice> &slices);

    const RemovalPlan &plan_;
    RoundTally tally_;
    BatchRules rules_;
    const Level *groups_ = nullptr;
    size_t batch_ = 1;  // entries per batch in this level
    std::atomic<size_t> next_group_{0};
    size_t kept_seen_ = 0;                     // kept entries already looked at by not_holding_kept
    std::unordered_set<std::string> holding_;  // directories that hold a kept entry
};

// A level's batches are small enough that every worker gets a share (a
// level of 2,000 directories is not one worker's single batch), and no
// smaller than a library call or 1,024 entries, whichever is less (each
// batch costs a flush of the journal).
size_t batch_for(const Level &groups, const RemovalPlan &plan) {
    size_t entries = 0;
    for (const Group &g : groups) entries += g.paths.size();
    size_t share = entries / (std::max(1u, plan.workers) * 4);
    return std::min(plan.batch, std::max(std::min<size_t>(plan.call, 1024), share));
}

void Round::level(const Level &groups, Kind kind) {
    groups_ = &groups;
    rules_.kind = kind;
    batch_ = batch_for(groups, plan_);
    next_group_ = 0;
    std::vector<std::thread> helpers;
    {
        SignalsBlocked blocked;
        unsigned wanted = std::min<size_t>(plan_.workers, groups.size());
        for (unsigned i = 1; i < wanted; i++) {
            try {
                helpers.emplace_back([this] { work(); });
            } catch (const std::exception &) {  // std::system_error, or std::bad_alloc for the thread's state
                break;                          // fewer workers do the same work
            }
        }
    }
    work();
    for (std::thread &t : helpers) t.join();
}

RoundDone Round::result() {
    return RoundDone{tally_.files_removed(), tally_.dirs_removed(), std::move(tally_.kept()), tally_.out_of_memory()};
}

// A worker: no exception leaves it.
void Round::work() {
    try {
        take_groups();
    } catch (const std::bad_alloc &) {
        tally_.ran_out_of_memory();  // between batches: nothing is in hand
    }
}

// Takes groups whole, so that a directory is only ever worked in by the
// worker that took it, and fills batches of up to batch_ entries.
void Round::take_groups() {
    const Group *g = nullptr;
    size_t at = 0;
    while (!stopping()) {
        std::vector<Slice> slices;
        size_t n = 0;
        while (n < batch_) {
            if (!g || at == g->paths.size()) {
                size_t i = next_group_.fetch_add(1);
                if (i >= groups_->size()) break;
                g = &(*groups_)[i];
                at = 0;
            }
            size_t take = std::min(g->paths.size() - at, batch_ - n);
            slices.push_back(Slice{&g->parent, std::span(g->paths).subspan(at, take)});
            at += take;
            n += take;
        }
        if (slices.empty() || !batch(slices)) return;
    }
}

// false when the journal broke: this worker stops, and the others at their
// next batch, through stopping().
bool Round::batch(const std::vector<Slice> &slices) {
    if (plan_.on_parent) {
        for (const Slice &s : slices) plan_.on_parent(*s.parent, true);
    }
    bool journal_ok = remove_batch(slices, rules_, &tally_);
    if (plan_.on_parent) {
        for (const Slice &s : slices) plan_.on_parent(*s.parent, false);
    }
    return journal_ok;
}

// A directory that still holds an entry kept in this round cannot be
// empty; the library is not asked, and the reason says what holds it. A
// kept entry that is gone since holds nothing.
Listed Round::not_holding_kept(std::span<const std::string> dirs) {
    std::vector<Kept> &kept = tally_.kept();
    for (; kept_seen_ < kept.size(); kept_seen_++) {
        const std::string &p = kept[kept_seen_].path;
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) continue;
        for (std::string_view up : ancestors(p)) {
            if (!holding_.emplace(up).second) break;  // its ancestors are in already
        }
    }
    Listed out;
    for (const std::string &d : dirs) {
        if (holding_.count(d)) {
            tally_.keep(d, Kind::dir, Own::inside_kept);
        } else {
            out.push_back(&d);
        }
    }
    kept_seen_ = kept.size();
    return out;
}

}  // namespace

RoundDone remove_round(const Paths &files, const Paths &dirs, const RemovalPlan &plan) {
    Round round(plan);
    try {
        round.level(by_parent(listed(files)), Kind::file);
        Paths sorted = dirs;
        sort_for_removal(&sorted);
        for (size_t at = 0; at < sorted.size() && !round.stopping();) {
            size_t end = at;
            while (end < sorted.size() && depth(sorted[end]) == depth(sorted[at])) end++;
            round.level(by_parent(round.not_holding_kept(std::span(sorted).subspan(at, end - at))), Kind::dir);
            at = end;
        }
    } catch (const std::bad_alloc &) {
        round.ran_out_of_memory();  // between levels: no worker is at work
    }
    return round.result();
}

}  // namespace cli
