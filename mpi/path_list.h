// A rank's list of paths, kept compactly: the bytes of every path in one
// buffer, each ended by a NUL, and one offset per path. Paths hold no NUL
// (the library never lists one), so a list costs its bytes plus nine per
// path, against some forty of a vector of strings.
#ifndef EDCLEAN_MPI_PATH_LIST_H
#define EDCLEAN_MPI_PATH_LIST_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace edmpi {

// The order a list is merged in: byte order, or the order directories are
// removed in (deepest first, equal depths in descending byte order).
enum class Order { bytes, removal };

// True when a comes before b in the order; both end in a NUL just past
// their view, as the paths of a PathList and of a merge's chunks do.
bool before(Order order, std::string_view a, std::string_view b);

class PathList {
public:
    void add(std::string_view path);
    size_t size() const { return offsets_.size(); }
    bool empty() const { return offsets_.empty(); }
    std::string_view at(size_t i) const;
    // Sorts the list; a path listed twice stays once.
    void sort(Order order);
    // The memory the list holds, in bytes.
    size_t bytes() const { return text_.capacity() + offsets_.capacity() * sizeof(uint64_t); }
    void clear();

private:
    std::string text_;
    std::vector<uint64_t> offsets_;
};

}  // namespace edmpi

#endif
