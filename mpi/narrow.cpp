#include "narrow.h"

#include <mpi.h>

#include <string_view>
#include <unordered_map>

#include "findings.h"
#include "frontier.h"
#include "scan/narrowing.h"
#include "wire.h"

namespace edmpi {

namespace {

cli::Paths paths_of(const PathList &l) {
    cli::Paths out;
    out.reserve(l.size());
    for (size_t i = 0; i < l.size(); i++) out.emplace_back(l.at(i));
    return out;
}

PathList list_of(const cli::Paths &paths) {
    PathList out;
    for (const std::string &p : paths) out.add(p);
    return out;
}

// The rank's lists with the settled directories added to the directories.
cli::Findings view_of(const Found &f, const PathList &settled) {
    cli::Findings v;
    v.empty_dirs = paths_of(f.empty_dirs);
    for (size_t i = 0; i < settled.size(); i++) v.empty_dirs.emplace_back(settled.at(i));
    v.zero_files = paths_of(f.zero_files);
    v.unreadable_dirs = paths_of(f.unreadable_dirs);
    return v;
}

// Which of the settled directories are still listed in v.
std::vector<unsigned char> still_listed(const cli::Findings &v, const PathList &settled) {
    std::unordered_map<std::string_view, size_t> index;
    for (size_t i = 0; i < settled.size(); i++) index.emplace(settled.at(i), i);
    std::vector<unsigned char> kept(settled.size(), 0);
    for (const std::string &d : v.empty_dirs) {
        auto it = index.find(d);
        if (it != index.end()) kept[it->second] = 1;
    }
    return kept;
}

PathList only(const PathList &l, const std::vector<unsigned char> &kept) {
    PathList out;
    for (size_t i = 0; i < l.size(); i++) {
        if (kept[i]) out.add(l.at(i));
    }
    return out;
}

}  // namespace

bool narrowing_asked(const cli::ScanChoices &asked, const cli::Roots &roots) {
    return cli::Narrowing(asked, roots).active();
}

void narrow_lists(const cli::ScanChoices &asked, const cli::Roots &roots, const std::vector<long long> &excluded,
                  Found *found, PathList *settled) {
    int rank = this_rank();
    PathList all = broadcast_list(*settled);

    cli::ScanChoices silent = asked;
    silent.quiet = true;
    cli::Findings first = view_of(*found, all);
    cli::Narrowing(silent, roots).apply(&first);
    std::vector<unsigned char> kept = still_listed(first, all);
    MPI_Allreduce(MPI_IN_PLACE, kept.data(), static_cast<int>(kept.size()), MPI_UNSIGNED_CHAR, MPI_BAND,
                  MPI_COMM_WORLD);
    PathList surviving = only(all, kept);

    cli::Findings second = view_of(*found, surviving);
    second.excluded = excluded;
    cli::Narrowing(rank == 0 ? asked : silent, roots).apply(&second);
    std::vector<unsigned char> listed = still_listed(second, surviving);
    std::unordered_map<std::string_view, bool> is_settled;
    for (size_t i = 0; i < surviving.size(); i++) is_settled.emplace(surviving.at(i), true);
    cli::Paths own;
    for (std::string &d : second.empty_dirs) {
        if (!is_settled.count(d)) own.push_back(std::move(d));
    }
    found->empty_dirs = list_of(own);
    found->zero_files = list_of(second.zero_files);
    found->unreadable_dirs = list_of(second.unreadable_dirs);
    if (rank == 0) *settled = only(surviving, listed);
}

}  // namespace edmpi
