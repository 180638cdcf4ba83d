#include "path_tree.h"

#include <algorithm>

#include "common/path_under.h"
#include "common/removal_order.h"

namespace cli {

std::string parent_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name(const std::string &path) { return path.substr(path.rfind('/') + 1); }

bool at_or_under(const std::string &path, const std::string &top) {
    return ed::path_at_or_under(path.data(), path.size(), top.data(), top.size());
}

bool strictly_under(const std::string &path, const std::string &top) {
    return path.size() != top.size() && at_or_under(path, top);
}

size_t depth(const std::string &path) { return static_cast<size_t>(ed::path_depth(path.c_str())); }

void sort_for_removal(Paths *dirs) {
    std::sort(dirs->begin(), dirs->end(), [](const std::string &a, const std::string &b) {
        return ed::removed_before(ed::path_depth(a.c_str()), a.c_str(), ed::path_depth(b.c_str()), b.c_str());
    });
}

}  // namespace cli
