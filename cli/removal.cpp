#include "removal.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "edclean.h"
#include "roots.h"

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
    {"refused: mount point", "something is mounted on it, here or in another mount namespace"},
    {"refused: pseudo file system", "it lies on a file system of the kernel's, not clutter"},
    {"refused: cannot remove safely here", "this file system cannot remove it safely"},
};

// Why the system call itself failed, as far as the program can tell.
std::string failed_call(const std::string &path, const char *message) {
    if (access(parent_of(path).c_str(), W_OK | X_OK) != 0) {
        if (errno == EACCES) return "permission denied";
        if (errno == EROFS) return "the file system is read-only";
    }
    return message;
}

std::string in_words(const std::string &path, const char *message) {
    for (const Words &w : kWords) {
        if (std::strncmp(message, w.library, std::strlen(w.library)) == 0) return w.plain;
    }
    if (!std::strcmp(message, "rmdir failed") || !std::strcmp(message, "unlink failed")) {
        return failed_call(path, message);
    }
    return message;
}

int depth(const std::string &p) { return static_cast<int>(std::count(p.begin(), p.end(), '/')); }

}  // namespace

Outcome remove_entry(const std::string &path, Kind kind) {
    std::optional<std::string> one = json_array({path});
    if (!one) return Outcome{false, "cannot pass the path to the library"};
    int n = kind == Kind::dir ? edclean_delete_dirs(one->c_str()) : edclean_delete_files(one->c_str());
    if (n == 1) return Outcome{true, ""};
    return Outcome{false, in_words(path, edclean_last_error())};
}

void sort_for_removal(Paths *dirs) {
    std::sort(dirs->begin(), dirs->end(), [](const std::string &a, const std::string &b) {
        int da = depth(a), db = depth(b);
        return da != db ? da > db : a > b;
    });
}

}  // namespace cli
