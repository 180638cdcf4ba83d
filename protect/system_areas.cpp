#include "protect/system_areas.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>

#include "protect/paths.h"

namespace edp {

namespace {

// Areas of a system, relative to its top, whose whole contents belong to
// installed software; "var/tmp" is the one place under them kept for users.
constexpr const char *kAreas[] = {"usr", "etc", "var", "opt", "boot"};
constexpr const char *kUserArea = "var/tmp";

// The area of a system tree that rel lies in, or nullptr.
const char *area_of(const std::string &rel) {
    if (at_or_under(rel, kUserArea)) return nullptr;
    for (const char *a : kAreas) {
        if (at_or_under(rel, a)) return a;
    }
    return nullptr;
}

bool is_dir(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string canonical(const char *path) {
    char real[PATH_MAX];
    return path && *path && realpath(path, real) ? std::string(real) : std::string();
}

// Directories whose empty subdirectories belong to the system (mount points,
// package layouts): never a DIR to clean.
constexpr const char *kSystemDirs[] = {"/",       "/bin",  "/boot", "/dev",  "/etc", "/lib", "/lib32", "/lib64",
                                       "/libx32", "/proc", "/run",  "/sbin", "/sys", "/usr", "/var"};

}  // namespace

const std::string &Accounts::home_of(uid_t uid) {
    auto it = homes_.find(uid);
    if (it != homes_.end()) return it->second;
    const struct passwd *pw = getpwuid(uid);
    return homes_.emplace(uid, pw ? canonical(pw->pw_dir) : "").first->second;
}

bool Accounts::is_listed_home(const std::string &dir) {
    if (!listed_read_) {
        listed_read_ = true;
        setpwent();
        while (const struct passwd *pw = getpwent()) {
            // A home that is "/" or missing says nothing of a directory.
            std::string home = canonical(pw->pw_dir);
            if (!home.empty() && home != "/") listed_.push_back(home);
        }
        endpwent();
        std::sort(listed_.begin(), listed_.end());
    }
    return std::binary_search(listed_.begin(), listed_.end(), dir);
}

std::string dir_refusal(const std::string &dir) {
    for (const char *s : kSystemDirs) {
        if (dir == s) return "it is a system directory";
    }
    return system_area_refusal(dir);
}

bool is_system_tree(const std::string &dir) {
    if (dir == "/" || !is_dir(dir + "/etc")) return false;
    if (is_dir(dir + "/usr")) return true;
    struct stat st;
    for (const char *mark : kSystemMarks) {
        if (lstat((dir + "/" + mark).c_str(), &st) == 0) return true;
    }
    return false;
}

bool in_system_tree_area(const std::string &rel) {
    if (strictly_under(rel, kUserArea)) return false;
    return rel.compare(0, 5, "home/") != 0 || rel.find('/', 5) == std::string::npos;
}

std::string system_area_refusal(const std::string &dir) {
    if (const char *a = area_of(dir.substr(1))) {
        return std::string("it lies in /") + a + ", whose contents belong to installed software";
    }
    for (std::string top = dir; top != "/"; top = top.substr(0, std::max<size_t>(top.rfind('/'), 1))) {
        if (!is_system_tree(top)) continue;
        std::string rel = dir.size() > top.size() ? dir.substr(top.size() + 1) : "";
        if (rel.empty()) return "it holds etc/ like a system's root file system";
        if (const char *a = area_of(rel)) {
            return std::string("it lies in ") + a + "/ of " + top + ", which holds etc/ like a system's root";
        }
    }
    return "";
}

Paths home_dirs(const Paths &dirs, Accounts *accounts) {
    Paths homes;
    auto add = [&homes](const std::string &h) {
        if (!h.empty() && std::find(homes.begin(), homes.end(), h) == homes.end()) homes.push_back(h);
    };
    add(canonical(std::getenv("HOME")));
    if (const char *sudo_user = std::getenv("SUDO_USER")) {
        if (const struct passwd *pw = getpwnam(sudo_user)) add(canonical(pw->pw_dir));
    }
    for (const std::string &d : dirs) {
        struct stat st;
        if (lstat(d.c_str(), &st) == 0) add(accounts->home_of(st.st_uid));
    }
    return homes;
}

Paths user_dirs(const Paths &homes) {
    Paths out;
    for (const std::string &home : homes) {
        std::ifstream in(home + "/.config/user-dirs.dirs");
        for (std::string line; std::getline(in, line);) {
            // XDG_PICTURES_DIR="$HOME/Pictures"
            size_t eq = line.find("_DIR=\"");
            if (line.compare(0, 4, "XDG_") != 0 || eq == std::string::npos || line.back() != '"') continue;
            std::string value = line.substr(eq + 6, line.size() - eq - 7);
            if (value.compare(0, 5, "$HOME") == 0) {
                value = home + value.substr(5);
            } else if (value.empty() || value[0] != '/') {
                continue;
            }
            while (value.size() > 1 && value.back() == '/') value.pop_back();
            std::string real = canonical(value.c_str());
            if (real.empty()) real = value;
            if (real != home) out.push_back(real);
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool is_owners_home(const std::string &dir, Accounts *accounts) {
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return accounts->home_of(st.st_uid) == dir;
}

}  // namespace edp
