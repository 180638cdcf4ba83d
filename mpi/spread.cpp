#include "spread.h"

#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>

#include "wire.h"

namespace edmpi {

namespace {

using Clock = std::chrono::steady_clock;
using Queue = std::deque<Subtree>;

// Subtrees rank 0 wants per rank before it hands any out, and the most
// levels it walks to get them.
constexpr size_t kRootsPerRank = 4;
constexpr int kTopLevels = 64;

[[noreturn]] void end_run(const std::string &why) {
    std::fprintf(stderr, "edclean-mpi: rank %d: %s\n", this_rank(), why.c_str());
    std::fflush(stderr);
    MPI_Abort(MPI_COMM_WORLD, 1);
    _exit(1);
}

// Waits, without spinning a CPU that scanning ranks may need, for a message
// from source (MPI_ANY_SOURCE: from anyone); between looks calls tick.
template <typename Tick>
MPI_Status wait_message(int source, Tick tick) {
    MPI_Status st;
    for (int idle_us = 50;; idle_us = std::min(idle_us * 2, 2000)) {
        int flag = 0;
        MPI_Iprobe(source, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &st);
        if (flag) return st;
        tick();
        usleep(static_cast<useconds_t>(idle_us));
    }
}

// The next call's subtrees: from the back of the queue (the deepest, most
// recently deferred), of one root, as many as the budget could enter.
std::vector<Subtree> take_batch(Queue *q, long budget) {
    std::vector<Subtree> batch;
    uint32_t root = q->back().root;
    while (!q->empty() && q->back().root == root && static_cast<long>(batch.size()) < budget) {
        batch.push_back(std::move(q->back()));
        q->pop_back();
    }
    return batch;
}

void scan_batch(const BoundedScan &scan, std::vector<Subtree> batch, long budget, Found *f, Queue *q,
                const WalkSettings &s) {
    std::vector<Subtree> next;
    std::string error;
    if (!scan.scan(batch, budget, f, &next, &error)) end_run("the library refused a scan: " + error);
    for (Subtree &n : next) q->push_back(std::move(n));
    if (s.delay_ms > 0) usleep(static_cast<useconds_t>(s.delay_ms) * 1000);
}

void pack_subtrees(Packer *p, Queue *from, size_t n) {
    p->u64(n);
    for (size_t i = 0; i < n; i++) {
        p->u64(from->front().root);
        p->str(from->front().rel);
        from->pop_front();
    }
}

void unpack_subtrees(Unpacker *u, Queue *to) {
    for (uint64_t n = u->u64(); n > 0 && u->more(); n--) {
        uint32_t root = static_cast<uint32_t>(u->u64());
        to->push_back({root, u->str()});
    }
}

// A worker's message to rank 0: its queue length and directories scanned,
// then, for a give-back, the oldest n subtrees of its queue.
void report(Tag tag, Queue *q, const Found &f, size_t give = 0) {
    Packer p;
    p.u64(q->size() - give);
    p.u64(static_cast<uint64_t>(f.scanned_dirs));
    if (tag == tag_give) pack_subtrees(&p, q, give);
    p.send(0, tag);
}

Found work(const BoundedScan &scan, const WalkSettings &s) {
    Found f;
    Queue q;
    for (;;) {
        if (q.empty()) {
            report(tag_idle, &q, f);
            for (bool waiting = true; waiting;) {
                MPI_Status st = wait_message(0, [] {});
                Unpacker u(receive(st));
                if (st.MPI_TAG == tag_done) return f;
                if (st.MPI_TAG == tag_steal) report(tag_give, &q, f);
                if (st.MPI_TAG == tag_work) {
                    unpack_subtrees(&u, &q);
                    waiting = false;
                }
            }
            continue;
        }
        int flag = 0;
        MPI_Status st;
        while (MPI_Iprobe(0, tag_steal, MPI_COMM_WORLD, &flag, &st), flag) {
            receive(st);
            report(tag_give, &q, f, q.size() / 2);
        }
        scan_batch(scan, take_batch(&q, s.budget), s.budget, &f, &q, s);
        report(tag_status, &q, f);
    }
}

// Rank 0's state while the others walk.
class Coordinator {
public:
    Coordinator(const BoundedScan &scan, const WalkSettings &s)
        : scan_(scan),
          s_(s),
          size_(rank_count()),
          idle_(size_, 0),
          queued_(size_, 0),
          scanned_(size_, 0),
          asked_(size_, 0) {}

