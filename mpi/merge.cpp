#include "merge.h"

#include <mpi.h>

#include <cstring>
#include <queue>
#include <vector>

#include "wire.h"

namespace edmpi {

namespace {

constexpr size_t kChunkBytes = 1 << 18;

// A run being merged: a local list, or the chunks another rank sends.
class Run {
public:
    Run(const PathList *list, int rank) : list_(list), rank_(rank) { next(); }

    bool done() const { return done_; }
    std::string_view head() const { return head_; }

    void next() {
        if (list_) {
            done_ = at_ >= list_->size();
            if (!done_) head_ = list_->at(at_++);
            return;
        }
        if (pos_ >= chunk_.size()) pull();
        if (done_) return;
        head_ = std::string_view(chunk_.data() + pos_);
        pos_ += head_.size() + 1;
    }

private:
    void pull() {
        Packer().send(rank_, tag_pull);
        MPI_Status st;
        MPI_Probe(rank_, tag_chunk, MPI_COMM_WORLD, &st);
        chunk_ = receive(st);
        pos_ = 0;
        done_ = chunk_.empty();
    }

    const PathList *list_;
    int rank_;
    size_t at_ = 0, pos_ = 0;
    std::vector<char> chunk_;
    std::string_view head_;
    bool done_ = false;
};

// A rank other than 0: sends its list a chunk per request, then an empty one.
void serve(const PathList &mine) {
    size_t at = 0;
    for (bool over = false; !over;) {
        MPI_Status st;
        MPI_Probe(0, tag_pull, MPI_COMM_WORLD, &st);
        receive(st);
        std::vector<char> chunk;
        while (at < mine.size() && chunk.size() < kChunkBytes) {
            std::string_view p = mine.at(at++);
            chunk.insert(chunk.end(), p.begin(), p.end());
            chunk.push_back('\0');
        }
        over = chunk.empty();
        MPI_Send(chunk.data(), static_cast<int>(chunk.size()), MPI_BYTE, 0, tag_chunk, MPI_COMM_WORLD);
    }
}

}  // namespace

void merge_lists(const PathList &mine, const PathList *extra, Order order,
                 const std::function<void(std::string_view)> &each) {
    int rank = this_rank(), size = rank_count();
    if (rank != 0) return serve(mine);
    std::vector<Run> runs;
    runs.reserve(static_cast<size_t>(size) + 1);
    runs.emplace_back(&mine, 0);
    if (extra) runs.emplace_back(extra, 0);
    for (int r = 1; r < size; r++) runs.emplace_back(nullptr, r);
    auto later = [&](size_t a, size_t b) { return before(order, runs[b].head(), runs[a].head()); };
    std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heads(later);
    for (size_t i = 0; i < runs.size(); i++) {
        if (!runs[i].done()) heads.push(i);
    }
    while (!heads.empty()) {
        size_t i = heads.top();
        heads.pop();
        each(runs[i].head());
        runs[i].next();
        if (!runs[i].done()) heads.push(i);
    }
}

}  // namespace edmpi
