#include "ed_scan/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/alloc.h"
#include "common/fd.h"
#include "common/heap_box.h"
#include "common/limits.h"
#include "common/mount_points.h"
#include "common/path_join.h"
#include "common/podvec.h"
#include "common/sha256.h"
#include "common/utf8.h"
#include "ed_scan/dangling.h"
#include "ed_scan/junk.h"

namespace {

// Every level adds at least "/x" to a path of at most kPathMax - 1 bytes, so
// no walk is ever deeper than this.
constexpr size_t kMaxLevels = ed::kPathMax / 2 + 1;

// getdents64 buffers start small (room for a dozen entries) and grow for
// directories that fill them, so a deep chain of tiny directories stays small
// while a directory of 200,000 entries is read in few calls.
constexpr size_t kFirstDirBuf = 1024;
constexpr size_t kMaxDirBuf = 64 * 1024;
// Room for the largest entry (a 255-byte name), for levels that read through
// the shared buffer.
constexpr size_t kSharedDirBuf = 1024;

struct DirBuf {
    char *data;
    size_t size;
};

// One directory being read. A level normally reads through a buffer of its
// own, kept per depth and reused by siblings. When that buffer could not be
// allocated the level reads through one shared buffer, which deeper levels
// overwrite, and so goes back to its place in the directory (the entry
// cookie it left at) each time it resumes: slower, but the walk and its
// results never depend on memory being available.
struct Frame {
    int fd;
    uint32_t pos;       // next unread byte in the level's buffer
    uint32_t end;       // bytes the last getdents64 filled
    uint16_t path_len;  // length of this directory's path in the path buffer
    uint16_t name_at;   // where its name starts there
    bool eof;
    bool empty;
    bool shared;         // reads through the shared buffer
    bool resume;         // shared: seek to `cookie` before reading on
    bool reportable;     // the path is well-formed UTF-8, so a document can carry it
    bool holds_mounts;   // a mount table names a mount point in it
    int64_t cookie;      // shared: position of the next unread entry
    dev_t dev;           // the directory's device and inode, by which the
    ino_t ino;           // mount tables name the mount points in it
    bool waits;          // a bounded walk deferred what decides it (empty
                         // stays true): see WalkSink::budget
    uint32_t junk_mark;  // its junk files are the pending ones from here on
};

// A junk file met in a directory not yet finished: reported with it, or
// forgotten when it turns out not empty.
struct PendingJunk {
    size_t path_at;  // in the walk's junk path text
    size_t path_len;
    char note[ed::kJunkNoteMax];
    size_t note_len;
};

// What a directory about to be entered is, besides its descriptor.
struct Place {
    size_t path_len;
    size_t name_at;
    bool reportable;
    bool listable;  // false for a mount point: it never counts as empty
    dev_t dev;
    ino_t ino;
};

// Room for this many levels at first, doubled as the walk goes deeper;
// most trees are shallower.
constexpr size_t kFirstFrames = 16;

// The walk state lives on the heap (see walk_open_dir), so a walk uses a
// few hundred bytes of the caller's stack whatever the depth, and runs on
// small thread stacks.
class Walk {
public:
    Walk(const ed::WalkRules &rules, const ed::WalkSink &sink) : rules_(rules), sink_(sink) {}
    ~Walk() {
        for (size_t i = 0; i < depth_; i++) ::close(frames_[i].fd);
        for (DirBuf &b : bufs_) ed::mem_free(b.data);
        ed::mem_free(links_);
        ed::mem_free(junk_data_);
    }
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;

    int run(ed::Fd dir, const char *path, const ed::WalkBelow *below);

private:
    Frame &top() { return frames_[depth_ - 1]; }
    char *buffer_of(const Frame &f) { return f.shared ? shared_ : bufs_[depth_ - 1].data; }
    size_t buffer_size(const Frame &f) { return f.shared ? sizeof shared_ : bufs_[depth_ - 1].size; }

