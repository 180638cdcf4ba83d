#include "path_tree.h"

#include "common/removal_order.h"

namespace cli {

bool at_or_under(const std::string &path, const std::string &top) {
    return path == top || strictly_under(path, top);
}

bool strictly_under(const std::string &path, const std::string &top) {
    if (top == "/") return path.size() > 1 && path[0] == '/';
    return path.size() > top.size() && path.compare(0, top.size(), top) == 0 && path[top.size()] == '/';
}

size_t depth(const std::string &path) { return static_cast<size_t>(ed::path_depth(path.c_str())); }

}  // namespace cli