    Found run() {
        walk_top();
        for (;;) {
            while (poll()) {
            }
            hand_out();
            if (waiting_.size() > asked_count_ && pool_.empty()) ask_back();
            if (over()) break;
            // Alone, rank 0 walks everything; with others, it only
            // coordinates, so that it answers at once (a call of the
            // library cannot be interrupted, and costs milliseconds).
            while (size_ == 1 && static_cast<long>(q_.size()) < s_.budget && !pool_.empty()) {
                q_.push_front(std::move(pool_.back()));
                pool_.pop_back();
            }
            if (!q_.empty()) {
                scan_batch(scan_, take_batch(&q_, s_.budget), s_.budget, &f_, &q_, s_);
                show_progress(false);
                continue;
            }
            handle(wait_message(MPI_ANY_SOURCE, [this] { show_progress(false); }));
        }
        for (int r = 1; r < size_; r++) Packer().send(r, tag_done);
        show_progress(true);
        return std::move(f_);
    }

private:
    // Goes down each root level by level until the levels hold enough
    // subtrees; what is left of the last level is the pool.
    void walk_top() {
        const size_t want = kRootsPerRank * static_cast<size_t>(size_);
        for (uint32_t r = 0; r < scan_.roots().size(); r++) {
            std::vector<Subtree> level{{r, ""}};
            for (int depth = 0; !level.empty(); depth++) {
                if (level.size() >= want || depth >= kTopLevels) {
                    for (Subtree &t : level) pool_.push_back(std::move(t));
                    break;
                }
                Queue next;
                scan_batch(scan_, level, static_cast<long>(level.size()), &f_, &next, s_);
                level.assign(std::make_move_iterator(next.begin()), std::make_move_iterator(next.end()));
            }
        }
    }

    bool poll() {
        int flag = 0;
        MPI_Status st;
        MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &st);
        if (flag) handle(st);
        return flag != 0;
    }

    void handle(const MPI_Status &st) {
        int from = st.MPI_SOURCE;
        Unpacker u(receive(st));
        queued_[from] = u.u64();
        scanned_[from] = static_cast<long long>(u.u64());
        if (st.MPI_TAG == tag_idle) {
            idle_[from] = 1;
            waiting_.push_back(from);
        } else if (st.MPI_TAG == tag_give) {
            unpack_subtrees(&u, &pool_);
            asked_[from] = 0;
            asked_count_--;
        }
    }

    // Each waiting rank gets its share of the pool, shallowest first.
    void hand_out() {
        while (!waiting_.empty() && !pool_.empty()) {
            size_t share = std::max<size_t>(1, pool_.size() / (waiting_.size() + 1));
            int r = waiting_.front();
            waiting_.pop_front();
            Packer p;
            pack_subtrees(&p, &pool_, std::min(share, pool_.size()));
            p.send(r, tag_work);
            idle_[r] = 0;
        }
    }

    // The pool is dry and ranks wait: as many busy ranks as there are
    // waiting ones, those with the longest queues first, are asked to give
    // back half of their queues.
    void ask_back() {
        while (waiting_.size() > asked_count_) {
            int best = -1;
            for (int r = 1; r < size_; r++) {
                if (!idle_[r] && !asked_[r] && queued_[r] >= 2 && (best < 0 || queued_[r] > queued_[best])) best = r;
            }
            if (best < 0) break;
            Packer().send(best, tag_steal);
            asked_[best] = 1;
            asked_count_++;
        }
    }

    bool over() const {
        return q_.empty() && pool_.empty() && asked_count_ == 0 && static_cast<int>(waiting_.size()) == size_ - 1;
    }

    void show_progress(bool last) {
        if (!s_.progress) return;
        Clock::time_point now = Clock::now();
        if (!last && now - shown_ < std::chrono::seconds(1)) return;
        long long total = f_.scanned_dirs;
        int busy = q_.empty() ? 0 : 1;
        for (int r = 1; r < size_; r++) {
            total += scanned_[r];
            busy += !idle_[r];
        }
        double secs = std::chrono::duration<double>(now - start_).count();
        std::fprintf(stderr, "\r\033[Kedclean-mpi: %lld directories scanned, %.0f/s, %d of %d ranks busy", total,
                     secs > 0 ? total / secs : 0.0, busy, size_);
        if (last) std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        shown_ = now;
    }

    const BoundedScan &scan_;
    const WalkSettings &s_;
    int size_;
    Found f_;
    Queue q_, pool_;
    std::deque<int> waiting_;
    std::vector<char> idle_;
    std::vector<uint64_t> queued_;
    std::vector<long long> scanned_;
    std::vector<char> asked_;  // a give-back was asked of the rank and not answered yet
    size_t asked_count_ = 0;
    Clock::time_point start_ = Clock::now(), shown_ = Clock::now();
};

}  // namespace

Found spread_walk(const BoundedScan &scan, const WalkSettings &settings) {
    if (this_rank() == 0) return Coordinator(scan, settings).run();
    return work(scan, settings);
}

}  // namespace edmpi
