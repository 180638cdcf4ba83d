#include "scan/narrowing.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unordered_set>

#include "base.h"
#include "path_tree.h"
#include "ui/escape.h"

namespace cli {

namespace {

// -1 when it cannot be described.
int64_t mtime_ns_of(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? nanoseconds(st.st_mtim) : -1;
}

// How many levels path lies below base, which is at or above it ("" for
// none: then its whole depth).
int depth_below(const std::string &path, const std::string &base) {
    return static_cast<int>(depth(path) - depth(base));
}

// True when a component of the pattern begins with '.': it can match only
// entries that the hidden rule may keep from being looked at.
bool names_only_hidden(const std::string &glob) {
    // Looks at the first character of each component: src/.cache is caught at the second one.
    // After a trailing slash, at equals the length, which compare accepts and treats as no match.
    for (size_t at = 0;;) {
        if (glob.compare(at, 1, ".") == 0) return true;
        size_t slash = glob.find('/', at);
        if (slash == std::string::npos) return false;
        at = slash + 1;
    }
}

void erase_if(Paths *paths, const std::function<bool(const std::string &)> &drop) {
    paths->erase(std::remove_if(paths->begin(), paths->end(), drop), paths->end());
}

}  // namespace

Narrowing::Narrowing(const ScanChoices &asked, const Roots &roots)
    : roots_(roots), max_depth_(asked.max_depth), quiet_(asked.quiet), hidden_(asked.hidden) {
    user_ = read_patterns(asked.excludes, roots.home_expanded);
    Paths for_library;
    for (const UserPattern &p : user_) {
        if (p.by_library) for_library.push_back(p.glob);
    }
    library_ = for_library;
    has_own_ = for_library.size() < user_.size();
    if (asked.older_than >= 0) cutoff_ns_ = now_ns() - asked.older_than * 1000000000;
    for (const std::string &r : roots.scan) {
        std::string b = base_of(r, roots);
        if (std::find(bases_.begin(), bases_.end(), b) == bases_.end()) bases_.push_back(b);
    }
}

// Patterns the library applies do not count here, since they already take effect during the scan.
bool Narrowing::active() const { return has_own_ || cutoff_ns_ >= 0 || max_depth_ >= 0; }

// Every listed entry and each directory above it, below its root: the
// directories that later rounds may offer.
void Narrowing::record_times(const Findings &f) {
    // Removing an entry updates the modification time of its parent, which would make an old
    // directory look fresh in the next round. The times are therefore taken before anything is
    // removed.
    for (const Paths *list : {&f.empty_dirs, &f.zero_files}) {
        for (const std::string &p : *list) {
            const std::string *root = root_holding(p, roots_);
            for (std::string a = p; root && a.size() > root->size(); a = parent_of(a)) {
                // The walk goes upward, so a path already in the map had its ancestors recorded
                // when it was added.
                if (!mtime_ns_.emplace(a, 0).second) break;  // and so is everything above it
                mtime_ns_[a] = mtime_ns_of(a);
            }
        }
    }
}

// Not seen by the first call (nothing listed was in it): its time now. One
// that cannot be described is taken as fresh, and kept.
bool Narrowing::fresh(const std::string &path) {
    if (cutoff_ns_ < 0) return false;
    auto it = mtime_ns_.find(path);
    int64_t t = it != mtime_ns_.end() ? it->second : mtime_ns_of(path);
    return t < 0 || t > cutoff_ns_;
}

bool Narrowing::own_excluded(const std::string &path, bool is_dir) const {
    if (!has_own_) return false;
    const std::string base = base_of(path, roots_);
    return std::any_of(user_.begin(), user_.end(),
                       [&](const UserPattern &p) { return !p.by_library && own_match(p, path, is_dir, base); });
}

void Narrowing::drop_held(Findings *f) {
    std::unordered_set<std::string> held;  // kept entries and every directory above them but "/"
    auto keep = [&held](const std::string &p) {
        if (!held.insert(p).second) return;
        for (std::string_view up : ancestors(p)) {
            if (!held.emplace(up).second) return;
        }
    };
    for (const std::string &d : f->empty_dirs) {
        if (fresh(d) || own_excluded(d, true)) keep(d);
    }
    for (const std::string &p : f->zero_files) {
        if (fresh(p) || own_excluded(p, false)) keep(p);
    }
    if (held.empty()) return;
    auto is_held = [&held](const std::string &p) { return held.count(p) > 0; };
    erase_if(&f->empty_dirs, is_held);
    erase_if(&f->zero_files, is_held);
}

// An entry below the limit stays only if its ancestor at exactly that depth is itself offered,
// because that directory cannot go without its contents. With a limit of 1, /r/a/b/c is cut back
// to /r/a and stays when /r/a is listed.
void Narrowing::drop_deep(Findings *f) const {
    if (max_depth_ < 0) return;
    // Collected before either list is filtered, so that both are judged against the same
    // directories.
    std::unordered_set<std::string> at_depth;  // offered directories at the depth itself
    for (const std::string &d : f->empty_dirs) {
        if (depth_below(d, base_of(d, roots_)) == max_depth_) at_depth.insert(d);
    }
    auto too_deep = [&](const std::string &p) {
        std::string a = p;
        for (int k = depth_below(p, base_of(p, roots_)); k > max_depth_; k--) a = parent_of(a);
        return a != p && !at_depth.count(a);
    };
    erase_if(&f->empty_dirs, too_deep);
    erase_if(&f->zero_files, too_deep);
}

// Uses the library's count when there is one for each of its patterns; counts beyond those belong
// to mount patterns added to the request. Without usable counts, or for a pattern matched here, it
// falls back on may_have_matched.
bool Narrowing::left_something_out(const UserPattern &p, const Findings &f) const {
    if (p.by_library && f.excluded && f.excluded->size() >= library_.size()) {
        size_t i = static_cast<size_t>(std::find(library_.begin(), library_.end(), p.glob) - library_.begin());
        return i < library_.size() && (*f.excluded)[i] > 0;
    }
    return may_have_matched(p, p.by_library ? roots_.scan : bases_);
}

void Narrowing::warn_unmatched(const Findings &f) const {
    if (quiet_) return;
    for (const UserPattern &p : user_) {
        // Without the hidden option such a pattern may have had no chance to match, so a warning
        // would mislead.
        if (!hidden_ && names_only_hidden(p.glob)) continue;
        if (!left_something_out(p, f)) {
            warn("warning: the pattern " + shown(p.typed) + " left nothing out");
        }
    }
}

void Narrowing::apply(Findings *f) {
    if (first_ && cutoff_ns_ >= 0) record_times(*f);
    // Held directories must go before drop_deep runs; otherwise one that has to stay could still
    // vouch for the entries deep inside it.
    drop_held(f);
    drop_deep(f);
    // A directory the user excluded should not be reported as unreadable.
    erase_if(&f->unreadable_dirs, [this](const std::string &d) { return own_excluded(d, true); });
    if (first_) warn_unmatched(*f);
    first_ = false;
}

}  // namespace cli
