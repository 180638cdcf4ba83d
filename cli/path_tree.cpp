#include "path_tree.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "common/path_under.h"
#include "common/removal_order.h"

namespace cli {

namespace {

// The components of path, empty ones left out.
std::vector<std::string> components(const std::string &path) {
    std::vector<std::string> out;
    for (size_t at = 0; at <= path.size();) {
        size_t end = std::min(path.find('/', at), path.size());
        if (end > at) out.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string joined(const std::string &dir, const std::string &name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// The path with every link resolved, as realpath(3) has it; nullopt with
// errno set.
std::optional<std::string> canonical(const std::string &path) {
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real)) return std::nullopt;
    return std::string(real);
}

}  // namespace

std::string parent_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name(const std::string &path) { return path.substr(path.rfind('/') + 1); }

bool at_or_under(const std::string &path, const std::string &top) {
    return ed::path_at_or_under(path.data(), path.size(), top.data(), top.size(), ed::RootSlash::kOpensBelow);
}

bool strictly_under(const std::string &path, const std::string &top) {
    return path.size() != top.size() && at_or_under(path, top);
}

size_t depth(const std::string &path) { return static_cast<size_t>(ed::path_depth(path.c_str())); }

std::optional<std::string> resolve_typed(const std::string &typed, Resolve how) {
    std::string abs = typed;
    if (typed.empty() || typed[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return std::nullopt;
        abs = std::string(cwd) + "/" + typed;
    }
    const std::vector<std::string> parts = components(abs);
    size_t keep = parts.size();  // leading components given to the kernel
    if (how == Resolve::all_but_last && keep > 0 && parts.back() != "." && parts.back() != "..") keep--;
    for (;; keep--) {
        std::string prefix = "/";
        for (size_t i = 0; i < keep; i++) prefix = joined(prefix, parts[i]);
        std::optional<std::string> out = canonical(prefix);
        if (!out && (how == Resolve::all_but_last || keep == 0)) return std::nullopt;
        if (!out) continue;
        for (size_t i = keep; i < parts.size(); i++) {
            if (parts[i] == "..")
                *out = parent_of(*out);
            else if (parts[i] != ".")
                *out = joined(*out, parts[i]);
        }
        return out;
    }
}

void sort_for_removal(Paths *dirs) {
    std::sort(dirs->begin(), dirs->end(), [](const std::string &a, const std::string &b) {
        return ed::removed_before(ed::path_depth(a.c_str()), a.c_str(), ed::path_depth(b.c_str()), b.c_str());
    });
}

}  // namespace cli
