#include "scan/patterns.h"

#include <fnmatch.h>
#include <glob.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

bool has_glob_characters(const std::string &s) { return s.find_first_of("*?[\\") != std::string::npos; }

// The path with glob(3)'s special characters escaped, so that it names
// only itself.
std::string literal(const std::string &path) {
    std::string out;
    for (char c : path) {
        if (c == '*' || c == '?' || c == '[' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

bool is_dir_path(const char *path) {
    struct stat st;
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// True when the glob pattern names something that exists (a directory
// when dirs_only).
bool exists(const std::string &pattern, const std::string &plain, bool dirs_only) {
    if (!plain.empty()) {
        struct stat st;
        return lstat(plain.c_str(), &st) == 0 && (!dirs_only || S_ISDIR(st.st_mode));
    }
    glob_t g{};
    bool found = false;
    if (glob(pattern.c_str(), GLOB_PERIOD | GLOB_NOSORT, nullptr, &g) == 0) {
        for (size_t i = 0; i < g.gl_pathc && !found; i++) found = !dirs_only || is_dir_path(g.gl_pathv[i]);
    }
    globfree(&g);
    return found;
}

}  // namespace

bool read_pattern_file(const char *path, Paths *out, std::string *error) {
    std::FILE *f = std::fopen(path, "re");
    if (!f) {
        *error = std::strerror(errno);
        return false;
    }
    char *buf = nullptr;
    size_t cap = 0;
    for (ssize_t n; (n = getline(&buf, &cap, f)) >= 0;) {
        std::string line(buf, static_cast<size_t>(n));
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != '#') out->push_back(line);
    }
    std::free(buf);
    bool failed = std::ferror(f);
    int err = errno;
    std::fclose(f);
    if (failed) *error = std::strerror(err);
    return !failed;
}

std::vector<UserPattern> read_patterns(const Paths &typed, bool home_expanded) {
    std::vector<UserPattern> out;
    for (const std::string &t : typed) {
        UserPattern p;
        p.typed = t;
        p.glob = t;
        while (p.glob.size() > 1 && p.glob.back() == '/') {
            p.glob.pop_back();
            p.dirs_only = true;
        }
        p.absolute = !p.glob.empty() && p.glob[0] == '/';
        while (p.glob.compare(0, 2, "./") == 0) {
            p.glob.erase(0, 2);
            p.anchored = true;
        }
        bool has_slash = p.glob.find('/') != std::string::npos;
        p.anchored = p.anchored || has_slash;
        p.by_library = !p.dirs_only && !p.absolute && (!p.anchored || (has_slash && !home_expanded));
        out.push_back(std::move(p));
    }
    return out;
}

bool own_match(const UserPattern &p, const std::string &path, bool is_dir, const std::string &base) {
    if (base.empty() || path.size() <= base.size() + 1) return false;
    const std::string rel = path.substr(base.size() + 1);
    const int flags = p.anchored ? FNM_PATHNAME : 0;
    for (size_t end = rel.find('/'), start = 0;; end = rel.find('/', end + 1)) {
        const bool last = end == std::string::npos;
        const std::string q = last ? rel : rel.substr(0, end);
        if (!p.dirs_only || !last || is_dir) {
            std::string subject = p.absolute ? base + "/" + q : p.anchored ? q : q.substr(start);
            if (fnmatch(p.glob.c_str(), subject.c_str(), flags) == 0) return true;
        }
        if (last) return false;
        start = end + 1;
    }
}

bool may_have_matched(const UserPattern &p, const Paths &bases) {
    if (!p.anchored) return true;
    const bool plain = !has_glob_characters(p.glob);
    if (p.absolute) return exists(p.glob, plain ? p.glob : "", p.dirs_only);
    for (const std::string &b : bases) {
        if (exists(literal(b) + "/" + p.glob, plain ? b + "/" + p.glob : "", p.dirs_only)) return true;
    }
    return false;
}

}  // namespace cli
