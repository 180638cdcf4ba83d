/*
 * Prints findings for a person, grouped by the root they belong to. print_listing resolves the
 * roots to canonical paths, hands each finding to a group through group_of, prints the groups in
 * the order of the roots with the paths under none of them last, and ends with the totals. Paths
 * and root names pass through shown, which keeps raw control characters out of the output.
 */
#include "listing.h"

#include <climits>
#include <cstdlib>

namespace cli {

namespace {

struct Group {
    std::string root;  // canonical; empty for paths under no known root
    Paths dirs;
    Paths files;
};

// The canonical form of each root, each once, in the order given.
std::vector<Group> groups_for(const Paths &roots) {
    std::vector<Group> groups;
    for (const std::string &r : roots) {
        char real[PATH_MAX];
        // A root that cannot be resolved gets no group; its findings fall to another root that
        // holds them, or to the orphans.
        if (!realpath(r.c_str(), real)) continue;
        bool dup = false;
        for (const Group &g : groups) dup = dup || g.root == real;
        if (!dup) groups.push_back(Group{real, {}, {}});
    }
    return groups;
}

bool at_or_under(const std::string &path, const std::string &root) {
    if (path.compare(0, root.size(), root) != 0) return false;
    // The byte after the prefix has to be a slash, or /a/bc would count as under /a/b.
    return path.size() == root.size() || path[root.size()] == '/';
}

// The group of the deepest root that holds the path (roots may nest).
Group &group_of(std::vector<Group> &groups, Group &orphans, const std::string &path) {
    // The result refers into groups or to orphans, so groups must not grow while it is in use.
    Group *best = &orphans;
    for (Group &g : groups) {
        if (at_or_under(path, g.root) && (best == &orphans || g.root.size() > best->root.size())) best = &g;
    }
    return *best;
}

// The path relative to its root where that is shorter.
std::string relative(const std::string &path, const std::string &root) {
    if (root.empty()) return path;
    std::string rel = path.size() == root.size() ? "." : path.substr(root.size() + 1);
    // Under root /a/b, /a/b/c becomes c and /a/b itself a dot. For the path / the dot is no
    // shorter, so / is kept.
    return rel.size() < path.size() ? rel : path;
}

void print_kind(std::FILE *out, const Paths &paths, const std::string &root, const char *title,
                const char *colour, const Style &s) {
    if (paths.empty()) return;
    std::fprintf(out, "  %s%s%s %s(%zu)%s\n", colour, title, s.reset, s.dim, paths.size(), s.reset);
    for (const std::string &p : paths) std::fprintf(out, "    %s\n", shown(relative(p, root)).c_str());
}

void print_group(std::FILE *out, const Group &g, const Style &s) {
    std::fprintf(out, "%s%s%s\n", s.bold, g.root.empty() ? "(elsewhere)" : shown(g.root).c_str(), s.reset);
    if (g.dirs.empty() && g.files.empty()) std::fprintf(out, "  %snothing found%s\n", s.dim, s.reset);
    print_kind(out, g.dirs, g.root, "empty directories", s.dirs, s);
    print_kind(out, g.files, g.root, "zero-byte files", s.files, s);
}

// nullptr means there is no short form; shown then chooses between hex and the raw byte.
const char *escape_of(unsigned char c) {
    switch (c) {
        case '\n': return "\\n";
        case '\t': return "\\t";
        case '\r': return "\\r";
        case '"': return "\\\"";
        case '\\': return "\\\\";
        default: return nullptr;
    }
}

bool plain(const std::string &path) {
    // A leading quote forces quoting, so output that starts with a quote is the escaped form.
    // Spaces at either end would be hard to see without quotes.
    if (path.empty() || path.front() == ' ' || path.back() == ' ' || path.front() == '"') return false;
    // The bytes are taken as unsigned: where char is signed, those from 0x80 up would be negative,
    // pass for control characters and spoil UTF-8 names.
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

}  // namespace

std::string counted(long long n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A tab between a and b gives "a\tb", and byte 0x1b gives \x1b. Backslashes are doubled only in
// the quoted form; a path that is otherwise plain keeps them single.
std::string shown(const std::string &path) {
    if (plain(path)) return path;
    std::string out = "\"";
    for (unsigned char c : path) {
        if (const char *e = escape_of(c)) {
            out += e;
        } else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void print_listing(std::FILE *out, const Findings &f, const Paths &roots, const Style &s) {
    std::vector<Group> groups = groups_for(roots);
    Group orphans;
    for (const std::string &p : f.empty_dirs) group_of(groups, orphans, p).dirs.push_back(p);
    for (const std::string &p : f.zero_files) group_of(groups, orphans, p).files.push_back(p);
    for (const Group &g : groups) print_group(out, g, s);
    // The orphans appear only when there are some, while a root without findings still gets its
    // heading and a note.
    if (!orphans.dirs.empty() || !orphans.files.empty()) print_group(out, orphans, s);
    std::fprintf(out, "\n%s%s, %s%s %s(%s scanned)%s\n", s.bold,
                 counted(static_cast<long long>(f.empty_dirs.size()), "empty directory", "empty directories").c_str(),
                 counted(static_cast<long long>(f.zero_files.size()), "zero-byte file", "zero-byte files").c_str(),
                 s.reset, s.dim, counted(f.scanned_dirs, "directory", "directories").c_str(), s.reset);
}

}  // namespace cli
