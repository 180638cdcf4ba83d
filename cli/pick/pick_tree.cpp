#include "pick/pick_tree.h"

#include <algorithm>

#include "path_tree.h"

namespace cli {

namespace {

// A node while the tree is built: its children not yet in order.
struct Draft {
    std::string name;
    int entry = -1;
    std::vector<int> children;
};

// The index of the deepest of the roots that holds path below it;
// roots.size() (the tree of "/") when none does.
size_t top_of(const std::string &path, const Paths &roots) {
    size_t best = roots.size();
    for (size_t r = 0; r < roots.size(); r++) {
        if (strictly_under(path, roots[r]) && (best == roots.size() || roots[r].size() > roots[best].size())) best = r;
    }
    return best;
}

// Paths in the order of a walk, name by name, so that what lies below a
// directory comes right after it, before a name that only starts alike
// ("a", "a/b", "a-c").
bool walk_order(const std::string &a, const std::string &b) {
    auto key = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return key(x) < key(y); });
}

class Builder {
public:
    // The DIRs' trees come in the order of roots, the tree of "/" (for
    // entries under none of them) last.
    Builder(const std::vector<PickEntry> &entries, const Paths &roots) : entries_(entries), roots_(roots) {
        drafts_.reserve(entries.size() + roots.size() + 1);  // most often all there will be
        for (const std::string &r : roots) fresh(r, -1);
        fresh("/", -1);
    }

    // Adds every entry below its DIR, with the directories on the way: in
    // walk order, a directory's drafts are made once, while the entries
    // below it come one after another.
    void add_all() {
        std::vector<std::pair<size_t, int>> order;  // the DIR's index, the entry
        order.reserve(entries_.size());
        for (size_t i = 0; i < entries_.size(); i++) order.emplace_back(top_of(entries_[i].path, roots_), i);
        std::sort(order.begin(), order.end(), [this](const auto &a, const auto &b) {
            return a.first != b.first ? a.first < b.first
                                      : walk_order(entries_[a.second].path, entries_[b.second].path);
        });
        std::vector<Open> chain;
        size_t top = order.empty() ? 0 : order.front().first;
        for (const auto &[t, i] : order) {
            if (t != top) chain.clear();
            top = t;
            const std::string &p = entries_[i].path;
            while (!chain.empty() && !below(p, chain.back())) chain.pop_back();
            size_t root_size = t < roots_.size() ? roots_[t].size() : 1;
            size_t pos = !chain.empty() ? chain.back().end + 1 : root_size == 1 ? 1 : root_size + 1;
            int at = chain.empty() ? static_cast<int>(t) : chain.back().draft;
            for (;;) {
                size_t slash = p.find('/', pos);
                size_t stop = slash == std::string::npos ? p.size() : slash;
                at = fresh(p.substr(pos, stop - pos), at);
                chain.push_back({at, stop, i});
                if (slash == std::string::npos) break;
                pos = slash + 1;
            }
            drafts_[at].entry = i;
        }
    }

    // The nodes in tree order; a DIR where nothing is offered has none.
    std::vector<PickNode> nodes() {
        std::vector<PickNode> out;
        out.reserve(drafts_.size());
        struct Next {
            int draft, parent, depth;
        };
        std::vector<Next> stack;
        for (auto t = tops_.rbegin(); t != tops_.rend(); ++t) {
            if (!drafts_[*t].children.empty()) stack.push_back({*t, -1, 0});
        }
        while (!stack.empty()) {
            Next n = stack.back();
            stack.pop_back();
            PickNode node;
            node.label = drafts_[n.draft].name;
            int d = n.parent < 0 ? n.draft : joined(n.draft, &node.label);
            node.parent = n.parent;
            node.depth = n.depth;
            node.entry = drafts_[d].entry;
            if (node.entry >= 0) {
                node.kind = entries_[node.entry].kind;
                node.own_bytes = entries_[node.entry].bytes;
                node.selected = true;
            }
            node.open = n.parent < 0;
            const int self = static_cast<int>(out.size());
            out.push_back(std::move(node));
            std::vector<int> &kids = drafts_[d].children;
            std::sort(kids.begin(), kids.end(), [this](int a, int b) { return before(a, b); });
            for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back({*k, self, n.depth + 1});
        }
        for (size_t i = out.size(); i-- > 0;) {
            out[i].end = std::max(out[i].end, static_cast<int>(i) + 1);
            if (out[i].parent >= 0) out[out[i].parent].end = std::max(out[out[i].parent].end, out[i].end);
        }
        return out;
    }

private:
    // A directory on the way to the entry being added: the first `end`
    // bytes of the path of `entry`.
    struct Open {
        int draft;
        size_t end;
        int entry;
    };

    bool below(const std::string &path, const Open &dir) const {
        return path.size() > dir.end && path[dir.end] == '/' &&
               path.compare(0, dir.end, entries_[dir.entry].path, 0, dir.end) == 0;
    }

    int fresh(std::string name, int parent) {
        int id = static_cast<int>(drafts_.size());
        drafts_.push_back(Draft{std::move(name), -1, {}});
        (parent < 0 ? tops_ : drafts_[parent].children).push_back(id);
        return id;
    }

    bool is_dir(int d) const { return drafts_[d].entry < 0 || entries_[drafts_[d].entry].kind == Kind::dir; }

