#include "protect/git_tracked.h"

#include <git2.h>

namespace edp {

struct GitIndexes::Index {
    git_repository *repo = nullptr;
    git_index *index = nullptr;
    ~Index() {
        git_index_free(index);
        git_repository_free(repo);
    }
};

GitIndexes::GitIndexes() = default;

GitIndexes::~GitIndexes() {
    indexes_.clear();
    if (started_) git_libgit2_shutdown();
}

// libgit2 starts on the first work tree met, so that a scan without one
// pays nothing for it.
void GitIndexes::start() {
    if (started_) return;
    started_ = true;
    git_libgit2_init();
    // A repository of another user (under sudo) is read, not refused: this
    // check changes nothing in it.
    git_libgit2_opts(GIT_OPT_SET_OWNER_VALIDATION, 0);
}

GitIndexes::Answer GitIndexes::tracked(const std::string &worktree, const std::string &path) {
    auto it = indexes_.find(worktree);
    if (it == indexes_.end()) {
        start();
        auto idx = std::make_unique<Index>();
        if (git_repository_open_ext(&idx->repo, worktree.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0 ||
            git_repository_index(&idx->index, idx->repo) != 0) {
            idx.reset();
        }
        it = indexes_.emplace(worktree, std::move(idx)).first;
    }
    if (!it->second) return Answer::unknown;
    std::string rel = path.substr(worktree == "/" ? 1 : worktree.size() + 1);
    return git_index_find(nullptr, it->second->index, rel.c_str()) == 0 ? Answer::tracked : Answer::untracked;
}

}  // namespace edp
