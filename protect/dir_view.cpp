#include "protect/dir_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace edp {

namespace {

char kind_of(const struct stat &st) { return S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : 'o'; }

char kind_of(unsigned char d_type) {
    return d_type == DT_DIR ? 'd' : d_type == DT_REG ? 'f' : d_type == DT_UNKNOWN ? 0 : 'o';
}

}  // namespace

FsDir::FsDir(const std::string &dir) : path_(dir) {}

int FsDir::fd() const {
    if (!opened_) {
        fd_.reset(open(path_.c_str(), ed::kDirHandle | O_NOFOLLOW));
        opened_ = true;
    }
    return fd_.get();
}

long long FsDir::owner() const {
    struct stat st;
    return fd() >= 0 && fstat(fd(), &st) == 0 ? static_cast<long long>(st.st_uid) : -1;
}

std::optional<FsDir::Names> FsDir::read_names(int dir_fd, const char *sub) {
    int fd = openat(dir_fd, *sub ? sub : ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Closed however the reading ends, out of memory too.
    std::unique_ptr<DIR, int (*)(DIR *)> d(fd < 0 ? nullptr : fdopendir(fd), closedir);
    if (!d) {
        if (fd >= 0) close(fd);
        return std::nullopt;
    }
    Names out;
    while (struct dirent *e = readdir(d.get())) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        char k = kind_of(e->d_type);
        struct stat st;
        if (k == 0) k = fstatat(dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? kind_of(st) : 'o';
        out.emplace_back(e->d_name, k);
    }
    std::sort(out.begin(), out.end());
    return out;
}

const std::optional<FsDir::Names> &FsDir::names() const {
    if (!read_) {
        names_ = fd() < 0 ? std::nullopt : read_names(fd_.get(), "");
        read_ = true;
    }
    return names_;
}

bool FsDir::matches(const std::optional<Names> &names, const char *glob, char want) {
    return names && std::any_of(names->begin(), names->end(), [&](const auto &n) {
               return n.second == want && fnmatch(glob, n.first.c_str(), 0) == 0;
           });
}

char FsDir::kind(const char *rel) const {
    if (fd() < 0) return 0;
    // A directory one may search but not read still answers by name.
    if (std::strchr(rel, '/') || !names()) {
        struct stat st;
        return fstatat(fd_.get(), rel, &st, AT_SYMLINK_NOFOLLOW) == 0 ? kind_of(st) : 0;
    }
    auto it = std::lower_bound(names_->begin(), names_->end(), std::make_pair(std::string(rel), '\0'));
    return it != names_->end() && it->first == rel ? it->second : 0;
}

bool FsDir::any(const char *sub, const char *glob, char want) const {
    if (fd() < 0) return false;
    return *sub ? matches(read_names(fd_.get(), sub), glob, want) : matches(names(), glob, want);
}

bool FsDir::any_non_empty(const char *glob) const {
    if (!names()) return false;
    struct stat st;
    return std::any_of(names_->begin(), names_->end(), [&](const auto &n) {
        return n.second == 'f' && fnmatch(glob, n.first.c_str(), 0) == 0 &&
               fstatat(fd_.get(), n.first.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_size > 0;
    });
}

std::string FsDir::head(const char *rel, size_t max) const {
    if (fd() < 0) return "";
    ed::Fd f(openat(fd_.get(), rel, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    std::string out(max, '\0');
    ssize_t n = f.ok() ? read(f.get(), out.data(), max) : -1;
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

}  // namespace edp
