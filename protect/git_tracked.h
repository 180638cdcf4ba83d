// Which files git tracks, read from each work tree's index with libgit2,
// so that a committed empty file is never offered.
#ifndef EDCLEAN_PROTECT_GIT_TRACKED_H
#define EDCLEAN_PROTECT_GIT_TRACKED_H

#include <map>
#include <memory>
#include <string>

namespace edp {

class GitIndexes {
public:
    GitIndexes();
    ~GitIndexes();
    GitIndexes(const GitIndexes &) = delete;
    GitIndexes &operator=(const GitIndexes &) = delete;

    enum class Answer { untracked, tracked, unknown };

    // Whether the index of the work tree at worktree (a directory holding
    // .git) lists path, which lies inside it; unknown when the index cannot
    // be read. Each index is read once, whoever owns the repository: the
    // check only reads.
    Answer tracked(const std::string &worktree, const std::string &path);

private:
    struct Index;
    static bool read(const std::string &worktree, Index *idx);
    std::map<std::string, std::unique_ptr<Index>> indexes_;  // by work tree; null: unreadable
};

}  // namespace edp

#endif
