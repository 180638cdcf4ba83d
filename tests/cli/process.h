// Runs the edclean program as a person or a script would: with pipes for
// its three standard streams, or on a pseudo-terminal.
#ifndef EDCLEAN_TESTS_CLI_PROCESS_H
#define EDCLEAN_TESTS_CLI_PROCESS_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace clitest {

struct Call {
    std::vector<std::string> args;                             // after the program name
    std::string cwd;                                           // empty: the test's own
    std::string input;                                         // written to standard input, then closed
    std::vector<std::pair<std::string, std::string>> set_env;  // NAME, value
    std::vector<std::string> unset_env;
};

// More of the child's surroundings, for the tests that need them.
struct Setup {
    std::string stdout_path;  // not empty: standard output goes to this file
    // Runs in the child just before the program starts (to enter a mount
    // namespace or become another user); false makes the child exit 125.
    std::function<bool()> before_exec;
    // Runs in the test, on a thread of its own, while the program runs
    // (given its process id: to signal it mid-run); joined before the
    // result is returned.
    std::function<void(int pid)> while_running;
};

// The status of a child whose before_exec failed.
constexpr int kSetupFailed = 125;
// The status of a child that, after before_exec, cannot reach the program:
// as another user, below a directory that only root may enter.
constexpr int kUnreachable = 124;

struct Result {
    int status = -1;  // exit code, or 128 + signal
    std::string out;  // standard output (on a terminal: everything it showed)
    std::string err;  // standard error (empty on a terminal)
};

// Standard input, output and error are pipes.
Result run_piped(const Call &call, const Setup &setup = {});

// All three streams are one pseudo-terminal. When the output first contains
// `wait_for` (if not empty), at_prompt runs and then `call.input` is typed;
// without `wait_for` the input is typed at once. A program still running
// after 60 seconds is killed.
Result run_on_terminal(const Call &call, const std::string &wait_for = "", const std::function<void()> &at_prompt = {});

// What a terminal showed, less each spinner that the program showed and
// then erased on it: its frames ("\r| scanning 0.4s", "\r/ removing 1 of
// 3"...) and the blanks over them. Work that lasts longer than a moment
// shows one, and how long a moment lasts depends on the machine, so a test
// of the rest compares this. A spinner left standing is not taken out.
std::string without_spinners(const std::string &shown);

}  // namespace clitest

#endif
