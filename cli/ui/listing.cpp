#include "ui/listing.h"

#include <unistd.h>

#include "base.h"
#include "path_tree.h"

namespace cli {

namespace {

struct Group {
    std::string root;  // canonical; empty for paths under no known root
    Paths dirs;
    Paths files;
};

// The group of the deepest root that holds the path (roots may nest).
Group &group_of(std::vector<Group> &groups, Group &orphans, const std::string &path) {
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
    return rel.size() < path.size() ? rel : path;
}

void print_kind(std::FILE *out, const Paths &paths, const std::string &root, const char *title, const char *colour,
                const Style &s) {
    if (paths.empty()) return;
    std::fprintf(out, "  %s%s%s %s(%s)%s\n", colour, title, s.reset, s.dim,
                 grouped(static_cast<long long>(paths.size())).c_str(), s.reset);
    for (const std::string &p : paths) std::fprintf(out, "    %s\n", shown(relative(p, root)).c_str());
}

void print_group(std::FILE *out, const Group &g, const Style &s) {
    std::fprintf(out, "%s%s%s\n", s.bold, g.root.empty() ? "(elsewhere)" : shown(g.root).c_str(), s.reset);
    print_kind(out, g.dirs, g.root, "empty directories", s.dirs, s);
    print_kind(out, g.files, g.root, "zero-byte files", s.files, s);
}

// One path for a script: its bytes as they are, except on a terminal,
// where a person reads it escaped. False for a path that holds a newline
// and would be split into two by a reader of lines: it is left out.
bool print_path(std::FILE *out, const std::string &p, ListMode mode, bool terminal) {
    if (mode == ListMode::print0) {
        std::fwrite(p.data(), 1, p.size(), out);
        std::fputc('\0', out);
    } else if (terminal) {
        std::fprintf(out, "%s\n", shown(p).c_str());
    } else if (p.find('\n') != std::string::npos) {
        return false;
    } else {
        std::fwrite(p.data(), 1, p.size(), out);
        std::fputc('\n', out);
    }
    return true;
}

// In the order of removal (files, then directories deepest first), so that
// `xargs -0 rmdir` removes a nested chain.
void print_paths(std::FILE *out, const Findings &f, ListMode mode) {
    Paths dirs = f.empty_dirs;
    sort_for_removal(&dirs);
    const bool terminal = isatty(fileno(out));
    long long left_out = 0;
    for (const Paths *list : {&f.zero_files, static_cast<const Paths *>(&dirs)}) {
        for (const std::string &p : *list) left_out += print_path(out, p, mode, terminal) ? 0 : 1;
    }
    if (left_out > 0) {
        warn("warning: left out " + counted(left_out, "path", "paths") + " holding a newline; -0 prints every path");
    }
}

}  // namespace

std::string grouped(long long n) {
    std::string digits = std::to_string(n < 0 ? -n : n), out;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

std::string counted(long long n, const char *one, const char *many) { return grouped(n) + " " + (n == 1 ? one : many); }

std::string summary_line(const Findings &f, const Style &s) {
    return std::string(s.bold) +
           counted(static_cast<long long>(f.empty_dirs.size()), "empty directory", "empty directories") + ", " +
           counted(static_cast<long long>(f.zero_files.size()), "zero-byte file", "zero-byte files") + s.reset + " " +
           s.dim + "(" + counted(f.scanned_dirs, "directory", "directories") + " scanned)" + s.reset;
}

void print_listing(std::FILE *out, const Findings &f, const Paths &roots, const Style &s, ListMode mode) {
    if (mode == ListMode::paths || mode == ListMode::print0) return print_paths(out, f, mode);
    if (mode == ListMode::full) {
        std::vector<Group> groups;
        for (const std::string &r : roots) groups.push_back(Group{r, {}, {}});
        Group orphans;
        for (const std::string &p : f.empty_dirs) group_of(groups, orphans, p).dirs.push_back(p);
        for (const std::string &p : f.zero_files) group_of(groups, orphans, p).files.push_back(p);
        groups.push_back(std::move(orphans));
        bool any = false;
        for (const Group &g : groups) {
            if (g.dirs.empty() && g.files.empty()) continue;
            print_group(out, g, s);
            any = true;
        }
        if (any) std::fputc('\n', out);
    }
    std::fprintf(out, "%s\n", summary_line(f, s).c_str());
}

}  // namespace cli
