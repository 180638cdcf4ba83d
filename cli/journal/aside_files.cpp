#include "journal/aside_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <utility>

#include "common/aside_name.h"

namespace cli {

bool is_aside_name(const std::string &name) { return ed::is_aside_name(name.data(), name.size()); }

// Reads the directory on a descriptor of its own, so that the caller's
// stays where it is. A directory that cannot be read has no aside files to
// offer. The files of one directory lie on its file system: their inode
// numbers tell them apart.
std::map<uint64_t, AsideFiles::Aside> &AsideFiles::of_dir(int dir_fd) {
    struct stat st {};
    Id dir = fstat(dir_fd, &st) == 0 ? Id(st.st_dev, st.st_ino) : Id(0, 0);
    auto found = dirs_.find(dir);
    if (found != dirs_.end()) return found->second;
    std::map<uint64_t, Aside> &files = dirs_[dir];
    int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::unique_ptr<DIR, int (*)(DIR *)> d(fd >= 0 ? fdopendir(fd) : nullptr, closedir);
    if (!d && fd >= 0) close(fd);
    while (struct dirent *de = d ? readdir(d.get()) : nullptr) {
        if (!is_aside_name(de->d_name)) continue;
        struct stat f {};
        if (fstatat(dir_fd, de->d_name, &f, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(f.st_mode)) {
            files[f.st_ino] = {f.st_dev, de->d_name};
        }
    }
    return files;
}

std::string AsideFiles::take(int dir_fd, std::optional<uint64_t> dev, uint64_t ino) {
    std::map<uint64_t, Aside> &files = of_dir(dir_fd);
    auto it = files.find(ino);
    if (it == files.end() || (dev && it->second.dev != *dev)) return "";
    std::string name = std::move(it->second.name);
    files.erase(it);
    return name;
}

}  // namespace cli
