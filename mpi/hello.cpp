// The first MPI program of the tree: every rank sends its number and host
// name to rank 0, which prints one line per rank. A line for a rank other
// than 0 therefore shows that the ranks mpirun started reached each other,
// not only that they started.
#include <mpi.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kHostBytes = 256;

}  // namespace

int main(int argc, char **argv) {
    if (MPI_Init(&argc, &argv) != MPI_SUCCESS) return 1;
    int rank = 0, size = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);

    char host[kHostBytes] = {};
    if (gethostname(host, sizeof host - 1) != 0) std::snprintf(host, sizeof host, "unknown");
    std::vector<int> ranks(rank == 0 ? static_cast<size_t>(size) : 0);
    std::vector<char> hosts(rank == 0 ? kHostBytes * static_cast<size_t>(size) : 0);
    int rc = MPI_Gather(&rank, 1, MPI_INT, ranks.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (rc == MPI_SUCCESS) {
        rc = MPI_Gather(host, kHostBytes, MPI_CHAR, hosts.data(), kHostBytes, MPI_CHAR, 0, MPI_COMM_WORLD);
    }
    if (rc == MPI_SUCCESS && rank == 0) {
        for (int i = 0; i < size; i++) {
            std::printf("hello from rank %d of %d on %s\n", ranks[i], size, &hosts[kHostBytes * i]);
        }
    }
    MPI_Finalize();
    return rc == MPI_SUCCESS ? 0 : 1;
}
