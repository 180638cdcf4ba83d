#include "ed_scan/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/alloc.h"
#include "common/fd.h"
#include "common/limits.h"
#include "common/podvec.h"
#include "edclean_module.h"

namespace {

// getdents64 buffers start at one page and grow for directories that fill
// them, so a deep chain of tiny directories stays small while a directory of
// 200,000 entries is read in few calls.
constexpr size_t kFirstDirBuf = 4096;
constexpr size_t kMaxDirBuf = 64 * 1024;

struct DirBuf {
    char *data;
    size_t size;
};

// One directory being read.
struct Frame {
    int fd;
    size_t path_len;  // length of this directory's path in the path buffer
    size_t pos;       // next unread byte in the level's buffer
    size_t end;       // bytes the last getdents64 filled
    bool eof;
    bool empty;
};

bool is_dot_or_dotdot(const char *n) {
    return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'));
}

class Walk {
public:
    Walk(const ed::WalkRules &rules, const ed::WalkSink &sink) : rules_(rules), sink_(sink) {}
    ~Walk() {
        for (Frame &f : frames_) ::close(f.fd);
        for (DirBuf &b : bufs_) ed::mem_free(b.data);
        ed::mem_free(path_);
    }
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;

    int run(ed::Fd dir, const char *path);

private:
    enum class Next { Entry, Done };

    Next next_entry(const char **name);
    bool refill(Frame &f);
    bool push_frame(ed::Fd fd, size_t path_len);
    // Returns false when a check-mode walk has its answer (not empty).
    bool examine(Frame &f, const char *name);
    bool mark_not_empty(Frame &f) {
        f.empty = false;
        return !rules_.stop_at_first;
    }
    void report(ed::ResultList *list, size_t len) {
        if (!list) return;
        path_[len] = '\0';
        list->add(path_, len);
    }

    const ed::WalkRules &rules_;
    const ed::WalkSink &sink_;
    char *path_ = nullptr;
    ed::PodVec<Frame> frames_;
    ed::PodVec<DirBuf> bufs_;  // one per depth, reused by siblings
};

bool Walk::push_frame(ed::Fd fd, size_t path_len) {
    size_t depth = frames_.size();
    if (depth == bufs_.size()) {
        char *data = static_cast<char *>(ed::mem_alloc(kFirstDirBuf));
        if (!data) return false;
        if (!bufs_.push(DirBuf{data, kFirstDirBuf})) {
            ed::mem_free(data);
            return false;
        }
    }
    if (!frames_.push(Frame{fd.get(), path_len, 0, 0, false, true})) return false;
    fd.release();
    return true;
}

bool Walk::refill(Frame &f) {
    DirBuf &b = bufs_[frames_.size() - 1];
    // A directory that filled more than half the buffer gets a bigger one.
    if (f.end > b.size / 2 && b.size < kMaxDirBuf) {
        void *p = ed::mem_realloc(b.data, b.size * 4);
        if (p) {
            b.data = static_cast<char *>(p);
            b.size *= 4;
        }
    }
    ssize_t n = getdents64(f.fd, b.data, b.size);
    if (n <= 0) {  // a read error ends the directory like its end does
        f.eof = true;
        return false;
    }
    f.pos = 0;
    f.end = static_cast<size_t>(n);
    return true;
}

Walk::Next Walk::next_entry(const char **name) {
    Frame &f = frames_.back();
    if (f.pos >= f.end && (f.eof || !refill(f))) return Next::Done;
    auto *d = reinterpret_cast<struct dirent64 *>(bufs_[frames_.size() - 1].data + f.pos);
    f.pos += d->d_reclen;
    *name = d->d_name;
    return Next::Entry;
}

bool Walk::examine(Frame &f, const char *name) {
    if (!rules_.include_hidden && ed_is_hidden_name(name)) return mark_not_empty(f);

    // The child's path is joined exactly as ed_join_path would, in place.
    size_t nlen = std::strlen(name);
    bool slash = !(f.path_len > 0 && path_[f.path_len - 1] == '/');
    size_t child_len = f.path_len + (slash ? 1 : 0) + nlen;
    if (child_len >= ed::kPathMax) return mark_not_empty(f);
    char *p = path_ + f.path_len;
    if (slash) *p++ = '/';
    std::memcpy(p, name, nlen + 1);

    struct stat st;
    if (fstatat(f.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return mark_not_empty(f);
    if (S_ISDIR(st.st_mode)) {
        if (sink_.counter) ++*sink_.counter;
        ed::Fd child(openat(f.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (child.ok() && push_frame(std::move(child), child_len)) return true;
        return mark_not_empty(f);  // a subdirectory that cannot be opened
    }
    if (S_ISREG(st.st_mode) && rules_.include_zero_byte && st.st_size == 0) {
        report(sink_.zero_files, child_len);
    }
    // Links, files of any size, devices, pipes and sockets.
    return mark_not_empty(f);
}

int Walk::run(ed::Fd dir, const char *path) {
    path_ = static_cast<char *>(ed::mem_alloc(ed::kPathMax));
    if (!path_) return 0;  // treated like a directory that cannot be read
    size_t len = std::strlen(path);
    // A path that does not fit leaves every child's join failing, as it must.
    if (len < ed::kPathMax) std::memcpy(path_, path, len + 1);
    if (!push_frame(std::move(dir), len)) return 0;

    for (;;) {
        const char *name = nullptr;
        if (next_entry(&name) == Next::Entry) {
            if (is_dot_or_dotdot(name)) continue;
            if (!examine(frames_.back(), name)) return 0;
            continue;
        }
        // The directory on top is finished: its verdict goes to its parent.
        Frame done = frames_.back();
        frames_.pop();
        ::close(done.fd);
        if (frames_.empty()) return done.empty ? 1 : 0;
        if (done.empty) {
            report(sink_.empty_dirs, done.path_len);
        } else if (!mark_not_empty(frames_.back())) {
            return 0;
        }
    }
}

}  // namespace

namespace ed {

int walk_open_dir(int dir_fd, const char *path, const WalkRules &rules, const WalkSink &sink) {
    Walk walk(rules, sink);
    return walk.run(Fd(dir_fd), path);
}

int open_dir_as_named(const char *path) {
    return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace ed
