// Where paths lie relative to each other, by their bytes alone (nothing on
// disk is looked at): a path's parent and its name there, one at or under
// another, how deep, and the order in which directories are removed.
#ifndef EDCLEAN_CLI_PATH_TREE_H
#define EDCLEAN_CLI_PATH_TREE_H

#include <string>

#include "base.h"

namespace cli {

// The directory that holds path (textually), "/" for a top-level entry,
// "." for a name without '/'.
std::string parent_of(const std::string &path);

// The name path has in that directory: what follows its last '/', the whole
// of a name without '/', "" for a path that ends in '/'.
std::string base_name(const std::string &path);

// True when path is top itself or lies anywhere below it, by the library's
// rule (common/path_under.h): "/" holds every absolute path, a top ending
// in '/' holds what starts with it, an empty top holds nothing. Relative
// paths work alike ("var/tmp" holds "var/tmp/x").
bool at_or_under(const std::string &path, const std::string &top);

// True when path lies below top, top itself excluded.
bool strictly_under(const std::string &path, const std::string &top);

// How deep a path lies: the number of '/' in it.
size_t depth(const std::string &path);

// Sorts directories in the order the library removes them
// (common/removal_order.h): deepest first, equal depths in descending byte
// order, so that a directory comes after every listed directory inside it.
void sort_for_removal(Paths *dirs);

}  // namespace cli

#endif