    bool own_buffer_for(size_t depth);
    bool push_frame(ed::Fd fd, const Place &place);
    bool refill(Frame &f);
    // A directory that could not be read to its end may hold anything.
    bool read_failed(Frame &f) {
        f.eof = true;
        f.empty = false;
        if (f.reportable) report(sink_.unreadable, f.path_len);
        return false;
    }
    // Credits the pattern at place with an entry it left out.
    void count_exclusion(long place) {
        if (sink_.excluded) ++sink_.excluded[place];
    }
    void count_skipped() {
        if (sink_.skipped) ++*sink_.skipped;
    }
    // A subdirectory counted but not walked.
    bool unopened(Frame &f, size_t len, bool reportable) {
        if (reportable) report(sink_.unreadable, len);
        return mark_not_empty(f);
    }
    const char *next_name();
    // Returns false when a check-mode walk has its answer (not empty).
    bool examine(Frame &f, const char *name);
    bool examine_described(Frame &f, const char *name, size_t nlen, size_t child_len, bool reportable, bool junk_only);
    bool examine_dir(Frame &f, const char *name, const struct statx &stx, Place child);
    bool root_is_mount_point(int fd, const struct statx &stx, size_t len) const;
    // The entry `name` of the directory parent is a mount point in a table
    // the walk was given.
    bool mounted_elsewhere(const Frame &parent, const char *name) const {
        return parent.holds_mounts && rules_.mounts->contains(parent.dev, parent.ino, name);
    }
    bool mark_not_empty(Frame &f) {
        f.empty = false;
        return !rules_.stop_at_first;
    }
    // A subdirectory of f (its path in path_) left for a later walk.
    bool defer(Frame &f, const Place &child) {
        if (!child.reportable || !report(sink_.deferred, child.path_len)) return mark_not_empty(f);
        f.waits = true;
        return true;
    }
    // Whether the path of len bytes in path_ is in index's store now.
    bool report(ed::DedupIndex *index, size_t len) {
        if (!index) return false;
        path_[len] = '\0';
        return index->add(path_, len);
    }
    // A zero-byte file that is mounted on (from another device, or a bind
    // mount here or elsewhere) is never listed: removing it would detach
    // what is mounted there.
    bool listed_zero_byte_file(const Frame &f, const char *name, const struct statx &stx, const Place &file) {
        return S_ISREG(stx.stx_mode) && rules_.include_zero_byte && stx.stx_size == 0 && file.reportable &&
               file.dev == f.dev && !ed::is_mount_root(stx) && !mounted_elsewhere(f, name) &&
               report(sink_.zero_files, file.path_len);
    }
    bool listed_dangling_link(const Frame &f, const char *name, const Place &link);
    bool pending_junk_file(const Frame &f, const char *name, const struct statx &stx, const Place &file);
    bool read_junk(int fd, size_t size);
    // Reports the pending junk files of done, a directory found empty.
    bool report_junk(const Frame &done);
    bool holds_junk(const Frame &done) const { return done.junk_mark < junk_.size(); }
    // Forgets the pending junk files of done, reported or not.
    void forget_junk(const Frame &done) {
        if (!holds_junk(done)) return;
        junk_text_.truncate(junk_[done.junk_mark].path_at);
        junk_.truncate(done.junk_mark);
    }
    // Whether a finished subdirectory leaves its parent (on top) empty.
    bool leaves_parent_empty(const Frame &done) {
        if (!done.empty || !done.reportable) return false;
        path_[done.path_len] = '\0';
        if (mounted_elsewhere(top(), path_ + done.name_at)) return false;
        if (done.waits) {
            // Undecided: its parent waits on it in turn, once the host knows.
            // Its junk files are content then: no later call lists them.
            if (holds_junk(done) || !report(sink_.undecided, done.path_len)) return false;
            top().waits = true;
            return true;
        }
        // Under cascade or junk a directory the list lacks (no memory to
        // store it) is content, so that removing the lists in order leaves
        // nothing listed behind.
        if (!report_junk(done)) return false;
        return report(sink_.empty_dirs, done.path_len) || !(rules_.cascade || rules_.junk);
    }