    // Directories before files, each by name.
    bool before(int a, int b) const {
        if (is_dir(a) != is_dir(b)) return is_dir(a);
        return drafts_[a].name < drafts_[b].name;
    }

    // A directory that is not offered and holds only one such directory
    // shares its row with it: the names join into *label. Returns the
    // draft whose children the row shows.
    int joined(int d, std::string *label) const {
        while (drafts_[d].entry < 0 && drafts_[d].children.size() == 1 && drafts_[drafts_[d].children[0]].entry < 0) {
            d = drafts_[d].children[0];
            *label += "/" + drafts_[d].name;
        }
        return d;
    }

    const std::vector<PickEntry> &entries_;
    const Paths &roots_;
    std::vector<Draft> drafts_;
    std::vector<int> tops_;
};

}  // namespace

PickTree::PickTree(const Paths &roots, std::vector<PickEntry> entries) : entries_(std::move(entries)) {
    {
        Builder b(entries_, roots);
        b.add_all();
        nodes_ = b.nodes();
    }
    recount();
    show_rows(0);
}

void PickTree::recount() {
    offered_ = selected_ = PickCounts{};
    for (PickNode &n : nodes_) n.held = n.chosen = PickCounts{};
    for (size_t i = nodes_.size(); i-- > 0;) {
        PickNode &n = nodes_[i];
        PickCounts &held = n.parent < 0 ? offered_ : nodes_[n.parent].held;
        PickCounts &chosen = n.parent < 0 ? selected_ : nodes_[n.parent].chosen;
        held.add(n.held);
        chosen.add(n.chosen);
        if (n.entry >= 0) held.add(n.kind, n.own_bytes);
        if (n.entry >= 0 && n.selected) chosen.add(n.kind, n.own_bytes);
    }
}

void PickTree::show_rows(int keep) {
    rows_.clear();
    for (int i = 0; i < static_cast<int>(nodes_.size());) {
        rows_.push_back(i);
        i = nodes_[i].open ? i + 1 : nodes_[i].end;
    }
    // The row of keep, or of the outermost folded directory above it.
    int shown = keep;
    for (int p = nodes_.empty() ? -1 : nodes_[keep].parent; p >= 0; p = nodes_[p].parent) {
        if (!nodes_[p].open) shown = p;
    }
    cursor_ = static_cast<size_t>(std::lower_bound(rows_.begin(), rows_.end(), shown) - rows_.begin());
    if (cursor_ >= rows_.size()) cursor_ = rows_.empty() ? 0 : rows_.size() - 1;
}

void PickTree::move(long by) {
    long last = static_cast<long>(rows_.size()) - 1;
    move_to(static_cast<size_t>(std::clamp(static_cast<long>(cursor_) + by, 0L, std::max(last, 0L))));
}

void PickTree::move_to(size_t row) { cursor_ = rows_.empty() ? 0 : std::min(row, rows_.size() - 1); }

void PickTree::open() {
    if (rows_.empty()) return;
    int n = rows_[cursor_];
    if (nodes_[n].end == n + 1 || nodes_[n].open) return;
    nodes_[n].open = true;
    show_rows(n);
}

void PickTree::fold() {
    if (rows_.empty()) return;
    int n = rows_[cursor_];
    if (nodes_[n].end > n + 1 && nodes_[n].open) {
        nodes_[n].open = false;
        show_rows(n);
    } else if (nodes_[n].parent >= 0) {
        show_rows(nodes_[n].parent);
    }
}

void PickTree::set_all(int node, bool selected) {
    for (int i = node; i < nodes_[node].end; i++) {
        if (nodes_[i].entry >= 0) nodes_[i].selected = selected;
    }
}

void PickTree::toggle() {
    if (rows_.empty()) return;
    int n = rows_[cursor_];
    if (marked(n) == Marked::all) {
        set_all(n, false);
        for (int p = nodes_[n].parent; p >= 0; p = nodes_[p].parent) nodes_[p].selected = false;
    } else {
        set_all(n, true);
    }
    recount();
}

bool PickTree::find(const std::string &text, bool forward) {
    if (text.empty() || rows_.empty()) return false;
    const size_t count = nodes_.size();
    const size_t start = static_cast<size_t>(rows_[cursor_]);
    for (size_t k = 1; k <= count; k++) {
        size_t i = forward ? (start + k) % count : (start + count - k) % count;
        if (nodes_[i].label.find(text) == std::string::npos) continue;
        for (int p = nodes_[i].parent; p >= 0; p = nodes_[p].parent) nodes_[p].open = true;
        show_rows(static_cast<int>(i));
        return true;
    }
    return false;
}

Marked PickTree::marked(int node) const {
    const PickNode &n = nodes_[node];
    const bool offered = n.entry >= 0;
    long long total = n.held.dirs + n.held.files + (offered ? 1 : 0);
    long long chosen = n.chosen.dirs + n.chosen.files + (offered && n.selected ? 1 : 0);
    return chosen == total ? Marked::all : chosen == 0 ? Marked::none : Marked::some;
}

Findings PickTree::selection() const {
    Findings f;
    for (const PickNode &n : nodes_) {
        if (n.entry < 0 || !n.selected) continue;
        (n.kind == Kind::dir ? f.empty_dirs : f.zero_files).push_back(entries_[n.entry].path);
    }
    std::sort(f.empty_dirs.begin(), f.empty_dirs.end());
    std::sort(f.zero_files.begin(), f.zero_files.end());
    return f;
}

}  // namespace cli
