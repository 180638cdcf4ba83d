// What ranks send each other: byte buffers of integers and strings, sent
// and received whole with standard MPI calls (MPI_BYTE, so the same on Open
// MPI and MPICH). A failed MPI call ends the whole run (MPI's default error
// handler aborts), so none of these report errors.
#ifndef EDCLEAN_MPI_WIRE_H
#define EDCLEAN_MPI_WIRE_H

#include <mpi.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace edmpi {

// The messages of the scan, by tag.
enum Tag : int {
    tag_idle = 1,  // worker to 0: out of work (counters)
    tag_status,    // worker to 0: after a call (counters)
    tag_work,      // 0 to worker: subtrees to scan
    tag_steal,     // 0 to worker: give back part of your queue
    tag_give,      // worker to 0: subtrees given back (counters, subtrees)
    tag_done,      // 0 to worker: the walk is over
    tag_pull,      // 0 to a rank: the next chunk of a sorted list
    tag_chunk,     // a rank to 0: that chunk (empty: the list is over)
};

class Packer {
public:
    void u64(uint64_t v);
    void str(std::string_view s);
    const std::vector<char> &bytes() const { return buf_; }
    void send(int dest, Tag tag) const;

private:
    std::vector<char> buf_;
};

class Unpacker {
public:
    explicit Unpacker(std::vector<char> buf) : buf_(std::move(buf)) {}
    bool more() const { return at_ < buf_.size(); }
    uint64_t u64();
    std::string str();

private:
    std::vector<char> buf_;
    size_t at_ = 0;
};

// Receives the message that `st` (from MPI_Probe or MPI_Iprobe) announced.
std::vector<char> receive(const MPI_Status &st);

// This process's rank, and the number of ranks.
int this_rank();
int rank_count();

// Rank 0's bytes, on every rank.
std::vector<char> broadcast_bytes(std::vector<char> bytes);

// Gathers each rank's bytes at rank 0, in rank order (empty elsewhere).
std::vector<std::vector<char>> gather_at_root(const std::vector<char> &mine);

}  // namespace edmpi

#endif
