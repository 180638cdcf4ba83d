#include "protect/git_tracked.h"

#include <git2.h>
#include <sys/stat.h>

#include <mutex>
#include <optional>

#include "protect/git_index_file.h"

namespace edp {

struct GitIndexes::Index {
    std::optional<IndexNames> names;  // read from the file itself
    git_repository *repo = nullptr;   // else through libgit2
    git_index *index = nullptr;
    ~Index() {
        git_index_free(index);
        git_repository_free(repo);
    }
};

GitIndexes::GitIndexes() = default;

GitIndexes::~GitIndexes() = default;

namespace {

// libgit2 starts on the first work tree the process meets, so that a scan
// without one pays nothing for it, and stays started: starting it costs
// more than reading an index, and every scan and removal asks afresh.
void start_libgit2() {
    static std::once_flag once;
    std::call_once(once, [] {
        git_libgit2_init();
        // A repository of another user (under sudo) is read, not refused:
        // this check changes nothing in it.
        git_libgit2_opts(GIT_OPT_SET_OWNER_VALIDATION, 0);
    });
}

bool is_kind(const std::string &path, mode_t kind) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

}  // namespace

// Reads the index of the work tree. A .git directory that holds HEAD is
// read straight from its index file (git_index_file.h; a repository without
// one tracks nothing), which spares libgit2's opening of the repository and
// its full reading of the index; any other layout is opened as libgit2
// opens repositories.
bool GitIndexes::read(const std::string &worktree, Index *idx) {
    const std::string git_dir = worktree + (worktree == "/" ? ".git" : "/.git");
    if (is_kind(git_dir, S_IFDIR) && is_kind(git_dir + "/HEAD", S_IFREG)) {
        idx->names = read_index_file(git_dir + "/index");
        return idx->names.has_value();
    }
    start_libgit2();
    return git_repository_open_ext(&idx->repo, worktree.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) == 0 &&
           git_repository_index(&idx->index, idx->repo) == 0;
}

GitIndexes::Answer GitIndexes::tracked(const std::string &worktree, const std::string &path) {
    auto it = indexes_.find(worktree);
    if (it == indexes_.end()) {
        auto idx = std::make_unique<Index>();
        if (!read(worktree, idx.get())) idx.reset();
        it = indexes_.emplace(worktree, std::move(idx)).first;
    }
    if (!it->second) return Answer::unknown;
    std::string rel = path.substr(worktree == "/" ? 1 : worktree.size() + 1);
    const Index &idx = *it->second;
    bool listed = idx.names ? idx.names->lists(rel) : git_index_find(nullptr, idx.index, rel.c_str()) == 0;
    return listed ? Answer::tracked : Answer::untracked;
}

}  // namespace edp
