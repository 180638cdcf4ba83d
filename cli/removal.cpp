#include "removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "edclean.h"
#include "scan/json_io.h"
#include "scan/roots.h"

namespace cli {

namespace {

struct Words {
    const char *library;  // the start of the library's message
    const char *plain;
};

// The library's refusals, as a person would say them.
constexpr Words kWords[] = {
    {"refused: directory no longer empty", "something was added to it since the scan"},
    {"refused: file size != 0", "something was written to it since the scan"},
    {"refused: file in use", "in use by a running program"},
    {"path not found", "it was gone before it could be removed"},
    {"refused: symlink", "it was replaced by a symbolic link"},
    {"refused: not a directory", "it is no longer a directory"},
    {"refused: not a regular file", "it is no longer a regular file"},
    {"refused: system root", "it is a protected directory"},
    {"refused: outside scanned roots", "it now leads outside the scanned directories"},
    {"refused: mount point", "it is a mount point"},
    {"refused: mount table unreadable", "the mount table could not be read, so it may be a mount point"},
    {"refused: pseudo file system", "it is on a file system of the kernel's own"},
    {"refused: cannot remove safely here", "this file system cannot remove it safely"},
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

std::string in_words(const std::string &path, Kind kind, const char *message) {
    for (const Words &w : kWords) {
        if (std::strncmp(message, w.library, std::strlen(w.library)) == 0) return w.plain;
    }
    if (!std::strcmp(message, "rmdir failed") || !std::strcmp(message, "unlink failed")) {
        return failed_call(path, kind, message);
    }
    return message;
}

int depth(const std::string &p) { return static_cast<int>(std::count(p.begin(), p.end(), '/')); }

}  // namespace

Outcome remove_entry(const std::string &path, Kind kind) {
    auto kept = [](std::string reason, const char *code, std::string message) {
        return Outcome{false, std::move(reason), code, std::move(message)};
    };
    std::optional<std::string> request = remove_request(kind == Kind::dir ? "dirs" : "files", path);
    if (!request) return kept("cannot pass the path to the library", "not_utf8", "");
    char *doc = edclean_remove(request->c_str());
    if (!doc) return kept(edclean_last_error(), "request_refused", edclean_last_error());
    std::optional<RemoveResult> r = read_first_result(doc);
    edclean_free_string(doc);
    if (!r) return kept("the library's answer could not be read", "unreadable_answer", "");
    if (r->removed) return Outcome{true, "", "", ""};
    return kept(in_words(path, kind, r->message.c_str()), r->code.c_str(), r->message);
}

void sort_for_removal(Paths *dirs) {
    std::sort(dirs->begin(), dirs->end(), [](const std::string &a, const std::string &b) {
        int da = depth(a), db = depth(b);
        return da != db ? da > db : a > b;
    });
}

}  // namespace cli
