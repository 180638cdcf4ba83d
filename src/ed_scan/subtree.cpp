#include "ed_scan/subtree.h"

#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "common/alloc.h"
#include "common/limits.h"

namespace ed {

namespace {

// The order of paths in which '/' comes before every other byte, so that
// everything below a path follows it at once ("a", "a/b", "a-x").
int rank_of(char c) { return c == '\0' ? 0 : c == '/' ? 1 : static_cast<unsigned char>(c) + 2; }
bool before(const char *a, const char *b) {
    while (*a != '\0' && *a == *b) a++, b++;
    return rank_of(*a) < rank_of(*b);
}

// p is outer, or a path below it.
bool within(const char *p, const char *outer) {
    size_t n = std::strlen(outer);
    return std::strncmp(p, outer, n) == 0 && (p[n] == '\0' || p[n] == '/');
}

SubtreeOpen left_out() { return SubtreeOpen{SubtreeReach::left_out, Fd(), 0}; }

}  // namespace

bool plain_relative_path(const char *s, size_t len) {
    if (len == 0) return false;
    size_t start = 0;
    for (size_t i = 0; i <= len; i++) {
        if (i < len && s[i] != '/') continue;
        size_t n = i - start;
        if (n == 0 || (n == 1 && s[start] == '.') || (n == 2 && s[start] == '.' && s[start + 1] == '.')) return false;
        start = i + 1;
    }
    return true;
}

bool Subtrees::outermost(PodVec<size_t> *places) const {
    size_t n = size();
    PodVec<size_t> order;
    PodVec<bool> keep;
    if (!order.reserve(n) || !keep.reserve(n) || !places->reserve(n)) return false;
    for (size_t i = 0; i < n; i++) {
        order.push(i);
        keep.push(false);
    }
    // Ties (a path listed again) go by place, so its first occurrence stays.
    std::sort(order.begin(), order.end(),
              [this](size_t x, size_t y) { return before(at(x), at(y)) || (!before(at(y), at(x)) && x < y); });
    const char *outer = nullptr;
    for (size_t i : order) {
        if (outer && within(at(i), outer)) continue;
        keep[i] = true;
        outer = at(i);
    }
    for (size_t i = 0; i < n; i++) {
        if (keep[i]) places->push(i);
    }
    return true;
}

SubtreeOpen open_subtree(int root_fd, const char *root, size_t root_len, const char *rel, const EntryRules &rules) {
    struct statx stx;
    if (statx(root_fd, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, kEntryStatxMask, &stx) != 0) return left_out();
    const dev_t root_dev = device_of(stx);
    const size_t rel_len = std::strlen(rel);
    const size_t slash = root_len > 0 && root[root_len - 1] == '/' ? 0 : 1;
    // The components' paths below the root, each cut out in turn for the
    // path patterns.
    char *below = static_cast<char *>(mem_alloc(rel_len + 1));
    if (!below) return SubtreeOpen{SubtreeReach::unopened, Fd(), root_dev};
    std::memcpy(below, rel, rel_len + 1);
    Fd dir;
    int at = root_fd;
    dev_t at_dev = root_dev;
    SubtreeOpen out = left_out();
    for (size_t start = 0; start < rel_len;) {
        size_t end = start;
        while (end < rel_len && rel[end] != '/') end++;
        const size_t nlen = end - start;
        char name[NAME_MAX + 1];
        if (nlen > NAME_MAX) break;
        std::memcpy(name, rel + start, nlen);
        name[nlen] = '\0';
        below[end] = '\0';
        NameVerdict v = judge_name(rules, name, nlen, root_len + slash + end, [&](size_t *len) {
            *len = end;
            return below;
        });
        below[end] = rel[end];
        if (v.rule != NameRule::examined) break;
        if (!describe_entry(at, name, &stx) || !S_ISDIR(stx.stx_mode)) break;
        if (!enters(judge_dir(rules, at, name, at_dev, root_dev, stx, true))) break;
        Fd next = open_dir_nofollow(at, name);
        if (!next.ok()) {
            // Only the subtree itself is counted as met: a walk of the root
            // that could not open a directory on the way never got here.
            if (end == rel_len) out.reach = SubtreeReach::unopened;
            break;
        }
        dir = std::move(next);
        at = dir.get();
        at_dev = device_of(stx);
        if (end == rel_len) out = SubtreeOpen{SubtreeReach::entered, std::move(dir), root_dev};
        start = end + 1;
    }
    mem_free(below);
    out.root_dev = root_dev;
    return out;
}

}  // namespace ed
