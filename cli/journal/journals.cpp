#include "journal/journals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>

#include "age.h"
#include "base.h"
#include "common/fd.h"
#include "journal/journal.h"
#include "journal/manifest.h"
#include "path_tree.h"
#include "ui/escape.h"
#include "ui/listing.h"

namespace cli {

namespace {

// The journal directory; nullopt after saying why there is none.
std::optional<std::string> the_dir() {
    std::string error;
    std::optional<std::string> dir = journal_dir(&error);
    if (!dir) warn("cannot find the journals: " + error);
    return dir;
}

// Local time in whole seconds: 1700000000900000000 ns becomes second 1700000000, the fraction
// dropped.
std::string local_date(int64_t ns) {
    time_t sec = static_cast<time_t>(ns / 1000000000);
    struct tm tm {};
    localtime_r(&sec, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// The journals and the manifests of runs over several processes in dir,
// oldest first; a manifest's journals beside it are its parts, not listed
// apart.
std::vector<JournalSummary> listed(const std::string &dir, Reading reading) {
    std::vector<JournalSummary> all = manifests_in(dir, reading);
    std::set<std::string> parts;
    for (const JournalSummary &m : all) parts.insert(m.parts.begin(), m.parts.end());
    for (JournalSummary &j : journals_in(dir, reading)) {
        if (!parts.count(j.path)) all.push_back(std::move(j));
    }
    sort_by_start(&all);
    return all;
}

// The journal at path, or the run whose manifest it is as one journal;
// nullopt after saying why it cannot be used. A manifest is known by what
// it holds.
std::optional<JournalFile> read_restorable(const std::string &path) {
    std::string error;
    std::optional<std::string> head = read_own_file(path, Reading::header, &error);
    // One that cannot be read is called what its name says.
    bool manifest = head ? is_manifest_text(*head) : path.ends_with(".manifest.json");
    std::optional<RunRecord> run = head && manifest ? read_run(path, &error) : std::nullopt;
    if (run) return merged_journal(*run);
    std::optional<JournalFile> j = head && !manifest ? read_journal(path, &error) : std::nullopt;
    if (!j) warn("cannot use the " + std::string(manifest ? "manifest " : "journal ") + shown(path) + ": " + error);
    return j;
}

// The path of the most recent journal in dir whose run removed something;
// nullopt after saying that there is none.
std::optional<std::string> latest_with_removals(const std::string &dir) {
    std::vector<JournalSummary> all = listed(dir, Reading::whole);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->may_have_removed()) return it->path;
    }
    if (all.empty())
        warn("no journal in " + shown(dir));
    else
        warn("no journal in " + shown(dir) + " removed anything");
    return std::nullopt;
}

// "2 removed", "2 removed, 1 in hand".
std::string removals(const JournalSummary &j) {
    std::string s = grouped(j.removed) + " removed";
    if (j.in_hand) s += ", " + grouped(j.in_hand) + " in hand";
    return s;
}

// "/first/root", "/first/root and 2 others".
std::string roots_of(const JournalSummary &j) {
    if (j.roots.empty()) return "";
    std::string s = shown(j.roots.front());
    if (j.roots.size() > 1) s += " and " + counted(static_cast<long long>(j.roots.size() - 1), "other", "others");
    return s;
}

// Pads on the right and never cuts: a string longer than width keeps its length.
std::string padded(std::string s, size_t width) {
    s.resize(std::max(s.size(), width), ' ');
    return s;
}

}  // namespace

std::optional<JournalFile> pick_journal(const std::string &arg) {
    std::string path = arg;
    if (arg.find('/') == std::string::npos) {
        std::optional<std::string> dir = the_dir();
        std::optional<std::string> latest = dir && arg.empty() ? latest_with_removals(*dir) : std::nullopt;
        if (!dir || (arg.empty() && !latest)) return std::nullopt;
        path = arg.empty() ? *latest : *dir + "/" + arg;
    }
    return read_restorable(path);
}

int run_restore_list() {
    std::optional<std::string> dir = the_dir();
    if (!dir) return exit_failed;
    std::vector<JournalSummary> all = listed(*dir, Reading::whole);
    if (all.empty()) std::printf("No journals in %s.\n", shown(*dir).c_str());
    size_t name_width = 0, count_width = 0;
    for (const JournalSummary &j : all) {
        name_width = std::max(name_width, shown(base_name(j.path)).size());
        count_width = std::max(count_width, removals(j).size());
    }
    for (const JournalSummary &j : all) {
        std::printf("%s  %s  %s  %s\n", padded(shown(base_name(j.path)), name_width).c_str(),
                    local_date(j.started_ns).c_str(), padded(removals(j), count_width).c_str(), roots_of(j).c_str());
    }
    return exit_ok;
}

// Each journal goes by its name in the directory opened without following
// a link, as clean made it; a run's manifest goes after its journals there.
int run_restore_prune(const std::string &age) {
    std::optional<std::string> dir = the_dir();
    if (!dir) return exit_failed;
    const int64_t cutoff = now_ns() - parse_age(age).value_or(INT64_MAX / 2) * 1000000000;
    std::vector<JournalSummary> all = listed(*dir, Reading::header);
    ed::Fd dfd = ed::open_dir_nofollow(AT_FDCWD, dir->c_str());
    auto unlinked = [&dfd](const std::string &path) {
        return dfd.ok() && unlinkat(dfd.get(), base_name(path).c_str(), 0) == 0;
    };
    long long deleted = 0, left = 0;
    bool failed = false;
    for (const JournalSummary &j : all) {
        if (j.started_ns >= cutoff) {
            left++;
            continue;
        }
        bool parts_gone = true;  // a part deleted before is no failure
        for (const std::string &p : j.parts) parts_gone = (unlinked(p) || errno == ENOENT) && parts_gone;
        if (parts_gone && unlinked(j.path)) {
            deleted++;
        } else {
            warn("cannot delete " + shown(j.path) + ": " + std::strerror(errno));
            failed = true;
            left++;
        }
    }
    std::printf("Deleted %s older than %s; %s left.\n", counted(deleted, "journal", "journals").c_str(), age.c_str(),
                grouped(left).c_str());
    return failed ? exit_failed : exit_ok;
}

}  // namespace cli
