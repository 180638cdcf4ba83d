#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#ifndef EDCLEAN_CLI
#error "EDCLEAN_CLI must name the edclean program"
#endif

namespace clitest {

namespace {

// Every program these tests start keeps its journals in a scratch directory
// of the test program's own (a call may set XDG_STATE_HOME itself), never
// in the real home.
class ScratchStateHome : public ::testing::Environment {
public:
    void SetUp() override {
        char dir[] = "/tmp/edclean-state-XXXXXX";
        if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp");
        dir_ = dir;
        setenv("XDG_STATE_HOME", dir, 1);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::string dir_;
};

::testing::Environment *const kStateHome = ::testing::AddGlobalTestEnvironment(new ScratchStateHome);

// In the child: environment, directory, exec. Never returns.
[[noreturn]] void exec_cli(const Call &call, const Setup &setup = {}) {
    for (const auto &[name, value] : call.set_env) setenv(name.c_str(), value.c_str(), 1);
    for (const std::string &name : call.unset_env) unsetenv(name.c_str());
    if (!call.cwd.empty() && chdir(call.cwd.c_str()) != 0) _exit(126);
    if (setup.before_exec && !setup.before_exec()) _exit(kSetupFailed);
    if (access(EDCLEAN_CLI, X_OK) != 0) _exit(kUnreachable);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(EDCLEAN_CLI));
    for (const std::string &a : call.args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(EDCLEAN_CLI, argv.data());
    _exit(127);
}

int wait_status(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Appends what fd has to *to; false at end of stream (or EIO on a pty).
bool drain(int fd, std::string *to) {
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    to->append(buf, static_cast<size_t>(n));
    return true;
}

void write_all(int fd, const std::string &s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the program stopped reading
        done += static_cast<size_t>(n);
    }
}

}  // namespace

Result run_piped(const Call &call, const Setup &setup) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe");
    signal(SIGPIPE, SIG_IGN);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        if (!setup.stdout_path.empty()) {
            int fd = open(setup.stdout_path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0 || dup2(fd, 1) < 0) _exit(kSetupFailed);
        }
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        exec_cli(call, setup);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    write_all(in[1], call.input);
    close(in[1]);
    Result r;
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *sinks[2] = {&r.out, &r.err};
    int open_fds = 2;
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (!drain(fds[i].fd, sinks[i])) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_fds--;
            }
        }
    }
    r.status = wait_status(pid);
    return r;
}

Result run_on_terminal(const Call &call, const std::string &wait_for, const std::function<void()> &at_prompt) {
    int master = -1;
    struct winsize ws = {30, 100, 0, 0};
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) throw std::runtime_error("forkpty");
    if (pid == 0) exec_cli(call);
    Result r;
    bool typed = wait_for.empty();
    if (typed) write_all(master, call.input);
    struct pollfd pfd = {master, POLLIN, 0};
    while (true) {
        int ready = poll(&pfd, 1, 60000);
        if (ready == 0) kill(pid, SIGKILL);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !drain(master, &r.out)) break;
        if (!typed && r.out.find(wait_for) != std::string::npos) {
            if (at_prompt) at_prompt();
            write_all(master, call.input);
            typed = true;
        }
    }
    close(master);
    r.status = wait_status(pid);
    return r;
}

}  // namespace clitest
