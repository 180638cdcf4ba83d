#include "protect/service_accounts.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace edp {

namespace {

constexpr uid_t kNobody = 65534;
constexpr uid_t kDynamicFirst = 61184, kDynamicLast = 65519;  // systemd's DynamicUser= range

// The number a setting gives, "KEY value" or "KEY=value", the last one
// that is not commented out; -1 when none does.
long setting(const std::string &text, const std::string &key) {
    long found = -1;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line.compare(at, key.size(), key) != 0) continue;
        at += key.size();
        size_t value = line.find_first_not_of(" \t=", at);
        if (value == at || value == std::string::npos) continue;
        char *end = nullptr;
        long n = std::strtol(line.c_str() + value, &end, 10);
        if (end != line.c_str() + value && n > 0) found = n;
    }
    return found;
}

std::string text_of(const char *path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

uid_t last_system_uid(const std::string &login_defs, const std::string &adduser_conf) {
    long n = setting(login_defs, "SYS_UID_MAX");
    if (n < 0) n = setting(adduser_conf, "LAST_SYSTEM_UID");
    return n < 0 ? 999 : static_cast<uid_t>(n);
}

bool is_service_uid(uid_t uid, uid_t last_system) {
    if (uid == 0 || uid == kNobody) return false;
    return uid <= last_system || (uid >= kDynamicFirst && uid <= kDynamicLast);
}

uid_t run_uid(uid_t real, const char *sudo_uid) {
    if (real != 0 || !sudo_uid || !*sudo_uid) return real;
    char *end = nullptr;
    unsigned long n = std::strtoul(sudo_uid, &end, 10);
    return *end == '\0' && n <= 0xfffffffful ? static_cast<uid_t>(n) : real;
}

ServiceAccounts::ServiceAccounts()
    : last_system_(last_system_uid(text_of("/etc/login.defs"), text_of("/etc/adduser.conf"))),
      run_user_(run_uid(getuid(), std::getenv("SUDO_UID"))) {}

const char *ServiceAccounts::reason_for(uid_t uid) {
    if (!is_service(uid)) return nullptr;
    auto it = reasons_.find(uid);
    if (it == reasons_.end()) {
        struct passwd pw, *found = nullptr;
        char buf[4096];
        std::string name =
            getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found ? found->pw_name : std::to_string(uid);
        it = reasons_.emplace(uid, "owned by the service account " + name).first;
    }
    return it->second.c_str();
}

}  // namespace edp
