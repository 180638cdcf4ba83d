#include "scan/roots.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "base.h"
#include "path_tree.h"
#include "pool/walk_rules.h"
#include "protect/mount_rules.h"
#include "protect/system_areas.h"
#include "scan/patterns.h"
#include "ui/escape.h"
#include "ui/listing.h"

namespace cli {

namespace {

std::string why(int err) {
    switch (err) {
        case ENOENT:
            return "it does not exist";
        case ENOTDIR:
            return "it is not a directory";
        case EACCES:
            return "permission denied";
        case ELOOP:
            return "too many symbolic links on the way";
        case ENAMETOOLONG:
            return "the path is too long";
        default:
            return std::strerror(err);
    }
}

// Why the resolved path cannot be a root, or "" when it can.
std::string refusal(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return why(errno);
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link (name the directory it points to)";
    if (!S_ISDIR(st.st_mode)) return "it is not a directory";
    std::string area = edp::dir_refusal(path);
    if (!area.empty()) return area;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return why(errno);
    close(fd);
    return "";
}

// True when a pattern that the program matches itself (a directory-only,
// anchored or absolute one) excludes this subdirectory of home.
bool excluded_below_home(const std::vector<UserPattern> &own, const std::string &path, const std::string &home) {
    // Patterns matched by the library are passed over here; subdirectories hands the full list to
    // ScanRules as well.
    return std::any_of(own.begin(), own.end(),
                       [&](const UserPattern &p) { return !p.by_library && own_match(p, path, true, home); });
}

// The subdirectories of home (not links, not network or FUSE mounts unless
// enter_remote) that no pattern excludes, sorted.
Paths subdirectories(const std::string &home, bool hidden, bool enter_remote, const Paths &patterns) {
    const pool::ScanRules rules({hidden, patterns, false});
    const std::vector<UserPattern> own = read_patterns(patterns, true);
    Paths out;
    DIR *d = opendir(home.c_str());
    if (!d) return out;
    while (dirent *e = readdir(d)) {
        if (rules.leaves_out_name(e->d_name)) continue;
        std::string name = e->d_name;
        std::string path = home + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || excluded_below_home(own, path, home)) continue;
        out.push_back(path);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    if (!enter_remote) {
        Paths remote = edp::remote_mounts_inside({home});
        std::erase_if(out,
                      [&remote](const std::string &p) { return std::binary_search(remote.begin(), remote.end(), p); });
    }
    return out;
}

// Each root once, and none that lies inside another.
Paths distinct(const Paths &roots) {
    // For /a/b, /a and /a the result is just /a: /a/b lies inside it, and the repeated /a is found
    // in out. The test o != r keeps equal roots from covering each other, which would lose both.
    Paths out;
    for (const std::string &r : roots) {
        bool covered = false;
        for (const std::string &o : roots) covered = covered || (o != r && at_or_under(r, o));
        if (!covered && std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
    }
    return out;
}

}  // namespace

bool resolve_roots(const Paths &typed, bool hidden, bool enter_remote, const Paths &patterns, Roots *roots,
                   Paths *errors) {
    for (const std::string &t : typed) {
        std::optional<std::string> path = t.empty() ? std::nullopt : resolve_typed(t, Resolve::all_but_last);
        int err = errno;
        std::string reason = t.empty() ? "an empty name is no directory" : !path ? why(err) : refusal(*path);
        if (!reason.empty()) {
            errors->push_back("cannot scan " + shown(t) + ": " + reason);
        } else {
            roots->named.push_back(*path);
        }
    }
    if (!errors->empty()) return false;
    edp::Accounts accounts;
    roots->homes = edp::home_dirs(roots->named, &accounts);
    Paths all;
    for (const std::string &path : roots->named) {
        if (std::find(roots->homes.begin(), roots->homes.end(), path) != roots->homes.end()) {
            Paths subs = subdirectories(path, hidden, enter_remote, patterns);
            warn(shown(path) + " is " + (path == roots->homes.front() ? "your" : "a") +
                 " home directory: scanning the " +
                 counted(static_cast<long long>(subs.size()), "directory", "directories") + " in it" +
                 (hidden ? "" : " (not hidden ones)") + ", not the files directly in it");
            all.insert(all.end(), subs.begin(), subs.end());
            roots->home_expanded = true;
        } else {
            all.push_back(path);
        }
    }
    roots->scan = distinct(all);
    if (roots->scan.empty()) {
        errors->push_back("nothing to scan: the home directory holds no directories");
        return false;
    }
    return true;
}

const std::string *root_holding(const std::string &path, const Roots &roots) {
    const std::string *best = nullptr;
    for (const std::string &r : roots.scan) {
        if (at_or_under(path, r) && (!best || r.size() > best->size())) best = &r;
    }
    return best;
}

std::string base_of(const std::string &path, const Roots &roots) {
    const std::string *best = root_holding(path, roots);
    if (!best) return "";
    std::string up = parent_of(*best);
    bool in_home = roots.home_expanded && std::find(roots.homes.begin(), roots.homes.end(), up) != roots.homes.end();
    return in_home ? up : *best;
}

}  // namespace cli
