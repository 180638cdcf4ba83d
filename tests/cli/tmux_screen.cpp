#include "cli/tmux_screen.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <thread>

#ifndef EDCLEAN_CLI
#error "EDCLEAN_CLI must name the edclean program"
#endif

namespace clitest {

namespace {

// The pane runs this around the program: it reports the program's status
// and whether the terminal's modes are back as they were, then waits to be
// read. A stop signal typed at the program is the program's alone.
const char kAround[] =
    "trap : INT TERM HUP; before=$(stty -g); \"$@\"; s=$?; "
    "[ \"$(stty -g)\" = \"$before\" ] && t=restored || t=changed; "
    "echo \"[exit $s, terminal $t]\"; exec sleep 600";

std::atomic<int> g_servers{0};

}  // namespace

TmuxScreen::TmuxScreen(const std::vector<std::string> &args,
                       const std::vector<std::pair<std::string, std::string>> &env, int width, int height)
    : name_("edclean-pick-" + std::to_string(getpid()) + "-" + std::to_string(g_servers++)) {
    std::vector<std::string> cmd = {
        "new-session", "-d", "-s",  "pick", "-x",       std::to_string(width), "-y", std::to_string(height), "sh", "-c",
        kAround,       "sh", "env", "-u",   "NO_COLOR", "TERM=xterm-256color"};
    for (const auto &[k, v] : env) cmd.push_back(k + "=" + v);
    cmd.push_back(EDCLEAN_CLI);
    cmd.insert(cmd.end(), args.begin(), args.end());
    int status = 0;
    std::string out = tmux(cmd, &status);
    if (status != 0) failure_ = "tmux cannot start a server (status " + std::to_string(status) + "): " + out;
}

TmuxScreen::~TmuxScreen() {
    if (failure_.empty()) tmux({"kill-server"});
}

std::string TmuxScreen::tmux(std::vector<std::string> args, int *status) {
    args.insert(args.begin(), {"tmux", "-L", name_, "-f", "/dev/null"});
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        setenv("TMUX_TMPDIR", scratch_.root().c_str(), 1);
        unsetenv("TMUX");
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("tmux", argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return text;
}

void TmuxScreen::keys(const std::vector<std::string> &names) {
    std::vector<std::string> cmd = {"send-keys", "-t", "pick"};
    cmd.insert(cmd.end(), names.begin(), names.end());
    tmux(cmd);
}

void TmuxScreen::type(const std::string &text) { tmux({"send-keys", "-t", "pick", "-l", text}); }

std::string TmuxScreen::screen(bool colours) {
    return colours ? tmux({"capture-pane", "-p", "-e", "-t", "pick"}) : tmux({"capture-pane", "-p", "-t", "pick"});
}

bool TmuxScreen::wait_for(const std::string &text, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        last_ = screen();
        if (last_.find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void TmuxScreen::resize(int width, int height) {
    tmux({"resize-window", "-t", "pick", "-x", std::to_string(width), "-y", std::to_string(height)});
}

int TmuxScreen::program_pid() {
    std::string shell = tmux({"display-message", "-p", "-t", "pick", "#{pane_pid}"});
    int sh = std::atoi(shell.c_str());
    std::ifstream children("/proc/" + std::to_string(sh) + "/task/" + std::to_string(sh) + "/children");
    int pid = -1;
    return children >> pid ? pid : -1;
}

bool TmuxScreen::alternate_screen() {
    return tmux({"display-message", "-p", "-t", "pick", "#{alternate_on}"}).starts_with("1");
}

}  // namespace clitest
