#include "frontier.h"

#include <mpi.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "wire.h"

namespace edmpi {

namespace {

void pack_list(Packer *p, const PathList &l) {
    p->u64(l.size());
    for (size_t i = 0; i < l.size(); i++) p->str(l.at(i));
}

void unpack_list(Unpacker *u, PathList *to) {
    for (uint64_t n = u->u64(); n > 0 && u->more(); n--) to->add(u->str());
}

std::string_view parent_of(std::string_view p) { return p.substr(0, p.rfind('/')); }

size_t depth_of(std::string_view p) { return static_cast<size_t>(std::count(p.begin(), p.end(), '/')); }

// The directories of `undecided` that are empty: taken deepest first, so
// that whatever one waits on, which lies below it, is settled before it.
PathList settle(const PathList &undecided, const PathList &deferred, const PathList &found_empty) {
    std::unordered_set<std::string_view> empty;
    for (size_t i = 0; i < found_empty.size(); i++) empty.insert(found_empty.at(i));
    std::unordered_map<std::string_view, std::vector<std::string_view>> waits_on;
    for (const PathList *l : {&undecided, &deferred}) {
        for (size_t i = 0; i < l->size(); i++) waits_on[parent_of(l->at(i))].push_back(l->at(i));
    }
    std::vector<std::string_view> order;
    for (size_t i = 0; i < undecided.size(); i++) order.push_back(undecided.at(i));
    std::sort(order.begin(), order.end(),
              [](std::string_view a, std::string_view b) { return depth_of(a) > depth_of(b); });
    PathList out;
    for (std::string_view u : order) {
        const std::vector<std::string_view> &kids = waits_on[u];
        if (std::all_of(kids.begin(), kids.end(), [&](std::string_view k) { return empty.count(k) > 0; })) {
            empty.insert(u);
            out.add(u);
        }
    }
    return out;
}

}  // namespace

PathList settle_undecided(Found *mine) {
    Packer p;
    pack_list(&p, mine->undecided);
    pack_list(&p, mine->deferred);
    pack_list(&p, mine->subtrees_empty);
    for (PathList *l : {&mine->undecided, &mine->deferred, &mine->subtrees_empty}) l->clear();
    std::vector<std::vector<char>> all = gather_at_root(p.bytes());
    PathList undecided, deferred, found_empty;
    for (std::vector<char> &bytes : all) {
        Unpacker u(std::move(bytes));
        unpack_list(&u, &undecided);
        unpack_list(&u, &deferred);
        unpack_list(&u, &found_empty);
    }
    return settle(undecided, deferred, found_empty);
}

PathList broadcast_list(const PathList &at_root) {
    Packer p;
    pack_list(&p, at_root);
    Unpacker u(broadcast_bytes(p.bytes()));
    PathList out;
    unpack_list(&u, &out);
    return out;
}

}  // namespace edmpi
