#include "protect/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/fd.h"
#include "protect/paths.h"

namespace edp {

namespace {

std::string link_at(int dir_fd, const char *name) {
    char buf[PATH_MAX];
    ssize_t n = readlinkat(dir_fd, name, buf, sizeof buf);
    return n > 0 && static_cast<size_t>(n) < sizeof buf ? std::string(buf, static_cast<size_t>(n)) : "";
}

std::string text_at(int dir_fd, const char *name) {
    int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

pid_t parent_of_pid(pid_t pid) {
    std::string stat = text_at(AT_FDCWD, ("/proc/" + std::to_string(pid) + "/stat").c_str());
    size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return 0;
    char state;
    int ppid = 0;
    return std::sscanf(stat.c_str() + close_paren + 1, " %c %d", &state, &ppid) == 2 ? ppid : 0;
}

// The calling process and those above it.
std::set<pid_t> self_and_ancestors() {
    std::set<pid_t> out;
    for (pid_t p = getpid(); p > 0 && out.insert(p).second;) p = parent_of_pid(p);
    return out;
}

// The absolute paths a process holds open: what /proc/PID/fd links to.
void add_open(int proc_fd, ProcessSeen *p) {
    int fd_dir = openat(proc_fd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Closed however the reading ends, out of memory too.
    std::unique_ptr<DIR, int (*)(DIR *)> d(fd_dir < 0 ? nullptr : fdopendir(fd_dir), closedir);
    if (!d) {
        if (fd_dir >= 0) close(fd_dir);
        return;
    }
    while (struct dirent *e = readdir(d.get())) {
        if (e->d_name[0] == '.') continue;
        std::string target = link_at(dirfd(d.get()), e->d_name);
        if (!target.empty() && target[0] == '/') p->open.push_back(std::move(target));
    }
}

}  // namespace

std::vector<ProcessSeen> read_processes() {
    std::vector<ProcessSeen> out;
    std::set<pid_t> skip = self_and_ancestors();
    std::unique_ptr<DIR, int (*)(DIR *)> proc(opendir("/proc"), closedir);
    if (!proc) return out;
    while (struct dirent *e = readdir(proc.get())) {
        char *end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || skip.count(static_cast<pid_t>(pid))) continue;
        ed::Fd fd(openat(dirfd(proc.get()), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.ok()) continue;
        ProcessSeen p;
        p.pid = static_cast<pid_t>(pid);
        struct stat st;
        if (fstat(fd.get(), &st) == 0) p.uid = st.st_uid;
        p.cwd = link_at(fd.get(), "cwd");
        p.root = link_at(fd.get(), "root");
        add_open(fd.get(), &p);
        out.push_back(std::move(p));
    }
    return out;
}

InUse::InUse(const std::vector<ProcessSeen> &seen, const std::function<bool(uid_t)> &is_service) : seen_(seen) {
    // "/" is every process's root and most daemons' working directory.
    auto usable = [](const std::string &path) { return path.size() > 1 && path[0] == '/'; };
    for (size_t i = 0; i < seen_.size(); i++) {
        const ProcessSeen &p = seen_[i];
        if (usable(p.root)) whole_.push_back({p.root, "root directory of ", i});
        if (usable(p.cwd)) (is_service(p.uid) ? whole_ : held_).push_back({p.cwd, "working directory of ", i});
        for (const std::string &f : p.open) {
            if (!usable(f)) continue;
            files_.push_back({f, "in use by ", i});
            held_.push_back({parent_of(f), "in use by ", i});
        }
    }
    for (Uses *u : {&whole_, &held_, &files_}) std::stable_sort(u->begin(), u->end());
}

const InUse::Use *InUse::at(const Uses &u, const std::string &path) {
    auto it = std::lower_bound(u.begin(), u.end(), Use{path, nullptr, 0});
    return it != u.end() && it->path == path ? &*it : nullptr;
}

const char *InUse::said(const Use *u) const {
    if (!u) return nullptr;
    const ProcessSeen &p = seen_[u->process];
    std::string name = p.comm;
    if (name.empty()) {
        name = text_at(AT_FDCWD, ("/proc/" + std::to_string(p.pid) + "/comm").c_str());
        if (!name.empty() && name.back() == '\n') name.pop_back();
    }
    if (name.empty()) name = "a process";
    return reasons_.insert(u->what + name + " (pid " + std::to_string(p.pid) + ")").first->c_str();
}

const char *InUse::reason(const std::string &path, bool is_dir) const {
    for (std::string d = path;; d = parent_of(d)) {
        if (const Use *u = at(whole_, d)) return said(u);
        if (d == "/" || d == ".") break;
    }
    if (!is_dir) return said(at(files_, path));
    if (const Use *u = at(held_, path)) return said(u);
    // A use below the directory: the first path after "path/" that starts
    // with it.
    std::string below = path == "/" ? path : path + "/";
    auto it = std::lower_bound(held_.begin(), held_.end(), Use{below, nullptr, 0});
    return it != held_.end() && it->path.compare(0, below.size(), below) == 0 ? said(&*it) : nullptr;
}

}  // namespace edp
