#include "clean/removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "base.h"
#include "clean/reasons.h"
#include "clean/remove_json.h"
#include "path_tree.h"

namespace cli {

namespace {

// True when something other than "." and ".." is in the directory.
bool holds_entries(const std::string &dir) {
    DIR *d = opendir(dir.c_str());
    // A directory that cannot be opened counts as holding nothing, so failed_call goes on to the
    // parent's permissions.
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
        // Any other error falls through to the check of the parent directory.
        if (errno == ENOENT) return "it was gone before it could be removed";
    } else if (sx.stx_attributes_mask & sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) {
        // The mask says which attributes are reported for this entry, so the mount bit counts only
        // when it is set in both fields.
        return "it is a mount point";
    } else if (kind == Kind::dir && S_ISDIR(sx.stx_mode) && holds_entries(path)) {
        return "something was added to it since the scan";
    } else if (kind == Kind::file && S_ISREG(sx.stx_mode) && sx.stx_size > 0) {
        return "something was written to it since the scan";
    }
    // Removing a name needs write and search permission on its parent directory, not on the entry
    // itself.
    if (access(parent_of(path).c_str(), W_OK | X_OK) != 0) {
        if (errno == EACCES) return "permission denied";
        if (errno == EROFS) return "the file system is read-only";
    }
    return message;
}

std::string in_words(const std::string &path, Kind kind, const RemoveResult &r) {
    if (const char *words = library_words(r.code)) return words;
    std::string policy = policy_words(r.message);
    if (!policy.empty()) return policy;
    if (r.code == "rmdir_failed" || r.code == "unlink_failed") return failed_call(path, kind, r.message.c_str());
    return r.message;
}

// A kept outcome for every path, with the same reason.
std::vector<Outcome> all_kept(size_t n, const std::string &reason, const char *code, const std::string &message) {
    return std::vector<Outcome>(n, Outcome{false, reason, code, message, 0, 0});
}

std::vector<Outcome> all_kept(size_t n, Own own) {
    return all_kept(n, own_reason(own).words, own_reason(own).code, "");
}

struct FreeDocument {
    void operator()(char *doc) const { edclean_protect_free_string(doc); }
};

// A request refused as a whole keeps every path with the library's code for
// the refusal, in the words that code has for a single path (the policy
// passes the core's refusals on in the core's words).
std::vector<Outcome> all_refused(size_t n, const char *message) {
    const char *code = refusal_code(message);
    if (!code) return all_kept(n, message, own_reason(Own::unreadable_answer).code, message);
    const char *words = library_words(code);
    return all_kept(n, words ? words : message, code, message);
}

}  // namespace

std::vector<Outcome> remove_listed(edclean_protect *policy, const Paths &files, const Paths &dirs) {
    const size_t n = files.size() + dirs.size();
    if (n == 0) return {};
    std::optional<std::string> request = remove_request(files, dirs);
    if (!request) return all_kept(n, Own::not_utf8);
    std::unique_ptr<char, FreeDocument> doc(edclean_protect_remove(policy, request->c_str()));
    if (!doc) return all_refused(n, edclean_protect_last_error());
    std::optional<std::vector<RemoveResult>> results = read_results(doc.get(), files, dirs);
    if (!results) return all_kept(n, Own::unreadable_answer);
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
