#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <thread>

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

#if !defined(EDCLEAN_CLI_LIBRARY) || !defined(EDCLEAN_CLI_PROTECT_LIBRARY)
#error "EDCLEAN_CLI_LIBRARY and EDCLEAN_CLI_PROTECT_LIBRARY must name the libraries the program loads"
#endif

// True when every directory above path lets other users through.
bool others_reach(const std::filesystem::path &path) {
    for (std::filesystem::path p = path.parent_path(); !p.empty(); p = p.parent_path()) {
        struct stat st;
        if (stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
        if (p == p.root_path()) break;
    }
    return true;
}

// A build below a directory only its owner may enter (a clone in a 0700
// scratch directory) cannot be run by the tests that become another user.
// For them the program and its library are copied into a directory anyone
// may enter, and the copy runs with the library found there first.
class ReachableCopy : public ::testing::Environment {
public:
    void SetUp() override {
        if (others_reach(EDCLEAN_CLI) && others_reach(EDCLEAN_CLI_LIBRARY) && others_reach(EDCLEAN_CLI_PROTECT_LIBRARY))
            return;
        char dir[] = "/tmp/edclean-cli-XXXXXX";
        if (!mkdtemp(dir) || chmod(dir, 0755) != 0) return;
        dir_ = dir;
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::copy_file(EDCLEAN_CLI, dir_ + "/edclean", ec);
        for (const char *lib : {EDCLEAN_CLI_LIBRARY, EDCLEAN_CLI_PROTECT_LIBRARY}) {
            if (!ec) fs::copy_file(lib, dir_ + "/" + fs::path(lib).filename().string(), ec);
        }
        if (ec) TearDown();
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
        dir_.clear();
    }
    // The directory of the copy, or "" when the build itself is reachable.
    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
};

ReachableCopy *const kReachableCopy =
    static_cast<ReachableCopy *>(::testing::AddGlobalTestEnvironment(new ReachableCopy));

// The program this child can run: the build's, or its reachable copy
// (with the copy's library put first) when the build cannot be reached.
const char *program_to_run() {
    if (access(EDCLEAN_CLI, X_OK) == 0) return EDCLEAN_CLI;
    const std::string &dir = kReachableCopy->dir();
    if (dir.empty()) return nullptr;
    const char *old = std::getenv("LD_LIBRARY_PATH");
    setenv("LD_LIBRARY_PATH", (old && *old ? dir + ":" + old : dir).c_str(), 1);
    static std::string copy;
    copy = dir + "/edclean";
    return copy.c_str();
}

// In the child: environment, directory, exec. Never returns.
[[noreturn]] void exec_cli(const Call &call, const Setup &setup = {}) {
    for (const auto &[name, value] : call.set_env) setenv(name.c_str(), value.c_str(), 1);
    for (const std::string &name : call.unset_env) unsetenv(name.c_str());
    if (!call.cwd.empty() && chdir(call.cwd.c_str()) != 0) _exit(126);
    if (setup.before_exec && !setup.before_exec()) _exit(kSetupFailed);
    const char *program = program_to_run();
    if (!program) _exit(kUnreachable);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program));
    for (const std::string &a : call.args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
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
    std::thread beside;
    if (setup.while_running) beside = std::thread(setup.while_running, static_cast<int>(pid));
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
    if (beside.joinable()) beside.join();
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

std::string without_spinners(const std::string &shown) {
    static const std::regex spinner("(\r[|/\\\\-] (scanning|removing) [^\r\n]*)+\r +\r");
    return std::regex_replace(shown, spinner, "");
}

}  // namespace clitest
