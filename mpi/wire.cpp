#include "wire.h"

#include <cstring>

namespace edmpi {

void Packer::u64(uint64_t v) {
    const char *p = reinterpret_cast<const char *>(&v);
    buf_.insert(buf_.end(), p, p + sizeof v);
}

void Packer::str(std::string_view s) {
    u64(s.size());
    buf_.insert(buf_.end(), s.begin(), s.end());
}

void Packer::send(int dest, Tag tag) const {
    MPI_Send(buf_.data(), static_cast<int>(buf_.size()), MPI_BYTE, dest, tag, MPI_COMM_WORLD);
}

uint64_t Unpacker::u64() {
    uint64_t v = 0;
    if (at_ + sizeof v <= buf_.size()) std::memcpy(&v, buf_.data() + at_, sizeof v);
    at_ += sizeof v;
    return v;
}

std::string Unpacker::str() {
    uint64_t n = u64();
    if (at_ > buf_.size() || n > buf_.size() - at_) n = buf_.size() - std::min(at_, buf_.size());
    std::string s(buf_.data() + std::min(at_, buf_.size()), n);
    at_ += n;
    return s;
}

std::vector<char> receive(const MPI_Status &st) {
    int n = 0;
    MPI_Get_count(&st, MPI_BYTE, &n);
    std::vector<char> buf(static_cast<size_t>(n));
    MPI_Recv(buf.data(), n, MPI_BYTE, st.MPI_SOURCE, st.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    return buf;
}

int this_rank() {
    int r = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &r);
    return r;
}

int rank_count() {
    int n = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &n);
    return n;
}

std::vector<char> broadcast_bytes(std::vector<char> bytes) {
    unsigned long long n = bytes.size();
    MPI_Bcast(&n, 1, MPI_UNSIGNED_LONG_LONG, 0, MPI_COMM_WORLD);
    bytes.resize(n);
    MPI_Bcast(bytes.data(), static_cast<int>(n), MPI_BYTE, 0, MPI_COMM_WORLD);
    return bytes;
}

std::vector<std::vector<char>> gather_at_root(const std::vector<char> &mine) {
    int rank = this_rank(), size = rank_count();
    int n = static_cast<int>(mine.size());
    std::vector<int> counts(rank == 0 ? size : 0), at(rank == 0 ? size : 0);
    MPI_Gather(&n, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    std::vector<char> all;
    if (rank == 0) {
        long total = 0;
        for (int r = 0; r < size; r++) {
            at[r] = static_cast<int>(total);
            total += counts[r];
        }
        all.resize(static_cast<size_t>(total));
    }
    MPI_Gatherv(mine.data(), n, MPI_BYTE, all.data(), counts.data(), at.data(), MPI_BYTE, 0, MPI_COMM_WORLD);
    std::vector<std::vector<char>> out;
    for (int r = 0; rank == 0 && r < size; r++) {
        out.emplace_back(all.begin() + at[r], all.begin() + at[r] + counts[r]);
    }
    return out;
}

}  // namespace edmpi
