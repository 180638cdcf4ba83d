// What running programs use inside the trees: working and root directories
// and files held open. Read from /proc in one sweep; as a user only the
// processes one may inspect are seen. Mapped files are not swept: a mapping
// needs a byte, so a mapped file is never a zero-byte one, and a directory
// holding any file is never offered (and never removed: the removal checks).
#ifndef EDCLEAN_PROTECT_PROCESSES_H
#define EDCLEAN_PROTECT_PROCESSES_H

#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace edp {

constexpr const char *kInUseCode = "in_use";

struct ProcessSeen {
    pid_t pid = 0;
    uid_t uid = 0;
    std::string comm;               // its name; "": read from /proc/PID/comm when a reason needs it
    std::string cwd, root;          // "" when unreadable
    std::vector<std::string> open;  // files open, by path
};

// The processes of /proc but the calling one and its ancestors (the shells
// and programs that started it); what one may not read stays "".
std::vector<ProcessSeen> read_processes();

// Which entries the processes seen keep, and why.
class InUse {
public:
    // is_service says which owners are services: a service's working
    // directory is kept whole, as a root directory is.
    InUse(const std::vector<ProcessSeen> &seen, const std::function<bool(uid_t)> &is_service);

    // The reason the entry at path (canonical) is in use, or nullptr: a
    // directory that is or lies above a working directory or an open file's
    // directory, anything below a kept-whole directory, a file open itself.
    // Reasons live as long as this.
    const char *reason(const std::string &path, bool is_dir) const;

private:
    struct Use {
        std::string path;
        const char *what;  // "working directory of ", ...
        size_t process;    // in seen_
        bool operator<(const Use &o) const { return path < o.path; }
    };
    using Uses = std::vector<Use>;  // sorted by path
    static const Use *at(const Uses &u, const std::string &path);
    const char *said(const Use *u) const;
    std::vector<ProcessSeen> seen_;
    mutable std::set<std::string> reasons_;
    Uses whole_;  // all below stays
    Uses held_;   // stays with every directory above it
    Uses files_;  // open files
};

}  // namespace edp

#endif
