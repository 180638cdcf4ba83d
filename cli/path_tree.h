// Where one absolute, canonical path lies relative to another, by its bytes
// alone (nothing on disk is looked at).
#ifndef EDCLEAN_CLI_PATH_TREE_H
#define EDCLEAN_CLI_PATH_TREE_H

#include <string>

namespace cli {

// True when path is top itself or lies anywhere below it; "/" holds every
// absolute path. Relative paths work alike ("var/tmp" holds "var/tmp/x").
bool at_or_under(const std::string &path, const std::string &top);

// True when path lies below top, top itself excluded.
bool strictly_under(const std::string &path, const std::string &top);

// How deep a path lies: the number of '/' in it.
size_t depth(const std::string &path);

}  // namespace cli

#endif
