// The tree that clean --pick chooses from, on listings far larger than a
// terminal shows: how long it takes to build, to toggle everything, to
// open and fold a directory, to find the last name and to hand back the
// selection, and the memory it holds. Prints figures; judges nothing.
//
//   edclean_bench_pick [ENTRIES...]     (default: 100000 1000000)
//
// Each listing is ENTRIES/101 directories below /bench, each holding 100
// zero-byte files, all offered, as a clean of a tree of empty build
// outputs would list them.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pick/pick_tree.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The memory the process holds now, in MiB (VmRSS).
double rss_mib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
    }
    return 0;
}

long dirs_for(long entries) { return std::max(entries / 101, 1L); }

std::vector<cli::PickEntry> listing(long entries) {
    std::vector<cli::PickEntry> out;
    const long dirs = dirs_for(entries);
    for (long d = 0; d < dirs; d++) {
        const std::string dir = "/bench/build-" + std::to_string(1000000 + d);
        out.push_back({dir, cli::Kind::dir, 4096});
        for (int f = 0; f < 100; f++)
            out.push_back({dir + "/out-" + std::to_string(100 + f) + ".o", cli::Kind::file, 0});
    }
    return out;
}

void measure(long entries) {
    std::vector<cli::PickEntry> list = listing(entries);
    const size_t n = list.size();
    const double before = rss_mib();
    Clock::time_point t = Clock::now();
    cli::PickTree tree({"/bench"}, std::move(list));
    const double build = ms_since(t);
    const double held = rss_mib() - before;
    t = Clock::now();
    tree.toggle();  // the DIR's row: everything off
    tree.toggle();  // and on again
    const double toggle = ms_since(t) / 2;
    // Opening or folding a directory lays out the rows anew: it costs what
    // the rows shown cost, here a row for each directory.
    const size_t folded_rows = tree.rows().size();
    t = Clock::now();
    for (int i = 0; i < 100; i++) {
        tree.move_to(folded_rows - 1);
        tree.open();
        tree.fold();
    }
    const double open_fold = ms_since(t) / 100;
    t = Clock::now();
    tree.move_to(0);
    bool found = tree.find("build-" + std::to_string(1000000 + dirs_for(entries) - 1), true);  // past every other node
    const double find = ms_since(t);
    t = Clock::now();
    cli::Findings chosen = tree.selection();
    const double selection = ms_since(t);
    std::printf(
        "%9zu entries: build %7.1f ms, tree %6.1f MiB (%3.0f B an entry), toggle all %6.1f ms, "
        "open and fold %5.2f ms (%zu rows), find the last %5.1f ms%s, selection %6.1f ms\n",
        n, build, held, held * 1048576 / static_cast<double>(n), toggle, open_fold, folded_rows, find,
        found ? "" : " (not found!)", selection);
    if (chosen.empty_dirs.size() + chosen.zero_files.size() != n) std::printf("  the selection lost entries\n");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        measure(100000);
        measure(1000000);
    }
    for (int i = 1; i < argc; i++) measure(std::atol(argv[i]));
    return 0;
}