    const ed::WalkRules &rules_;
    const ed::WalkSink &sink_;
    size_t depth_ = 0;
    size_t rel_start_ = 0;  // where a path below the root starts in path_
    dev_t root_dev_ = 0;
    ed::PodVec<Frame> frames_;  // depth_ of them in use
    ed::PodVec<DirBuf> bufs_;   // one per depth that could have one
    char path_[ed::kPathMax];
    alignas(8) char shared_[kSharedDirBuf];
    // Room to judge links, made at the first link a walk that reports
    // dangling links meets.
    struct LinkRoom {
        ed::LinkScratch scratch;
        char target[ed::kPathMax];
    };
    LinkRoom *links_ = nullptr;
    // Junk files of directories not yet finished, and their paths; the
    // content of one being judged (kJunkMaxSize bytes, made at the first).
    ed::PodVec<PendingJunk> junk_;
    ed::PodVec<char> junk_text_;
    unsigned char *junk_data_ = nullptr;
};

bool Walk::own_buffer_for(size_t depth) {
    if (depth < bufs_.size()) return true;
    if (depth > bufs_.size()) return false;  // a shallower level has none
    char *data = static_cast<char *>(ed::mem_alloc(kFirstDirBuf));
    if (!data) return false;
    if (!bufs_.push(DirBuf{data, kFirstDirBuf})) {
        ed::mem_free(data);
        return false;
    }
    return true;
}

// False (fd closed) when there is no memory for the level: it is then
// treated like a directory that cannot be opened.
bool Walk::push_frame(ed::Fd fd, const Place &place) {
    if (depth_ == frames_.size()) {
        size_t want = frames_.empty() ? kFirstFrames : frames_.size() * 2;
        if (want > kMaxLevels) want = kMaxLevels;
        if (depth_ == want || !frames_.reserve(want)) return false;
        while (frames_.size() < want) frames_.push(Frame{});
    }
    bool own = own_buffer_for(depth_);
    bool holds_mounts = rules_.mounts && rules_.mounts->holds_points(place.dev, place.ino);
    frames_[depth_++] = Frame{fd.release(),
                              0,
                              0,
                              static_cast<uint16_t>(place.path_len),
                              static_cast<uint16_t>(place.name_at),
                              false,
                              place.listable,
                              !own,
                              false,
                              place.reportable,
                              holds_mounts,
                              0,
                              place.dev,
                              place.ino,
                              false,
                              static_cast<uint32_t>(junk_.size())};
    return true;
}

bool Walk::refill(Frame &f) {
    if (f.shared) {
        if (f.resume && lseek(f.fd, f.cookie, SEEK_SET) < 0) return read_failed(f);
        f.resume = false;
    } else {
        DirBuf &b = bufs_[depth_ - 1];
        // A directory that filled more than half the buffer gets a bigger one.
        if (f.end > b.size / 2 && b.size < kMaxDirBuf) {
            if (void *p = ed::mem_realloc(b.data, b.size * 4)) {
                b.data = static_cast<char *>(p);
                b.size *= 4;
            }
        }
    }
    ssize_t n = getdents64(f.fd, buffer_of(f), buffer_size(f));
    if (n < 0) return read_failed(f);
    if (n == 0) {
        f.eof = true;
        return false;
    }
    f.pos = 0;
    f.end = static_cast<uint32_t>(n);
    return true;
}

// The next entry's name in the top directory, or NULL at its end.
const char *Walk::next_name() {
    Frame &f = top();
    if ((f.resume || f.pos >= f.end) && (f.eof || !refill(f))) return nullptr;
    auto *d = reinterpret_cast<struct dirent64 *>(buffer_of(f) + f.pos);
    f.pos += d->d_reclen;
    f.cookie = d->d_off;
    return d->d_name;
}

// Applies the emptiness rule (walk.h) to one entry of f, its rules in order;
// a subdirectory that may be empty is pushed and judged when it is done.
bool Walk::examine(Frame &f, const char *name) {
    size_t nlen = std::strlen(name);
    // The child's path, joined in place after the directory's own once it
    // is known to fit.
    size_t child_len = ed::joined_length(path_, f.path_len, nlen);
    bool joined = false;
    ed::NameVerdict v = ed::judge_name(rules_, name, nlen, child_len, [&](size_t *rel_len) {
        ed::join_in_place(path_, f.path_len, name, nlen);
        joined = true;
        *rel_len = child_len - rel_start_;
        return path_ + rel_start_;
    });
    switch (v.rule) {
        case ed::NameRule::dot:
            return true;
        case ed::NameRule::examined:
            break;
        case ed::NameRule::too_long:
            count_skipped();
            return mark_not_empty(f);
        case ed::NameRule::excluded_by_name:
        case ed::NameRule::excluded_by_path:
            count_exclusion(v.pattern);
            return mark_not_empty(f);
        default:
            return mark_not_empty(f);
    }
    if (!joined) ed::join_in_place(path_, f.path_len, name, nlen);
    // Examined only because it is a junk name: junk or content, never more.
    bool junk_only = !rules_.include_hidden && name[0] == '.';

    // Rule 5: a path the document cannot carry is walked and counted, never
    // reported, and keeps its directory from counting as empty, so that
    // nothing is offered for removal whose content went unlisted.
    bool reportable = true;
    if (!rules_.stop_at_first) {
        reportable = f.reportable && ed::utf8_valid(name, nlen);
        if (!reportable) {
            f.empty = false;
            count_skipped();
        }
    }
    return examine_described(f, name, nlen, child_len, reportable, junk_only);
}

// Rules 6 to 9 for the entry `name` (nlen bytes) of f, whose path
// (child_len bytes) is in path_.
bool Walk::examine_described(Frame &f, const char *name, size_t nlen, size_t child_len, bool reportable,
                             bool junk_only) {
    struct statx stx;
    if (!ed::describe_entry(f.fd, name, &stx)) return mark_not_empty(f);
    Place child{child_len, child_len - nlen, reportable, true, ed::device_of(stx), stx.stx_ino};
    if (junk_only) return pending_junk_file(f, name, stx, child) || mark_not_empty(f);
    if (S_ISDIR(stx.stx_mode)) return examine_dir(f, name, stx, child);
    // Rule 9, but for the zero-byte files and dangling links this walk lists
    // when it cascades.
    if (listed_zero_byte_file(f, name, stx, child) && rules_.cascade) return true;
    if (S_ISLNK(stx.stx_mode) && listed_dangling_link(f, name, child) && rules_.cascade) return true;
    if (pending_junk_file(f, name, stx, child)) return true;
    return mark_not_empty(f);
}

// Whether the file `name` of f (its path in path_, described as stx) is
// junk this walk keeps pending for f: a regular file of a junk name, of 1
// to kJunkMaxSize bytes, on f's device and mounted on nowhere, whose
// content, read whole without changing its access time where the caller
// may, is of its kind. Its digest is taken from that same read.
bool Walk::pending_junk_file(const Frame &f, const char *name, const struct statx &stx, const Place &file) {
    if (!rules_.junk || !S_ISREG(stx.stx_mode) || stx.stx_size == 0 || stx.stx_size > ed::kJunkMaxSize) return false;
    if (!file.reportable || file.dev != f.dev || ed::is_mount_root(stx) || mounted_elsewhere(f, name)) return false;
    const ed::JunkKind *kind = ed::junk_kind_of(name);
    if (!kind) return false;
    if (!junk_data_) junk_data_ = static_cast<unsigned char *>(ed::mem_alloc(ed::kJunkMaxSize));
    if (!junk_data_) return false;
    constexpr int kRead = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    ed::Fd fd(openat(f.fd, name, kRead | O_NOATIME));
    if (!fd.ok() && errno == EPERM) fd.reset(openat(f.fd, name, kRead));
    struct stat st;
    size_t size = static_cast<size_t>(stx.stx_size);
    if (!fd.ok() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != stx.stx_ino ||
        static_cast<size_t>(st.st_size) != size || !read_junk(fd.get(), size) || !kind->looks_like(junk_data_, size)) {
        return false;
    }
    PendingJunk p{junk_text_.size(), file.path_len, {}, 0};
    unsigned char digest[ed::kSha256Len];
    ed::sha256(junk_data_, size, digest);
    ed::sha256_hex(digest, p.note);
    p.note_len = ed::kSha256HexLen + static_cast<size_t>(snprintf(p.note + ed::kSha256HexLen,
                                                                  sizeof p.note - ed::kSha256HexLen, " %zu", size));
    if (!junk_text_.reserve(junk_text_.size() + file.path_len + 1) || !junk_.push(p)) return false;
    for (size_t i = 0; i < file.path_len; i++) junk_text_.push(path_[i]);
    junk_text_.push('\0');  // as NotedList::add wants it
    return true;
}

// Reads size bytes of fd from its start into junk_data_; false when the
// file holds fewer now, or more.
bool Walk::read_junk(int fd, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = pread(fd, junk_data_ + got, size - got, static_cast<off_t>(got));
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    unsigned char more;
    return pread(fd, &more, 1, static_cast<off_t>(size)) == 0;
}

bool Walk::report_junk(const Frame &done) {
    for (size_t i = done.junk_mark; i < junk_.size(); i++) {
        const PendingJunk &p = junk_[i];
        if (!sink_.junk->add(&junk_text_[p.path_at], p.path_len, p.note, p.note_len)) return false;
    }
    return true;
}

// Whether the link `name` of f (its path in path_) is one this walk reports
// as dangling and has in its list: never one the document cannot carry
// (path or target not well-formed UTF-8), one never offered, or one whose
// end cannot be told (see ed_scan/dangling.h).
bool Walk::listed_dangling_link(const Frame &f, const char *name, const Place &link) {
    if (!rules_.dangling_links || !sink_.dangling || !link.reportable) return false;
    if (ed::link_never_offered(path_, link.path_len, name)) return false;
    if (!links_) links_ = static_cast<LinkRoom *>(ed::mem_alloc(sizeof(LinkRoom)));
    size_t tlen = 0;
    if (!links_ || !ed::read_link_target(f.fd, name, links_->target, &tlen)) return false;
    if (!ed::utf8_valid(links_->target, tlen)) return false;
    if (ed::resolve_link_target(f.fd, links_->target, tlen, links_->scratch) != ed::LinkEnd::dangles) return false;
    path_[link.path_len] = '\0';
    return sink_.dangling->add(path_, link.path_len, links_->target, tlen);
}

// Rules 7 and 8 for the subdirectory `name` of f. A mount point is walked
// but never listed, and keeps f from counting as empty; one on a pseudo file
// system is not entered at all (see judge_dir).
bool Walk::examine_dir(Frame &f, const char *name, const struct statx &stx, Place child) {
    ed::DirRule rule = ed::judge_dir(rules_, f.fd, name, f.dev, root_dev_, stx, !rules_.stop_at_first);
    if (!ed::enters(rule)) return mark_not_empty(f);
    if (rule == ed::DirRule::mount_point) {
        child.listable = false;
        f.empty = false;
    }
    if (!ed::spend_budget(sink_.budget)) return defer(f, child);
    if (sink_.counter) ++*sink_.counter;
    ed::Fd fd = ed::open_dir_nofollow(f.fd, name);
    if (!fd.ok() || depth_ == kMaxLevels) return unopened(f, child.path_len, child.reportable);
    // The child may overwrite the shared buffer: come back by cookie.
    bool was_resume = f.resume;
    if (f.shared) f.resume = true;
    if (push_frame(std::move(fd), child)) return true;
    f.resume = was_resume;
    return unopened(f, child.path_len, child.reportable);
}

// The root of a collecting walk is listed like any directory it finds, by the
// same rule: not when it is a mount point here, on another device than its
// parent, or a mount point in a table the walk was given (its name in path_,
// len bytes). A root whose parent cannot be described counts as one.
bool Walk::root_is_mount_point(int fd, const struct statx &stx, size_t len) const {
    if (ed::is_mount_root(stx)) return true;
    struct stat up;
    if (fstatat(fd, "..", &up, 0) != 0) return true;
    if (up.st_dev != ed::device_of(stx)) return true;
    while (len > 1 && path_[len - 1] == '/') len--;
    size_t at = len;
    while (at > 0 && path_[at - 1] != '/') at--;
    char name[NAME_MAX + 1];
    if (len - at > NAME_MAX) return false;
    std::memcpy(name, path_ + at, len - at);
    name[len - at] = '\0';
    return rules_.mounts && rules_.mounts->contains(up.st_dev, up.st_ino, name);
}

int Walk::run(ed::Fd dir, const char *path, const ed::WalkBelow *below) {
    size_t len = std::strlen(path);
    // A path that does not fit leaves every child's join failing, as it must.
    if (len >= ed::kPathMax)
        len = ed::kPathMax;
    else
        std::memcpy(path_, path, len + 1);
    size_t root_len = below ? below->root_len : len;
    rel_start_ = root_len + (ed::join_needs_slash(path, root_len) ? 1 : 0);
    struct statx stx;
    if (statx(dir.get(), "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, ed::kEntryStatxMask, &stx) != 0) return -1;
    bool reportable = len < ed::kPathMax && (rules_.stop_at_first || ed::utf8_valid(path, len));
    Place root{len, 0, reportable, true, ed::device_of(stx), stx.stx_ino};
    root_dev_ = below ? below->root_dev : root.dev;
    if (!rules_.stop_at_first) {
        // A root on a pseudo file system is not walked, whoever asks.
        if (!ed::walks_root(dir.get(), rules_.mounts)) return 0;
        root.listable = len < ed::kPathMax && !root_is_mount_point(dir.get(), stx, len);
    }
    if (!push_frame(std::move(dir), root)) return -1;

    for (;;) {
        if (const char *name = next_name()) {
            if (!examine(top(), name)) return 0;
            continue;
        }
        // The directory on top is finished: its verdict goes to its parent.
        Frame done = top();
        depth_--;
        ::close(done.fd);
        if (depth_ == 0) {
            int verdict = !done.empty ? 0 : done.waits ? ed::kUndecided : 1;
            if ((verdict == 1 && !report_junk(done)) || (verdict == ed::kUndecided && holds_junk(done))) verdict = 0;
            return verdict;
        }
        bool empty = leaves_parent_empty(done);
        forget_junk(done);
        if (!empty && !mark_not_empty(top())) return 0;
    }
}

}  // namespace

namespace ed {

bool NotedList::add(const char *path, size_t len, const char *note, size_t nlen) {
    // The note first, so that a path is never listed without one.
    if (!notes_.append(note, nlen)) return false;
    size_t before = paths_.size();
    if (!index_.add(path, len)) {
        notes_.drop_last();
        return false;
    }
    if (paths_.size() == before) notes_.drop_last();  // an earlier walk listed it
    return true;
}

int walk_open_dir(Fd dir, const char *path, const WalkRules &rules, const WalkSink &sink, const WalkBelow *below) {
    HeapBox<Walk> walk(rules, sink);  // on the heap, not the caller's stack: see Walk
    if (!walk.ok()) return -1;
    return walk->run(std::move(dir), path, below);
}

Fd open_dir_as_named(const char *path) { return Fd(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

}  // namespace ed
