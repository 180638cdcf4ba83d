// The paths a git index file lists, read straight from the file git writes
// (versions 2, 3 and 4 of its format), for the one question the policy asks
// of it: is this path tracked. Reading the names alone costs a small part of
// what a full reading of the index does (it checks no checksum and builds no
// entries), and the policy reads every work tree's index at every scan and
// removal.
#ifndef EDCLEAN_PROTECT_GIT_INDEX_FILE_H
#define EDCLEAN_PROTECT_GIT_INDEX_FILE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace edp {

class IndexNames {
public:
    // True when the index lists path (relative to the work tree's top), at
    // any stage.
    bool lists(const std::string &path) const;

private:
    friend std::optional<IndexNames> read_index_file(const std::string &file);
    std::string arena_;             // every name, each ended by a NUL
    std::vector<uint32_t> starts_;  // where each begins, in byte order of the names
};

// The names of the index file; none when it does not exist (a repository
// where nothing was added). nullopt when it cannot be read or is not an
// index of a version this reads (a damaged file, a split index whose
// entries lie in another file, a file of a future version): the caller
// then knows nothing of what is tracked.
std::optional<IndexNames> read_index_file(const std::string &file);

}  // namespace edp

#endif
