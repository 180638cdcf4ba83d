#include "clean/removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base.h"
#include "clean/remove_json.h"
#include "path_tree.h"

namespace cli {

namespace {

struct Words {
    const char *code;  // the library's code for a refusal
    const char *plain;
};

// The library's refusals, as a person would say them.
constexpr Words kWords[] = {
    {"no_longer_empty", "something was added to it since the scan"},
    {"file_not_empty", "something was written to it since the scan"},
    {"file_in_use", "in use by a running program"},
    {"path_not_found", "it was gone before it could be removed"},
    {"symlink", "it was replaced by a symbolic link"},
    {"not_a_directory", "it is no longer a directory"},
    {"not_a_regular_file", "it is no longer a regular file"},
    {"system_root", "it is a protected directory"},
    {"outside_scanned_roots", "it now leads outside the scanned directories"},
    {"mount_point", "it is a mount point"},
    {"mount_table_unreadable", "the mount table could not be read, so it may be a mount point"},
    {"pseudo_file_system", "it is on a file system of the kernel's own"},
    {"cannot_remove_safely", "this file system cannot remove it safely"},
};

// True when something other than "." and ".." is in the directory.
bool holds_entries(const std::string &dir) {
    DIR *d = opendir(dir.c_str());
    if (!d) return false;
    bool any = false;
    while (dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            any = true;
            break;
        }
    }
    closedir(d);
    return any;
}

// Why the system call itself failed, as far as the program can tell from
// what is there now: the library reports only that it failed.
std::string failed_call(const std::string &path, Kind kind, const char *message) {
    struct statx sx {};
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE, &sx) != 0) {
        if (errno == ENOENT) return "it was gone before it could be removed";
    } else if (sx.stx_attributes_mask & sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) {
        return "it is a mount point";
    } else if (kind == Kind::dir && S_ISDIR(sx.stx_mode) && holds_entries(path)) {
        return "something was added to it since the scan";
    } else if (kind == Kind::file && S_ISREG(sx.stx_mode) && sx.stx_size > 0) {
        return "something was written to it since the scan";
    }
    if (access(parent_of(path).c_str(), W_OK | X_OK) != 0) {
        if (errno == EACCES) return "permission denied";
        if (errno == EROFS) return "the file system is read-only";
    }
    return message;
}

std::string in_words(const std::string &path, Kind kind, const RemoveResult &r) {
    for (const Words &w : kWords) {
        if (r.code == w.code) return w.plain;
    }
    // The policy's refusal names its reason: "refused: protected (Maildir)".
    const std::string protected_prefix = "refused: protected (";
    if (r.message.rfind(protected_prefix, 0) == 0 && r.message.back() == ')') {
        return "left alone: " +
               r.message.substr(protected_prefix.size(), r.message.size() - protected_prefix.size() - 1);
    }
    if (r.code == "rmdir_failed" || r.code == "unlink_failed") return failed_call(path, kind, r.message.c_str());
    return r.message;
}

// A kept outcome for every path, with the same reason.
std::vector<Outcome> all_kept(size_t n, const std::string &reason, const char *code, const std::string &message) {
    return std::vector<Outcome>(n, Outcome{false, reason, code, message, 0, 0});
}

}  // namespace

std::vector<Outcome> remove_listed(edclean_protect *policy, const Paths &files, const Paths &dirs) {
    const size_t n = files.size() + dirs.size();
    if (n == 0) return {};
    std::optional<std::string> request = remove_request(files, dirs);
    if (!request) return all_kept(n, "cannot pass the path to the library", "not_utf8", "");
    char *doc = edclean_protect_remove(policy, request->c_str());
    if (!doc) return all_kept(n, edclean_protect_last_error(), "request_refused", edclean_protect_last_error());
    std::optional<std::vector<RemoveResult>> results = read_results(doc, files, dirs);
    edclean_protect_free_string(doc);
    if (!results) return all_kept(n, "the library's answer could not be read", "unreadable_answer", "");
    std::vector<Outcome> out(n);
    for (size_t i = 0; i < n; i++) {
        const RemoveResult &r = (*results)[i];
        const std::string &path = i < files.size() ? files[i] : dirs[i - files.size()];
        Kind kind = i < files.size() ? Kind::file : Kind::dir;
        out[i] = r.removed ? Outcome{true, "", "", "", r.dev, r.ino}
                           : Outcome{false, in_words(path, kind, r), r.code, r.message, 0, 0};
    }
    return out;
}

}  // namespace cli
