// The guards that decide whether a path may be scanned or touched at all.
#include "ed_scan/guards.h"

#include <cstdlib>
#include <cstring>

#include "common/path_under.h"
#include "edclean_module.h"

namespace {

// Spellings protected as written, compared byte for byte.
constexpr const char *kProtectedLiterals[] = {
    "/", "/usr", "/usr/", "C:\\Windows", "C:/Windows", "c:\\windows", "c:/windows",
};

bool is_protected_literal(const char *path) {
    for (const char *lit : kProtectedLiterals) {
        if (std::strcmp(path, lit) == 0) return true;
    }
    return false;
}

}  // namespace

namespace ed {

HomeDir::HomeDir() {
    const char *home = std::getenv("HOME");
    if (!home || home[0] == '\0') return;
    raw_ = home;
    canonical_ok_ = realpath(home, canonical_) != nullptr;
}

bool HomeDir::matches(const char *path) const {
    return path && raw_ && std::strcmp(path, canonical_ok_ ? canonical_ : raw_) == 0;
}

int is_protected_canonical(const char *canonical, const HomeDir &home) {
    if (std::strcmp(canonical, "/") == 0 || std::strcmp(canonical, "/usr") == 0) return 1;
    return home.matches(canonical);
}

int is_system_root(const char *path, const HomeDir &home) {
    if (!path || path[0] == '\0') return 1;
    if (is_protected_literal(path)) return 1;
    // Canonicalised in place rather than copied: a copy that could not be
    // allocated would leave a protected directory judged by its spelling.
    char canonical[kPathMax];
    if (!realpath(path, canonical)) return home.matches(path);
    return is_protected_canonical(canonical, home);
}

}  // namespace ed

extern "C" {

int ed_path_has_dotdot(const char *path) {
    if (!path) return 1;
    for (size_t q = 0; path[q] != '\0'; q++) {
        bool starts_component = q == 0 || path[q - 1] == '/';
        if (starts_component && path[q] == '.' && path[q + 1] == '.' && (path[q + 2] == '\0' || path[q + 2] == '/')) {
            return 1;
        }
    }
    return 0;
}

int ed_is_user_home(const char *path) {
    if (!path) return 0;
    ed::HomeDir home;
    return home.matches(path);
}

int ed_is_system_root(const char *path) {
    if (!path || path[0] == '\0') return 1;
    if (is_protected_literal(path)) return 1;
    ed::HomeDir home;
    return ed::is_system_root(path, home);
}

int ed_path_under_root(const char *path, const char *root) {
    return ed::path_at_or_under(path, root, ed::RootSlash::kOpensBelow) ? 1 : 0;
}

}  // extern "C"
