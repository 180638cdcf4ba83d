#include "clean/remover.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base.h"
#include "common/open_no_symlinks.h"
#include "json_text.h"
#include "path_tree.h"
#include "ui/interrupt.h"

namespace cli {

namespace {

// The listed entries of one parent directory in one level.
struct Group {
    std::string parent;
    Paths paths;
};
using Level = std::vector<Group>;

// Part of a group, taken into one batch.
struct Slice {
    const Group *group;
    size_t begin, end;
};

// An entry of a batch on its way to the library.
struct Pending {
    const std::string *path;
    size_t slice;     // index into the batch's slices
    long long n = 0;  // its journal number, 0 without a journal
};

Level by_parent(const Paths &paths) {
    Level level;
    std::unordered_map<std::string, size_t> at;
    for (const std::string &p : paths) {
        std::string parent = parent_of(p);
        auto [it, fresh] = at.emplace(parent, level.size());
        if (fresh) level.push_back(Group{std::move(parent), {}});
        level[it->second].paths.push_back(p);
    }
    return level;
}

// The name of path inside its parent directory.
std::string name_in(const std::string &parent, const std::string &path) {
    return path.substr(parent == "/" ? 1 : parent.size() + 1);
}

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
    explicit Round(const RemovalPlan &plan) : plan_(plan) {}

    // Removes one level's groups with the plan's workers.
    void level(const Level &groups, Kind kind);
    RoundDone &result() { return done_; }
    // Drops the directories that still hold a kept entry, keeping them.
    Paths not_holding_kept(const Paths &dirs);

private:
    bool stopping() const { return interrupted() || (plan_.journal && plan_.journal->broken()); }
    void work();
    void batch(const std::vector<Slice> &slices);
    bool record(const std::vector<Slice> &slices, std::vector<Pending> *pending, std::vector<ed::Fd> *parents);
    void record_slice(const Slice &s, size_t i, const ed::Fd &parent, std::vector<JournalEntry> *entries,
                      std::vector<Pending> *pending);
    void remove(const std::vector<Slice> &slices, const std::vector<Pending> &pending,
                const std::vector<ed::Fd> &parents);
    // code: the program's own name for why, when the library was not asked.
    void keep(const std::string &path, const std::string &reason, const char *code);
    void keep(const std::string &path, const Outcome &o);

    const RemovalPlan &plan_;
    const Level *groups_ = nullptr;
    Kind kind_ = Kind::file;
    size_t batch_ = 1;  // entries per batch in this level
    std::atomic<size_t> next_group_{0};
    std::atomic<long long> files_removed_{0}, dirs_removed_{0}, progress_{0};
    std::mutex kept_mu_;
    RoundDone done_;                           // kept guarded by kept_mu_ while a level runs
    size_t kept_seen_ = 0;                     // kept entries already looked at by not_holding_kept
    std::unordered_set<std::string> holding_;  // directories that hold a kept entry
};

void Round::keep(const std::string &path, const std::string &reason, const char *code) {
    std::lock_guard<std::mutex> lock(kept_mu_);
    done_.kept.push_back(Kept{path, kind_, reason, code, ""});
}

void Round::keep(const std::string &path, const Outcome &o) {
    std::lock_guard<std::mutex> lock(kept_mu_);
    done_.kept.push_back(Kept{path, kind_, o.reason, o.code, o.message});
}

// A level's batches are small enough that every worker gets a share (a
// level of 2,000 directories is not one worker's single batch), and no
// smaller than a library call.
size_t batch_for(const Level &groups, const RemovalPlan &plan) {
    size_t entries = 0;
    for (const Group &g : groups) entries += g.paths.size();
    size_t share = entries / (std::max(1u, plan.workers) * 4);
    return std::min(plan.batch, std::max(plan.call, share));
}

void Round::level(const Level &groups, Kind kind) {
    groups_ = &groups;
    kind_ = kind;
    batch_ = batch_for(groups, plan_);
    next_group_ = 0;
    std::vector<std::thread> helpers;
    {
        SignalsBlocked blocked;
        unsigned wanted = std::min<size_t>(plan_.workers, groups.size());
        for (unsigned i = 1; i < wanted; i++) {
            try {
                helpers.emplace_back([this] { work(); });
            } catch (const std::system_error &) {
                break;  // fewer workers do the same work
            }
        }
    }
    work();
    for (std::thread &t : helpers) t.join();
    done_.files_removed = files_removed_;
    done_.dirs_removed = dirs_removed_;
}

// Takes groups whole, so that a directory is only ever worked in by the
// worker that took it, and fills batches of up to batch_ entries.
void Round::work() {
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
            slices.push_back(Slice{g, at, at + take});
            at += take;
            n += take;
        }
        if (slices.empty()) return;
        batch(slices);
    }
}

void Round::batch(const std::vector<Slice> &slices) {
    if (plan_.on_parent) {
        for (const Slice &s : slices) plan_.on_parent(s.group->parent, true);
    }
    std::vector<Pending> pending;
    std::vector<ed::Fd> parents(slices.size());
    if (record(slices, &pending, &parents)) remove(slices, pending, parents);
    if (plan_.on_parent) {
        for (const Slice &s : slices) plan_.on_parent(s.group->parent, false);
    }
}

