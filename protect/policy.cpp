#include "protect/policy.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

#include "common/fd.h"
#include "protect/content_names.h"
#include "protect/dir_view.h"

namespace edp {

namespace {

// A directory the scan listed holds nothing but what the scan listed (a
// hidden or excluded entry would have kept it off the list), so the
// listing answers without a system call.
class ListedView : public DirView {
public:
    ListedView(const std::string &dir, const std::unordered_set<std::string> &dirs,
               const std::unordered_set<std::string> &files)
        : prefix_(dir + "/"), dirs_(dirs), files_(files) {}
    char kind(const char *name) const override {
        std::string path = prefix_ + name;
        return dirs_.count(path) ? 'd' : files_.count(path) ? 'f' : 0;
    }
    // What it holds is empty: no file with a byte, nothing read by pattern.
    bool any(const char *, const char *, char) const override { return false; }
    bool any_non_empty(const char *) const override { return false; }
    std::string head(const char *, size_t) const override { return ""; }

private:
    std::string prefix_;
    const std::unordered_set<std::string> &dirs_, &files_;
};

// Trees whose contents a package or toolchain manager adds and removes,
// known by where they lie (the path's end).
struct Managed {
    const char *suffix;
    const char *reason;
};
constexpr Managed kManaged[] = {
    {"/.pyenv/versions", "managed by pyenv"},
    {"/.rustup", "managed by rustup"},
    {"/.cargo/registry", "managed by cargo"},
    {"/.cargo/git", "managed by cargo"},
    {"/go/pkg/mod", "Go module cache"},
    {"/.m2/repository", "managed by Maven"},
    {"/.gradle", "managed by Gradle"},
    {"/.nvm/versions", "managed by nvm"},
    {"/.sdkman/candidates", "managed by SDKMAN"},
    {"/.local/share/flatpak", "managed by Flatpak"},
};

// The verdicts, by the code a host reads.
constexpr Verdict kNamedDir{"named_dir", "named as a DIR"};
constexpr Verdict kJournals{"edclean_journals", "holds edclean's journals"};
constexpr Verdict kHomeDir{"home_dir", "a user's home directory"};
constexpr Verdict kInHome{"in_home", "directly in a home directory"};
constexpr Verdict kFstab{"fstab_mount_point", "mount point named in /etc/fstab"};
constexpr Verdict kUserDir{"xdg_user_dir", "a folder named in user-dirs.dirs"};
constexpr Verdict kGitData{"git_data", "git repository data"};
constexpr Verdict kGitRepository{"git_repository", "git repository"};
constexpr Verdict kVenv{"python_venv", "Python virtual environment"};
constexpr Verdict kConda{"conda_env", "conda environment"};
constexpr Verdict kMaildir{"maildir", "Maildir"};
constexpr Verdict kMaildirFolder{"maildir", "Maildir folder"};
constexpr Verdict kTrash{"trash", "Trash"};
constexpr Verdict kSystemTree{"system_tree", "in a system's root file system"};
constexpr Verdict kIndexUnreadable{"git_index_unreadable", "in a git work tree whose index cannot be read"};
constexpr Verdict kTracked{"git_tracked", "tracked by git"};
constexpr Verdict kSubmodule{"git_submodule", "a submodule git tracks"};
constexpr Verdict kNowhere{"unknown_place", "where it lies cannot be told"};

bool ends_with(const std::string &s, const char *suffix) {
    std::string_view v(suffix);
    return s.size() >= v.size() && s.compare(s.size() - v.size(), v.size(), v) == 0;
}

// A directory's entries by name, looked at without opening the directory
// (the walk and the pool are what read directories).
bool is_trash_name(const std::string &dir) {
    std::string name = base_name(dir);
    return name == "Trash" || name.rfind(".Trash", 0) == 0 || base_name(parent_of(dir)) == ".Trash";
}

// The layout that makes the directory one whole, or a null verdict.
Verdict layout_of(const std::string &dir, const DirView &v) {
    // A layout is told by what makes it, with a part missing or linked: a
    // link ('o') stands for the file or directory it leads to.
    auto file_or_link = [&v](const char *name) {
        char k = v.kind(name);
        return k == 'f' || k == 'o';
    };
    auto dir_or_link = [&v](const char *name) {
        char k = v.kind(name);
        return k == 'd' || k == 'o';
    };
    if (base_name(dir) == ".git") return kGitData;
    // HEAD as a file or a link (to the branch's file, as older tools make it).
    if (file_or_link("HEAD") && v.kind("objects") == 'd' && v.kind("refs") == 'd') return kGitRepository;
    if (file_or_link("pyvenv.cfg")) return kVenv;
    if (v.kind("conda-meta") == 'd') return kConda;
    if (v.kind("cur") == 'd' && (dir_or_link("new") || dir_or_link("tmp"))) return kMaildir;
    if (v.kind("maildirfolder")) return kMaildirFolder;
    if (is_trash_name(dir) && v.kind("files") == 'd' && v.kind("info") == 'd') return kTrash;
    for (const Managed &m : kManaged) {
        if (ends_with(dir, m.suffix)) return Verdict{"managed_tree", m.reason};
    }
    return {};
}

}  // namespace

void Policy::know_listing(const Paths &empty_dirs, const Paths &zero_files) {
    listed_dirs_ = std::unordered_set<std::string>(empty_dirs.begin(), empty_dirs.end());
    listed_files_ = std::unordered_set<std::string>(zero_files.begin(), zero_files.end());
    names_applied_ = true;
}

const Policy::Facts &Policy::facts(const std::string &dir) {
    auto it = facts_.find(dir);
    if (it != facts_.end()) return it->second;
    Facts f;
    if (dir != "/") f = facts(parent_of(dir));
    f.owner = -1;
    // Below a layout that stays whole there is nothing more to learn.
    if (!f.whole) {
        if (listed_dirs_.count(dir)) {
            add_facts(dir, ListedView(dir, listed_dirs_, listed_files_), &f);
        } else {
            FsDir view(dir);
            add_facts(dir, view, &f);
            f.owner = view.owner();
            add_kept_trees(dir, view, &f);
        }
        if (!f.whole && run_->service_data) f.whole = owned_whole(dir, f.owner);
    }
    return facts_.emplace(dir, std::move(f)).first->second;
}

void Policy::add_facts(const std::string &dir, const DirView &v, Facts *f) {
    f->whole = layout_of(dir, v);
    // .git as a directory, a file naming the git directory (linked work
    // trees, submodules) or a link to it (moved repositories).
    if (v.kind(".git")) f->worktrees.push_back(dir);
    if (dir != "/" && v.kind("etc") == 'd') {
        bool marked = v.kind("usr") == 'd';
        for (const char *mark : kSystemMarks) marked = marked || v.kind(mark);
        if (marked) f->system_top = dir;
    }
}

// The verdicts that follow from the directories above path (and from path
// itself when it is a directory): a whole layout, a system tree, a git
// work tree's index.
Verdict Policy::by_tree(const std::string &path, bool is_dir) {
    const Facts &f = facts(is_dir ? path : parent_of(path));
    if (f.whole) return f.whole;
    if (!f.system_top.empty() && in_system_tree_area(below(path, f.system_top))) return kSystemTree;
    if (f.source && !run_->in_source_trees) return f.source;
    // Each enclosing work tree's index, not only the nearest: a git init
    // inside a repository leaves what the outer one tracks tracked. An
    // index lists what lies below its work tree's top, not the top; the
    // directories it lists are submodules.
    for (const std::string &wt : f.worktrees) {
        if (wt == path) continue;
        GitIndexes::Answer a = git_.tracked(wt, path);
        if (a == GitIndexes::Answer::unknown) return kIndexUnreadable;
        if (a == GitIndexes::Answer::tracked) return is_dir ? kSubmodule : kTracked;
    }
    return {};
}

Verdict Policy::by_content(const std::string &path, bool is_dir) {
    if (is_dir || !run_->default_names) return {};
    const Facts &f = facts(parent_of(path));
    const char *why = content_name(base_name(path), !f.worktrees.empty() || f.source, FsDir(parent_of(path)));
    return why ? Verdict{kContentNameCode, why} : Verdict{};
}

bool Policy::is_home(const std::string &dir) { return is_home(dir, facts(dir).owner); }

bool Policy::is_home(const std::string &dir, long long owner) {
    const Paths &homes = run_->homes;
    if (std::find(homes.begin(), homes.end(), dir) != homes.end()) return true;
    if (run_->accounts.is_listed_home(dir)) return true;
    // Its owner's home, by the owner the directory's look was told; a
    // directory the scan listed is not looked at again for it, since it is
    // a home only when the database lists it (above), its owner's entry too.
    if (owner >= 0) return run_->accounts.home_of(static_cast<uid_t>(owner)) == dir;
    if (listed_dirs_.count(dir)) return false;
    auto it = owners_home_.find(dir);
    if (it == owners_home_.end()) it = owners_home_.emplace(dir, is_owners_home(dir, &run_->accounts)).first;
    return it->second;
}

// The verdicts that follow from where path is: the DIRs, the journals,
// homes, mount points.
Verdict Policy::by_place(const std::string &path, bool is_dir) {
    const Paths &anchors = run_->anchors;
    const std::string &journals = run_->journal_dir;
    if (!journals.empty() && at_or_under(journals, path)) return kJournals;
    if (std::find(anchors.begin(), anchors.end(), path) != anchors.end()) return kNamedDir;
    if (is_dir && is_home(path)) return kHomeDir;
    if (is_home(parent_of(path))) return kInHome;
    if (std::binary_search(run_->fstab.begin(), run_->fstab.end(), path)) return kFstab;
    if (is_dir && std::binary_search(run_->user_dirs.begin(), run_->user_dirs.end(), path)) return kUserDir;
    return {};
}

// What a scan's walk would have left out by name: the path's components
// below the deepest anchor holding it (a scanned root), all of them when
// none does.
Verdict Policy::by_name(const std::string &path) const {
    if (names_applied_) return {};
    size_t from = 0;
    for (const std::string &a : run_->anchors) {
        if (strictly_under(path, a) && a.size() > from) from = a.size();
    }
    for (size_t at = path.find('/', from); at != std::string::npos;) {
        size_t end = path.find('/', at + 1);
        std::string name = path.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        for (const NameRule &r : run_->names) {
            if (fnmatch(r.glob.c_str(), name.c_str(), 0) == 0) return r.why;
        }
        at = end;
    }
    return {};
}

Verdict Policy::verdict(const std::string &path, bool is_dir) {
    // Every rule judges an entry by where it lies.
    if (path.empty() || path[0] != '/') return kNowhere;
    Verdict v = by_place(path, is_dir);
    if (!v) v = by_name(path);
    if (!v && run_->service_data) v = by_service(path, is_dir);
    if (!v) v = by_tree(path, is_dir);
    return v ? v : by_content(path, is_dir);
}

namespace {

bool is_clean_absolute(const std::string &p) {
    if (p.empty() || p[0] != '/') return false;
    if (p.size() > 1 && p.back() == '/') return false;
    for (const char *bad : {"//", "/./", "/../"}) {
        if (p.find(bad) != std::string::npos) return false;
    }
    return !(ends_with(p, "/.") || ends_with(p, "/.."));
}

}  // namespace

std::string judged_path(const std::string &given) {
    if (given.empty() || is_clean_absolute(given)) return given;
    std::string abs = given;
    if (abs[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return given;
        abs = std::string(cwd) + "/" + abs;
    }
    while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
    std::string name = base_name(abs);
    char real[PATH_MAX];
    if (name == "." || name == "..") return realpath(abs.c_str(), real) ? std::string(real) : abs;
    std::string parent = abs.substr(0, abs.size() - name.size());
    if (!realpath(parent.c_str(), real)) return abs;
    std::string out = real;
    return (out == "/" ? "" : out) + "/" + name;
}

bool above_an_anchor(const std::string &dir, const Paths &anchors) {
    return std::any_of(anchors.begin(), anchors.end(), [&dir](const std::string &a) { return strictly_under(a, dir); });
}

std::vector<LeftAlone> drop_protected(Paths *empty_dirs, Paths *zero_files, Policy *p) {
    std::vector<LeftAlone> left;
    p->know_listing(*empty_dirs, *zero_files);
    std::set<std::string> above;  // strict ancestors of what stays
    auto mark_above = [&above](const std::string &path) {
        for (std::string d = parent_of(path); d != "/" && above.insert(d).second;) d = parent_of(d);
    };
    for (const std::string &a : p->anchors()) mark_above(a);
    auto keep = [&](Paths *list, bool is_dir) {
        Paths out;
        for (std::string &path : *list) {
            Verdict v = p->verdict(path, is_dir);
            if (!v) {
                out.push_back(std::move(path));
                continue;
            }
            mark_above(path);
            left.push_back(LeftAlone{std::move(path), v});
        }
        *list = std::move(out);
    };
    keep(zero_files, false);
    keep(empty_dirs, true);
    Paths dirs;
    for (std::string &d : *empty_dirs) {
        if (above.count(d)) {
            left.push_back(LeftAlone{std::move(d), kHoldsProtected});
        } else {
            dirs.push_back(std::move(d));
        }
    }
    *empty_dirs = std::move(dirs);
    std::sort(left.begin(), left.end(), [](const LeftAlone &a, const LeftAlone &b) { return a.path < b.path; });
    return left;
}

}  // namespace edp
