// The descriptors a clean's removal may hold: how many workers the open-file
// limit leaves room for, and how many parent directories each may keep open
// through a batch. Sized from the limit the process has when the removal
// starts, whatever it is (64 leaves room for a few workers, each keeping a
// couple of parents).
#ifndef EDCLEAN_CLI_DESCRIPTOR_BUDGET_H
#define EDCLEAN_CLI_DESCRIPTOR_BUDGET_H

#include <cstddef>
#include <string>
#include <vector>

#include "common/fd.h"

namespace cli {

struct DescriptorShare {
    unsigned workers = 1;
    size_t parents = 1;  // per worker, at least 1
};

// Shares the descriptors below the soft RLIMIT_NOFILE that are not open now
// among at most `wanted` workers, fairly: each gets room for a library
// call (its mount-table read and one entry) and the journal's look at one
// entry, and an equal part of the rest for the parents it keeps; fewer
// workers when the rest would not give each two parents. A few stay
// spare for the program itself.
DescriptorShare share_descriptors(unsigned wanted);

// The parent directories of one batch, each opened without following links
// and described (device and inode) when it is opened. At most `most` stay
// open at once; one opened beyond that is closed when done_with says so,
// and opened again the same way when it is asked for later, then taken
// only if it is still the same directory.
class ParentDirs {
public:
    ParentDirs(size_t count, size_t most);

    // Opens the i-th, at path (which must outlive this); its descriptor, or
    // -1 with errno set, valid until done_with(i).
    int open(size_t i, const std::string &path);
    // The batch's first look at the i-th is over: it stays open only if
    // there is room.
    void done_with(size_t i);
    // The i-th as it was opened: kept, or opened again and checked; -1 when
    // it never opened or is no longer the same directory. Valid until the
    // next call of again.
    int again(size_t i);

private:
    struct Parent {
        const std::string *path = nullptr;
        ed::Fd fd;
        dev_t dev = 0;
        ino_t ino = 0;
        bool opened = false;
    };
    std::vector<Parent> parents_;
    size_t most_, held_ = 0;
    ed::Fd reopened_;  // the last parent that again opened anew
};

}  // namespace cli

#endif
