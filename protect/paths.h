// Where paths lie relative to each other, by their bytes alone (nothing on
// disk is looked at), as the policy's rules ask it: a path's parent, one at
// or under another, what lies below a top. The rule of "under" is the
// library's own (common/path_under.h).
#ifndef EDCLEAN_PROTECT_PATHS_H
#define EDCLEAN_PROTECT_PATHS_H

#include <string>
#include <vector>

#include "common/path_under.h"

namespace edp {

using Paths = std::vector<std::string>;

// The directory that holds an absolute path, "/" for a top-level entry.
inline std::string parent_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

inline bool at_or_under(const std::string &path, const std::string &top) {
    return ed::path_at_or_under(path.data(), path.size(), top.data(), top.size(), ed::RootSlash::kOpensBelow);
}

inline bool strictly_under(const std::string &path, const std::string &top) {
    return path.size() != top.size() && at_or_under(path, top);
}

// The path as it stands below top ("" for top itself); path lies at or
// under top.
inline std::string below(const std::string &path, const std::string &top) {
    if (path.size() <= top.size()) return "";
    return path.substr(top == "/" ? 1 : top.size() + 1);
}

inline std::string base_name(const std::string &path) { return path.substr(path.rfind('/') + 1); }

}  // namespace edp

#endif
