// The accounts services run as, and the user a run is for: an entry a
// service account owns is the service's, whoever runs the program and
// wherever the entry lies.
#ifndef EDCLEAN_PROTECT_SERVICE_ACCOUNTS_H
#define EDCLEAN_PROTECT_SERVICE_ACCOUNTS_H

#include <sys/types.h>

#include <map>
#include <string>

namespace edp {

constexpr const char *kServiceAccountCode = "service_account";

// The last uid of a system account: SYS_UID_MAX of login_defs (the text of
// /etc/login.defs), else LAST_SYSTEM_UID of adduser_conf (/etc/adduser.conf),
// else 999.
uid_t last_system_uid(const std::string &login_defs, const std::string &adduser_conf);

// True when uid is a service's: 1 to last_system, or systemd's dynamic
// range 61184-65519; never 65534 (nobody), never root.
bool is_service_uid(uid_t uid, uid_t last_system);

// The user a run is for: the real uid, or SUDO_UID (sudo_uid, may be null)
// when the real uid is 0 and it names a number.
uid_t run_uid(uid_t real, const char *sudo_uid);

// What one run knows of the service accounts: the system's range and the
// run's user, read once, and each owner's reason ("owned by the service
// account postgres"), kept for the run's life.
class ServiceAccounts {
public:
    ServiceAccounts();  // reads /etc/login.defs, /etc/adduser.conf, the ids
    ServiceAccounts(uid_t last_system, uid_t run_user) : last_system_(last_system), run_user_(run_user) {}

    // The reason an entry owned by uid is a service's, or nullptr.
    const char *reason_for(uid_t uid);
    // The same for uid as a process's owner, or nullptr.
    bool is_service(uid_t uid) const { return uid != run_user_ && is_service_uid(uid, last_system_); }

private:
    uid_t last_system_;
    uid_t run_user_;
    std::map<uid_t, std::string> reasons_;
};

}  // namespace edp

#endif
