// Builds one benchmark tree, the same every time for the same shape and
// scale, and optionally writes a manifest of what a default scan must find.
//
//   edclean_bench_gen SHAPE SCALE DIR [MANIFEST]
//
// SHAPE is one of the names in kShapes; SCALE 1 is the full size, 0.1 a
// tenth. DIR must not exist yet. The manifest lists the tree's entry count,
// the directories a scan visits, and every empty directory (D) and zero-byte
// file (F) relative to DIR ("." is DIR itself), computed from the plan of the
// tree by the rule of emptiness, independently of the library.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Kind { Dir, File, ZeroFile };

struct Node {
    int parent;  // index of the parent node; -1 for the root
    Kind kind;
    std::string name;
};

// The tree before it is written: node 0 is the root, parents come first.
struct Plan {
    std::vector<Node> nodes{Node{-1, Kind::Dir, ""}};
    int add(int parent, Kind kind, std::string name) {
        nodes.push_back(Node{parent, kind, std::move(name)});
        return static_cast<int>(nodes.size()) - 1;
    }
};

// splitmix64: small, fast and the same on every platform.
struct Rng {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi].
    int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }
    bool chance(int percent) { return static_cast<int>(next() % 100) < percent; }
};

std::string numbered(const char *fmt, long n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, n);
    return buf;
}

long scaled(double base, double scale) { return std::max(1L, std::lround(base * scale)); }

// A chain of `len` nested empty directories below parent.
void add_empty_chain(Plan &p, int parent, int len, const std::string &top, const std::string &inner) {
    int at = p.add(parent, Kind::Dir, top);
    for (int i = 1; i < len; i++) at = p.add(at, Kind::Dir, inner);
}

// A photo library: about 20,000 directories and 200,000 small files at full
// size, a tree of albums a few levels deep, with nested empty chains, some
// zero-byte files and hidden entries that keep their directories non-empty.
Plan photos(double scale, size_t) {
    Plan p;
    Rng rng{0x50484f544f53ull};
    long dirs = scaled(20000, scale), files = scaled(200000, scale);
    long chains = std::max(1L, dirs / 100);   // lengths 1..5: about 3% empty
    long thumbs = std::max(1L, dirs / 50);    // .thumbnails with 3 files each
    long trash = std::max(1L, dirs / 300);    // a folder holding only .trash/
    long nomedia = std::max(1L, dirs / 100);  // a hidden zero-byte .nomedia
    long regular = std::max(1L, dirs - 3 * chains - thumbs - 2 * trash);
    long plain_files = std::max(regular, files - 3 * thumbs - nomedia);

    std::vector<int> albums;
    for (long i = 0; i < regular; i++) {
        if (i < 20) {
            albums.push_back(p.add(0, Kind::Dir, numbered("%ld", 2004 + i)));
        } else {
            int parent = albums[static_cast<size_t>(rng.range(0, static_cast<int>(albums.size()) - 1))];
            albums.push_back(p.add(parent, Kind::Dir, numbered("Album %05ld", i)));
        }
    }
    auto any_album = [&] { return albums[static_cast<size_t>(rng.range(0, static_cast<int>(albums.size()) - 1))]; };
    long img = 0;
    auto add_photo = [&](int dir) {
        Kind k = rng.chance(3) ? Kind::ZeroFile : Kind::File;
        p.add(dir, k, numbered("IMG_%06ld.JPG", img++));
    };
    for (int a : albums) add_photo(a);  // every album holds at least one photo
    for (long i = static_cast<long>(albums.size()); i < plain_files; i++) add_photo(any_album());
    for (long i = 0; i < chains; i++) {
        add_empty_chain(p, any_album(), rng.range(1, 5), numbered("New Folder %ld", i), "Untitled");
    }
    for (long i = 0; i < thumbs; i++) {
        int t = p.add(albums[static_cast<size_t>(i) % albums.size()], Kind::Dir, ".thumbnails");
        for (int j = 0; j < 3; j++) p.add(t, Kind::File, numbered("thumb_%d.png", j));
    }
    for (long i = 0; i < trash; i++) {
        int t = p.add(any_album(), Kind::Dir, numbered("Deleted %ld", i));
        p.add(t, Kind::Dir, ".trash");
    }
    for (long i = 0; i < nomedia; i++) {
        p.add(albums[static_cast<size_t>(i * 7) % albums.size()], Kind::ZeroFile, ".nomedia");
    }
    return p;
}

// One directory of 200,000 zero-byte files.
Plan flat_zero(double scale, size_t) {
    Plan p;
    long n = scaled(200000, scale);
    for (long i = 0; i < n; i++) p.add(0, Kind::ZeroFile, numbered("empty_%06ld.dat", i));
    return p;
}

// 100,000 empty directories in nested chains of 1 to 8 levels.
Plan empty_forest(double scale, size_t) {
    Plan p;
    Rng rng{0x464f52455354ull};
    long n = scaled(100000, scale);
    for (long made = 0, c = 0; made < n; c++) {
        int len = static_cast<int>(std::min<long>(rng.range(1, 8), n - made));
        add_empty_chain(p, 0, len, numbered("chain%05ld", c), "sub");
        made += len;
    }
    return p;
}

