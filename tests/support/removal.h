// Helpers for the tests of the removal request's members besides "files"
// and "dirs": JSON strings written out, and the codes of a removal's results.
#ifndef EDCLEAN_TESTS_SUPPORT_REMOVAL_H
#define EDCLEAN_TESTS_SUPPORT_REMOVAL_H

#include <map>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace edtest {

// s as a JSON string, quotes included.
std::string quoted(const std::string &s);

// edclean_remove of the request: the codes of its results in order ("" for
// removed), or the one string "NULL: <message>" when it was refused whole.
std::vector<std::string> remove_codes(const std::string &request);

// edclean_remove of the request; true when every result says removed,
// otherwise false with a test failure naming the refusal.
bool removes_all(const std::string &request);

// A scan document's lists, and the objects of one member that lists objects
// ("junk_files", "dangling_links"), each as its members' values (numbers
// written out), in the order listed.
struct ObjectListing {
    Paths empty_dirs, zero_files;
    std::vector<std::map<std::string, std::string>> objects;
};
ObjectListing parse_listing(const std::string &doc, const char *member);

}  // namespace edtest

#endif
