#include "protect/git_tracked.h"

#include <git2.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>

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

std::string canonical(const std::string &path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? std::string(real) : std::string();
}

// The first line of a small file, without its line end; "" when unreadable.
std::string first_line(const std::string &file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// True when the git directory of an opened repository names the work tree
// back: a linked work tree's gitdir file names its .git file, a
// submodule's core.worktree names its directory. A .git file that points
// at the git directory of some other work tree does not, and that one's
// index says nothing of this tree.
bool names_back(git_repository *repo, const std::string &worktree) {
    const std::string git_dir = canonical(git_repository_path(repo));
    if (git_dir.empty()) return false;
    const std::string back = first_line(git_dir + "/gitdir");
    if (!back.empty()) return canonical(back) == canonical(worktree + "/.git");
    git_config *config = nullptr;
    git_buf value = GIT_BUF_INIT;
    bool named = false;
    if (git_repository_config_snapshot(&config, repo) == 0 &&
        git_config_get_string_buf(&value, config, "core.worktree") == 0) {
        std::string w = value.ptr;
        named = canonical(w[0] == '/' ? w : git_dir + "/" + w) == canonical(worktree);
    }
    git_buf_dispose(&value);
    git_config_free(config);
    return named;
}

}  // namespace

// Reads the index of the work tree through libgit2, which checks the
// index's checksum and refuses what it cannot read whole (a damaged file, a
// split index, a format it does not know): the tree is then kept whole. The
// repository is opened as libgit2 opens repositories, and a .git file must
// name a git directory that names this work tree back.
bool GitIndexes::read(const std::string &worktree, Index *idx) {
    const std::string git_dir = worktree + (worktree == "/" ? ".git" : "/.git");
    start_libgit2();
    if (git_repository_open_ext(&idx->repo, worktree.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0)
        return false;
    if (is_kind(git_dir, S_IFREG) && !names_back(idx->repo, worktree)) return false;
    return git_repository_index(&idx->index, idx->repo) == 0;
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
    bool listed = git_index_find(nullptr, idx.index, rel.c_str()) == 0;
    return listed ? Answer::tracked : Answer::untracked;
}

}  // namespace edp
