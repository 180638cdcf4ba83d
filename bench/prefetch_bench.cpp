// The program's cache-warming pool, driven directly so that its ways of
// sharing the tree and its thread counts can be compared on a cold cache.
//
//   edclean_bench_prefetch scan THREADS steal|fifo ROOT
//       the pool runs while edclean_scan(["ROOT"], "{}") walks, as in the
//       edclean program; the document goes to stdout
//   (fifo runs with a bound of 16384 descriptors instead of the default)
//   edclean_bench_prefetch alone THREADS steal|fifo ROOT
//       the pool alone, to its end; prints what it did
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <edclean.h>

#include "json_text.h"
#include "pool/prefetch.h"

namespace {

int usage(const char *self) {
    std::fprintf(stderr, "usage: %s scan|alone THREADS steal|fifo ROOT\n", self);
    return 2;
}

int scan(const char *root, pool::PrefetchConfig config) {
    char *doc = nullptr;
    {
        pool::Prefetch warm({root}, {}, std::move(config));
        doc = edclean_scan(bench::one_path_array(root).c_str(), "{}");
    }
    if (!doc) {
        std::fprintf(stderr, "scan refused: %s\n", edclean_last_error());
        return 1;
    }
    size_t n = std::strlen(doc);
    bool ok = fwrite(doc, 1, n, stdout) == n && std::fputc('\n', stdout) != EOF;
    edclean_free_string(doc);
    return ok ? 0 : 1;
}

int alone(const char *root, pool::PrefetchConfig config) {
    pool::Prefetch warm({root}, {}, std::move(config));
    pool::PrefetchStats s = warm.wait();
    std::printf("threads %u dirs %llu entries %llu failed %llu left %llu\n", s.threads,
                static_cast<unsigned long long>(s.dirs_read), static_cast<unsigned long long>(s.entries),
                static_cast<unsigned long long>(s.failed), static_cast<unsigned long long>(s.left));
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) return usage(argv[0]);
    std::string_view mode = argv[1], sharing = argv[3];
    pool::PrefetchConfig config;
    config.threads = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    if (sharing == "steal") {
        config.sharing = pool::Sharing::steal;
    } else if (sharing == "fifo") {
        // Breadth first keeps a descriptor open for every directory whose
        // subdirectories wait, so it is measured with room for all of them.
        config.sharing = pool::Sharing::shared_fifo;
        config.max_open_dirs = 16384;
    } else {
        return usage(argv[0]);
    }
    if (mode == "scan") return scan(argv[4], std::move(config));
    if (mode == "alone") return alone(argv[4], std::move(config));
    return usage(argv[0]);
}