// Without a journal every entry whose name the library can be sent is
// pending. With one, each entry's record is taken on its parent directory
// opened without following links, and the batch's records are forced to the
// disk; an entry that cannot be recorded is kept. false when the journal
// broke: nothing of the batch may be removed.
bool Round::record(const std::vector<Slice> &slices, std::vector<Pending> *pending, std::vector<ed::Fd> *parents) {
    std::vector<JournalEntry> entries;
    for (size_t i = 0; i < slices.size(); i++) {
        if (!plan_.journal) {
            for (size_t k = slices[i].begin; k < slices[i].end; k++) {
                const std::string &path = slices[i].group->paths[k];
                if (json_writable(path)) {
                    pending->push_back(Pending{&path, i});
                } else {
                    keep(path, "cannot pass the path to the library", "not_utf8");
                }
            }
            continue;
        }
        (*parents)[i] = ed::open_dir_no_symlinks(slices[i].group->parent.c_str());
        record_slice(slices[i], i, (*parents)[i], &entries, pending);
    }
    if (!plan_.journal || entries.empty()) return true;
    if (!plan_.journal->record(&entries)) return false;
    for (size_t k = 0; k < entries.size(); k++) (*pending)[k].n = entries[k].n;
    return true;
}

// The records of a slice's entries, each with the parent's times before the
// batch; one pending entry per record.
void Round::record_slice(const Slice &s, size_t i, const ed::Fd &parent, std::vector<JournalEntry> *entries,
                         std::vector<Pending> *pending) {
    const int open_error = errno;
    struct stat pst {};
    const bool times = parent.ok() && fstat(parent.get(), &pst) == 0;
    for (size_t k = s.begin; k < s.end; k++) {
        const std::string &path = s.group->paths[k];
        std::string error;
        std::optional<JournalEntry> e;
        if (!json_writable(path)) {
            error = "the journal cannot hold its name (it is not UTF-8)";
        } else if (!parent.ok()) {
            error = unreachable(open_error);
        } else {
            e = capture_at(parent.get(), name_in(s.group->parent, path), kind_, path, &error);
        }
        if (!e) {
            keep(path, error, "not_recorded");
            continue;
        }
        if (times) e->parent_times = std::make_pair(nanoseconds(pst.st_atim), nanoseconds(pst.st_mtim));
        entries->push_back(std::move(*e));
        pending->push_back(Pending{&path, i});
    }
}

// The pending entries in library calls of up to plan_.call entries (fewer
// where calls are slow); once
// the run is stopping, the rest is not attempted (and, with a journal,
// recorded as kept). Then the outcomes, with each parent's modification
// time after the batch.
void Round::remove(const std::vector<Slice> &slices, const std::vector<Pending> &pending,
                   const std::vector<ed::Fd> &parents) {
    std::vector<Outcome> outcomes(pending.size());
    size_t per_call = plan_.call;
    for (size_t at = 0, end; at < pending.size() && !stopping(); at = end) {
        end = std::min(pending.size(), at + per_call);
        Paths chunk;
        for (size_t k = at; k < end; k++) chunk.push_back(*pending[k].path);
        auto started = std::chrono::steady_clock::now();
        std::vector<Outcome> got =
            kind_ == Kind::file ? remove_listed(plan_.policy, chunk, {}) : remove_listed(plan_.policy, {}, chunk);
        per_call = next_call_size(per_call, std::chrono::steady_clock::now() - started, plan_.call);
        for (size_t k = at; k < end; k++) {
            const Outcome &o = outcomes[k] = std::move(got[k - at]);
            if (o.removed) {
                (kind_ == Kind::file ? files_removed_ : dirs_removed_)++;
                if (plan_.on_removed) plan_.on_removed(*pending[k].path, kind_);
            } else {
                keep(*pending[k].path, o);
            }
        }
        long long total = progress_ += static_cast<long long>(end - at);
        if (plan_.on_progress) plan_.on_progress(total);
    }
    if (!plan_.journal || pending.empty()) return;
    std::vector<std::optional<int64_t>> mtimes(slices.size());
    for (size_t i = 0; i < slices.size(); i++) {
        struct stat st {};
        if (parents[i].ok() && fstat(parents[i].get(), &st) == 0) mtimes[i] = nanoseconds(st.st_mtim);
    }
    std::vector<Done> done;
    for (size_t k = 0; k < pending.size(); k++) {
        bool removed = outcomes[k].removed;
        done.push_back(Done{pending[k].n, removed, removed ? mtimes[pending[k].slice] : std::nullopt});
    }
    plan_.journal->outcomes(done);  // a failure makes it broken(), which stops the run
}

// A directory that still holds an entry kept in this round cannot be
// empty; the library is not asked, and the reason says what holds it. A
// kept entry that is gone since holds nothing.
Paths Round::not_holding_kept(const Paths &dirs) {
    kind_ = Kind::dir;
    for (; kept_seen_ < done_.kept.size(); kept_seen_++) {
        const std::string &p = done_.kept[kept_seen_].path;
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) continue;
        for (size_t slash = p.rfind('/'); slash != std::string::npos && slash > 0; slash = p.rfind('/', slash - 1)) {
            if (!holding_.insert(p.substr(0, slash)).second) break;  // its ancestors are in already
        }
    }
    Paths out;
    for (const std::string &d : dirs) {
        if (holding_.count(d)) {
            keep(d, "something inside it was kept", "inside_kept");
        } else {
            out.push_back(d);
        }
    }
    kept_seen_ = done_.kept.size();
    return out;
}

}  // namespace

RoundDone remove_round(const Paths &files, const Paths &dirs, const RemovalPlan &plan) {
    Round round(plan);
    round.level(by_parent(files), Kind::file);
    Paths sorted = dirs;
    sort_for_removal(&sorted);
    for (size_t at = 0; at < sorted.size() && !interrupted() && !(plan.journal && plan.journal->broken());) {
        size_t end = at;
        while (end < sorted.size() && depth(sorted[end]) == depth(sorted[at])) end++;
        Paths one_depth = round.not_holding_kept(Paths(sorted.begin() + at, sorted.begin() + end));
        round.level(by_parent(one_depth), Kind::dir);
        at = end;
    }
    return std::move(round.result());
}

}  // namespace cli
