/*
 * Compares paths as strings, by prefix, and sorts them with the library's own depth and order
 * functions.
 */
#include "path_tree.h"

#include <algorithm>

#include "common/removal_order.h"

namespace cli {

bool at_or_under(const std::string &path, const std::string &top) { return path == top || strictly_under(path, top); }

bool strictly_under(const std::string &path, const std::string &top) {
    // "/" already ends in the separator that the general test expects after top.
    if (top == "/") return path.size() > 1 && path[0] == '/';
    // The separator check keeps "/var/tmp2" from lying under "/var/tmp".
    return path.size() > top.size() && path.compare(0, top.size(), top) == 0 && path[top.size()] == '/';
}

size_t depth(const std::string &path) { return static_cast<size_t>(ed::path_depth(path.c_str())); }

void sort_for_removal(Paths *dirs) {
    std::sort(dirs->begin(), dirs->end(), [](const std::string &a, const std::string &b) {
        return ed::removed_before(ed::path_depth(a.c_str()), a.c_str(), ed::path_depth(b.c_str()), b.c_str());
    });
}

}  // namespace cli
