#include "pick/pick.h"

#include <sys/stat.h>

#include "pick/pick_tree.h"

namespace cli {

namespace {

// The space an entry takes on disk, which its removal frees; 0 when it
// cannot be read now (the removal checks it again anyway).
long long disk_bytes(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_blocks) * 512 : 0;
}

std::vector<PickEntry> entries_of(Findings f) {
    std::vector<PickEntry> out;
    out.reserve(f.empty_dirs.size() + f.zero_files.size());
    for (std::string &p : f.empty_dirs) out.push_back({std::move(p), Kind::dir, 0});
    for (std::string &p : f.zero_files) out.push_back({std::move(p), Kind::file, 0});
    for (PickEntry &e : out) e.bytes = disk_bytes(e.path);
    return out;
}

}  // namespace

std::vector<std::string> left_alone_lines(const Protected &kept, const Roots &roots) {
    std::vector<std::string> out;
    for (const LeftAlone &l : kept.entries) out.push_back(display_path(l.path, roots) + "  (" + l.reason + ")");
    std::string line = left_alone_line(kept.counts);
    if (!line.empty()) out.insert(out.begin(), {line + ".", ""});
    return out;
}

Picked pick_findings(Findings offered, const Protected &kept, const Roots &roots, Colour colour,
                     const std::function<std::string(const Findings &)> &question) {
    PickTree tree(roots.scan, entries_of(std::move(offered)));
    PickScreen screen{left_alone_lines(kept, roots), question, colour};
    Picked out;
    out.end = run_pick_view(&tree, screen, &out.error);
    if (out.end == PickEnd::remove) out.chosen = tree.selection();
    return out;
}

}  // namespace cli
