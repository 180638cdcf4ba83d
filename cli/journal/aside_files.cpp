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
// offer.
std::map<AsideFiles::Id, std::string> &AsideFiles::of_dir(int dir_fd) {
    struct stat st {};
    Id dir = fstat(dir_fd, &st) == 0 ? Id(st.st_dev, st.st_ino) : Id(0, 0);
    auto found = dirs_.find(dir);
    if (found != dirs_.end()) return found->second;
    std::map<Id, std::string> &files = dirs_[dir];
    int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::unique_ptr<DIR, int (*)(DIR *)> d(fd >= 0 ? fdopendir(fd) : nullptr, closedir);
    if (!d && fd >= 0) close(fd);
    while (struct dirent *de = d ? readdir(d.get()) : nullptr) {
        if (!is_aside_name(de->d_name)) continue;
        struct stat f {};
        if (fstatat(dir_fd, de->d_name, &f, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(f.st_mode)) {
            files[Id(f.st_dev, f.st_ino)] = de->d_name;
        }
    }
    return files;
}

std::string AsideFiles::take(int dir_fd, uint64_t dev, uint64_t ino) {
    std::map<Id, std::string> &files = of_dir(dir_fd);
    auto it = files.find(Id(dev, ino));
    if (it == files.end()) return "";
    std::string name = std::move(it->second);
    files.erase(it);
    return name;
}

}  // namespace cli