// One chain of empty directories as deep as a 4096-byte path allows: the
// deepest path, root included, is at most 4095 bytes long.
Plan deep(double, size_t root_len) {
    Plan p;
    int at = 0;
    for (size_t len = root_len + 2; len <= 4095; len += 2) at = p.add(at, Kind::Dir, "d");
    return p;
}

// 200,000 entries of which a fifth are reported: directories of 20 zero-byte
// and 79 one-byte files.
Plan fifth(double scale, size_t) {
    Plan p;
    long dirs = std::max(1L, scaled(200000, scale) / 100);
    for (long d = 0; d < dirs; d++) {
        int at = p.add(0, Kind::Dir, numbered("batch%04ld", d));
        for (int i = 0; i < 99; i++) p.add(at, i % 5 == 0 ? Kind::ZeroFile : Kind::File, numbered("part%02ld.bin", i));
    }
    return p;
}

struct Shape {
    const char *name;
    Plan (*build)(double scale, size_t root_len);
};

constexpr Shape kShapes[] = {
    {"photos", photos}, {"flat-zero", flat_zero}, {"empty-forest", empty_forest}, {"deep", deep}, {"fifth", fifth},
};

bool is_hidden(const std::string &name) { return !name.empty() && name[0] == '.'; }

// Relative path of every node ("" for the root).
std::vector<std::string> relative_paths(const Plan &p) {
    std::vector<std::string> rel(p.nodes.size());
    for (size_t i = 1; i < p.nodes.size(); i++) {
        const Node &n = p.nodes[i];
        rel[i] = n.parent == 0 ? n.name : rel[static_cast<size_t>(n.parent)] + "/" + n.name;
    }
    return rel;
}

bool write_tree(const Plan &p, const std::string &root, const std::vector<std::string> &rel) {
    for (size_t i = 1; i < p.nodes.size(); i++) {
        const Node &n = p.nodes[i];
        std::string path = root + "/" + rel[i];
        if (n.kind == Kind::Dir) {
            if (mkdir(path.c_str(), 0755) != 0) return std::perror(path.c_str()), false;
            continue;
        }
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return std::perror(path.c_str()), false;
        bool ok = n.kind == Kind::ZeroFile || write(fd, "x", 1) == 1;
        close(fd);
        if (!ok) return std::perror(path.c_str()), false;
    }
    return true;
}

// What a scan with the default options must report, by the rule of
// emptiness applied to the plan: hidden entries are never reported and keep
// their directory non-empty; files of any size do too.
bool write_manifest(const Plan &p, const std::vector<std::string> &rel, const char *file) {
    size_t n = p.nodes.size();
    std::vector<char> skipped(n, 0), empty(n, 1);
    std::vector<int> scanned_kids(n, 0);
    for (size_t i = 1; i < n; i++) {
        const Node &nd = p.nodes[i];
        skipped[i] = skipped[static_cast<size_t>(nd.parent)] || is_hidden(nd.name);
    }
    // Children come after their parents, so a backward pass is bottom-up.
    for (size_t i = n - 1; i >= 1; i--) {
        const Node &nd = p.nodes[i];
        bool child_empty = nd.kind == Kind::Dir && !is_hidden(nd.name) && empty[i];
        if (!child_empty) empty[static_cast<size_t>(nd.parent)] = 0;
    }
    long scanned = 1;
    for (size_t i = 1; i < n; i++) scanned += p.nodes[i].kind == Kind::Dir && !skipped[i];

    FILE *f = std::fopen(file, "w");
    if (!f) return std::perror(file), false;
    std::fprintf(f, "entries %zu\nscanned_dirs %ld\n", n - 1, scanned);
    if (empty[0]) std::fprintf(f, "D .\n");
    for (size_t i = 1; i < n; i++) {
        const Node &nd = p.nodes[i];
        if (skipped[i]) continue;
        if (nd.kind == Kind::Dir && empty[i]) std::fprintf(f, "D %s\n", rel[i].c_str());
        if (nd.kind == Kind::ZeroFile) std::fprintf(f, "F %s\n", rel[i].c_str());
    }
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s SHAPE SCALE DIR [MANIFEST]\nshapes:", argv[0]);
        for (const Shape &s : kShapes) std::fprintf(stderr, " %s", s.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    const Shape *shape = nullptr;
    for (const Shape &s : kShapes) {
        if (std::strcmp(s.name, argv[1]) == 0) shape = &s;
    }
    double scale = std::atof(argv[2]);
    if (!shape || !(scale > 0)) {
        std::fprintf(stderr, "unknown shape or bad scale: %s %s\n", argv[1], argv[2]);
        return 2;
    }
    if (mkdir(argv[3], 0755) != 0) return std::perror(argv[3]), 1;
    char real[PATH_MAX];
    if (!realpath(argv[3], real)) return std::perror(argv[3]), 1;

    Plan plan = shape->build(scale, std::strlen(real));
    std::vector<std::string> rel = relative_paths(plan);
    if (!write_tree(plan, real, rel)) return 1;
    if (argc == 5 && !write_manifest(plan, rel, argv[4])) return 1;
    std::printf("%s: %zu entries\n", shape->name, plan.nodes.size() - 1);
    return 0;
}
