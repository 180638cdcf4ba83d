// The floor: the least a single-threaded scanner can do to apply the same
// rule as the library with the default options. openat + getdents64 per
// directory, one fstatat per entry, nothing else; no path is built except
// for an entry that is reported. Prints the empty directories (inner before
// outer) and the zero-byte files, one per line.
//
//   edclean_bench_floor ROOT
//   edclean_bench_floor --delete ROOT   also removes each zero-byte file as
//                                       it is found and each empty directory
//                                       as soon as it is known to be empty
//                                       (unlinkat relative to its parent):
//                                       the floor of a deletion

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kDirBuf = 32 * 1024;

// Output collected in memory and written once at the end.
std::string g_out;
std::string g_root;
// "/a/b/c": the names of the directories from the root down to the one
// being read, grown and cut back once per directory.
std::string g_dirs;
// One getdents64 buffer per depth, made when that depth is first reached.
std::vector<char *> g_bufs;
bool g_delete = false;

void report(const char *name) {
    g_out += g_root;
    g_out += g_dirs;
    if (name) {
        g_out += '/';
        g_out += name;
    }
    g_out += '\n';
}

bool dot_or_dotdot(const char *n) { return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')); }

// Walks the directory open on fd (and closes it); true if it is empty.
bool walk(int fd, size_t depth) {
    if (depth == g_bufs.size()) g_bufs.push_back(static_cast<char *>(std::malloc(kDirBuf)));
    char *buf = g_bufs[depth];
    bool empty = true;
    for (;;) {
        ssize_t n = getdents64(fd, buf, kDirBuf);
        if (n <= 0) break;
        for (ssize_t pos = 0; pos < n;) {
            auto *d = reinterpret_cast<struct dirent64 *>(buf + pos);
            pos += d->d_reclen;
            const char *name = d->d_name;
            if (dot_or_dotdot(name)) continue;
            if (name[0] == '.') {  // hidden: not examined, not empty
                empty = false;
                continue;
            }
            struct stat st;
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                empty = false;
            } else if (S_ISDIR(st.st_mode)) {
                int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0) {
                    empty = false;
                    continue;
                }
                size_t mark = g_dirs.size();
                g_dirs += '/';
                g_dirs += name;
                bool child_empty = walk(child, depth + 1);
                if (child_empty) report(nullptr);
                if (child_empty && g_delete && unlinkat(fd, name, AT_REMOVEDIR) != 0) child_empty = false;
                g_dirs.resize(mark);
                empty = empty && child_empty;
            } else {
                if (S_ISREG(st.st_mode) && st.st_size == 0) {
                    report(name);
                    if (g_delete) unlinkat(fd, name, 0);
                }
                empty = false;  // as when it was scanned
            }
        }
    }
    close(fd);
    return empty;
}

}  // namespace

int main(int argc, char **argv) {
    g_delete = argc == 3 && std::strcmp(argv[1], "--delete") == 0;
    if (argc != 2 && !g_delete) {
        std::fprintf(stderr, "usage: %s [--delete] ROOT\n", argv[0]);
        return 2;
    }
    const char *root = argv[argc - 1];
    g_root = root;
    while (g_root.size() > 1 && g_root.back() == '/') g_root.pop_back();
    int fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::perror(root), 1;
    bool root_empty = walk(fd, 0);
    if (root_empty) report(nullptr);
    if (root_empty && g_delete && rmdir(root) != 0) return std::perror(root), 1;
    for (size_t off = 0; off < g_out.size();) {
        ssize_t w = write(1, g_out.data() + off, g_out.size() - off);
        if (w <= 0) return 1;
        off += static_cast<size_t>(w);
    }
    return 0;
}
