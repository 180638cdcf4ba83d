#include "protect/protections.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "common/fd.h"
#include "path_tree.h"
#include "protect/mount_rules.h"
#include "protect/system_areas.h"

namespace cli {

// What a directory holds under a name: 'd', 'f' (regular file), 'o'
// (anything else) or 0 (nothing, or the directory is out of reach).
class DirView {
public:
    virtual ~DirView() = default;
    virtual char kind(const char *name) const = 0;
};

namespace {

// Asks the file system, without following links. The directory is held as
// an O_PATH descriptor, which reads nothing and lets each look-up start
// there instead of walking the whole path again.
class FsView : public DirView {
public:
    explicit FsView(const std::string &dir) : fd_(open(dir.c_str(), ed::kDirHandle | O_NOFOLLOW)) {}
    char kind(const char *name) const override {
        struct stat st;
        if (!fd_.ok() || fstatat(fd_.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
        return S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : 'o';
    }

private:
    ed::Fd fd_;
};

// A directory the scan listed holds nothing but what the scan listed (a
// hidden or excluded entry would have kept it off the list), so the
// listing answers without a system call.
class ListedView : public DirView {
public:
    ListedView(const std::string &dir, const Protections::Listed &listed) : prefix_(dir + "/"), listed_(listed) {}
    char kind(const char *name) const override {
        std::string path = prefix_ + name;
        return listed_.dirs.count(path) ? 'd' : listed_.files.count(path) ? 'f' : 0;
    }

private:
    std::string prefix_;
    const Protections::Listed &listed_;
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

bool ends_with(const std::string &s, const char *suffix) {
    std::string_view v(suffix);
    return s.size() >= v.size() && s.compare(s.size() - v.size(), v.size(), v) == 0;
}

std::string base_name(const std::string &path) { return path.substr(path.rfind('/') + 1); }

// A directory's entries by name, looked at without opening the directory
// (the walk and the pool are what read directories).
bool is_trash_name(const std::string &dir) {
    std::string name = base_name(dir);
    return name == "Trash" || name.rfind(".Trash", 0) == 0 || base_name(parent_of(dir)) == ".Trash";
}

// The layout that makes the directory one whole, or "".
std::string layout_of(const std::string &dir, const DirView &v) {
    if (base_name(dir) == ".git") return "git repository data";
    if (v.kind("HEAD") == 'f' && v.kind("objects") == 'd' && v.kind("refs") == 'd') return "git repository";
    if (v.kind("pyvenv.cfg") == 'f') return "Python virtual environment";
    if (v.kind("conda-meta") == 'd') return "conda environment";
    if (v.kind("cur") == 'd' && v.kind("new") == 'd' && v.kind("tmp") == 'd') return "Maildir";
    if (v.kind("maildirfolder")) return "Maildir folder";
    if (is_trash_name(dir) && v.kind("files") == 'd' && v.kind("info") == 'd') return "Trash";
    for (const Managed &m : kManaged) {
        if (ends_with(dir, m.suffix)) return m.reason;
    }
    return "";
}

// The path as it stands below top ("" for top itself).
std::string below(const std::string &path, const std::string &top) {
    if (path.size() <= top.size()) return "";
    return path.substr(top == "/" ? 1 : top.size() + 1);
}

}  // namespace

Protections::Protections(const Paths &named_dirs, const Paths &homes, std::string journal_dir)
    : anchors_(named_dirs), homes_(homes), fstab_(fstab_targets()), journal_dir_(std::move(journal_dir)) {
    if (!journal_dir_.empty()) anchors_.push_back(journal_dir_);
}

void Protections::know_listing(const Findings &f) {
    listed_.dirs = std::unordered_set<std::string>(f.empty_dirs.begin(), f.empty_dirs.end());
    listed_.files = std::unordered_set<std::string>(f.zero_files.begin(), f.zero_files.end());
}

const Protections::Facts &Protections::facts(const std::string &dir) {
    auto it = facts_.find(dir);
    if (it != facts_.end()) return it->second;
    Facts f;
    if (dir != "/") f = facts(parent_of(dir));
    // Below a layout that stays whole there is nothing more to learn.
    if (f.whole.empty()) {
        if (listed_.dirs.count(dir)) {
            add_facts(dir, ListedView(dir, listed_), &f);
        } else {
            add_facts(dir, FsView(dir), &f);
        }
    }
    return facts_.emplace(dir, std::move(f)).first->second;
}

void Protections::add_facts(const std::string &dir, const DirView &v, Facts *f) {
    f->whole = layout_of(dir, v);
    char git = v.kind(".git");
    if (git == 'd' || git == 'f') f->worktree = dir;
    if (dir != "/" && v.kind("etc") == 'd' && v.kind("usr") == 'd') f->system_top = dir;
}

// The reasons that follow from the directories above path (and from path
// itself when it is a directory): a whole layout, a system tree, a git
// work tree's index.
std::string Protections::reason_from_tree(const std::string &path, bool is_dir) {
    const Facts &f = facts(is_dir ? path : parent_of(path));
    if (!f.whole.empty()) return f.whole;
    if (!f.system_top.empty() && in_system_tree_area(below(path, f.system_top)))
        return "in a system's root file system";
    if (f.worktree.empty()) return "";
    GitIndexes::Answer a = git_.tracked(f.worktree, path);
    if (a == GitIndexes::Answer::unknown) return "in a git work tree whose index cannot be read";
    return a == GitIndexes::Answer::tracked && !is_dir ? "tracked by git" : "";
}

// The reasons that follow from where path is: the DIRs, the journal, homes,
// mount points.
std::string Protections::reason_by_place(const std::string &path, bool is_dir) {
    if (std::find(anchors_.begin(), anchors_.end(), path) != anchors_.end()) {
        return path == journal_dir_ ? "holds edclean's journals" : "named as a DIR";
    }
    if (!journal_dir_.empty() && at_or_under(journal_dir_, path)) return "holds edclean's journals";
    auto is_home = [this](const std::string &d) {
        if (std::find(homes_.begin(), homes_.end(), d) != homes_.end()) return true;
        auto it = owners_home_.find(d);
        if (it == owners_home_.end()) it = owners_home_.emplace(d, is_owners_home(d)).first;
        return it->second;
    };
    if (is_dir && is_home(path)) return "a user's home directory";
    if (is_home(parent_of(path))) return "directly in a home directory";
    if (std::binary_search(fstab_.begin(), fstab_.end(), path)) return "mount point named in /etc/fstab";
    return "";
}

std::string Protections::reason_for(const std::string &path, bool is_dir) {
    std::string r = reason_by_place(path, is_dir);
    return r.empty() ? reason_from_tree(path, is_dir) : r;
}

std::vector<LeftAlone> drop_protected(Findings *f, Protections *p) {
    std::vector<LeftAlone> left;
    p->know_listing(*f);
    std::set<std::string> above;  // strict ancestors of what stays
    auto mark_above = [&above](const std::string &path) {
        for (std::string d = parent_of(path); d != "/" && above.insert(d).second;) d = parent_of(d);
    };
    for (const std::string &a : p->anchors()) mark_above(a);
    auto keep = [&](Paths *list, bool is_dir) {
        Paths out;
        for (std::string &path : *list) {
            std::string reason = p->reason_for(path, is_dir);
            if (reason.empty()) {
                out.push_back(std::move(path));
                continue;
            }
            mark_above(path);
            left.push_back(LeftAlone{std::move(path), std::move(reason)});
        }
        *list = std::move(out);
    };
    keep(&f->zero_files, false);
    keep(&f->empty_dirs, true);
    Paths dirs;
    for (std::string &d : f->empty_dirs) {
        if (above.count(d)) {
            left.push_back(LeftAlone{std::move(d), "holds an entry left alone"});
        } else {
            dirs.push_back(std::move(d));
        }
    }
    f->empty_dirs = std::move(dirs);
    std::sort(left.begin(), left.end(), [](const LeftAlone &a, const LeftAlone &b) { return a.path < b.path; });
    return left;
}

std::vector<std::pair<std::string, long long>> left_alone_counts(const std::vector<LeftAlone> &left,
                                                                 const Paths &pattern_reasons,
                                                                 const std::vector<long long> &excluded) {
    std::map<std::string, long long> by_reason;
    for (const LeftAlone &l : left) by_reason[l.reason]++;
    for (size_t i = 0; i < excluded.size() && i < pattern_reasons.size(); i++) {
        if (excluded[i] > 0 && !pattern_reasons[i].empty()) by_reason[pattern_reasons[i]] += excluded[i];
    }
    std::vector<std::pair<std::string, long long>> out(by_reason.begin(), by_reason.end());
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    return out;
}

}  // namespace cli
