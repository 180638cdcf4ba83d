// Files that a clean stopped mid-removal left under an aside name: the
// library moves a zero-byte file to ".edclean-" and 16 hexadecimal digits in
// its own directory for the instant before it unlinks it, so a run killed in
// that instant leaves the file there, whole.
#ifndef EDCLEAN_CLI_ASIDE_FILES_H
#define EDCLEAN_CLI_ASIDE_FILES_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace cli {

// True for a name of that form (common/aside_name.h).
bool is_aside_name(const std::string &name);

class AsideFiles {
public:
    // The aside name in the directory open on dir_fd under which the regular
    // file with this inode number, and this device number when dev is set,
    // lies, and forgets it (a file is moved back once); empty when there is
    // none. Each directory is read once (known by its own device and inode),
    // so that a directory a run left many files in costs one pass.
    std::string take(int dir_fd, std::optional<uint64_t> dev, uint64_t ino);

private:
    using Id = std::pair<uint64_t, uint64_t>;  // device, inode
    struct Aside {
        uint64_t dev;
        std::string name;
    };
    std::map<uint64_t, Aside> &of_dir(int dir_fd);

    std::map<Id, std::map<uint64_t, Aside>> dirs_;  // directory -> file's inode -> where it lies
};

}  // namespace cli

#endif
