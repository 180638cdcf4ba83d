// Runs the edclean program in a real terminal: a pane of a private tmux
// server, at a fixed size, with keys sent to it and its screen read back.
#ifndef EDCLEAN_TESTS_CLI_TMUX_SCREEN_H
#define EDCLEAN_TESTS_CLI_TMUX_SCREEN_H

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "support/fixture.h"

namespace clitest {

class TmuxScreen {
public:
    // Starts a server of its own (its socket in a scratch directory, no
    // configuration) with one window of width x height running the program
    // with args, TERM=xterm-256color and env. When the program ends, the
    // pane shows "[exit N, terminal restored]" (or "changed", when the
    // program left the terminal's modes other than it found them) and stays.
    TmuxScreen(const std::vector<std::string> &args, const std::vector<std::pair<std::string, std::string>> &env,
               int width = 80, int height = 24);
    ~TmuxScreen();  // ends the server and what runs in it
    TmuxScreen(const TmuxScreen &) = delete;
    TmuxScreen &operator=(const TmuxScreen &) = delete;

    // Why tmux could not start; "" when it did.
    const std::string &failure() const { return failure_; }

    // Sends keys by tmux's names ("Enter", "Space", "C-c", "Down") or as
    // plain text (each character a key).
    void keys(const std::vector<std::string> &names);
    void type(const std::string &text);

    // The screen as text, one line per row; with colours, the escape
    // sequences of what it shows too.
    std::string screen(bool colours = false);

    // Polls the screen until it holds text; false when it did not within
    // limit. The screen last read is in last().
    bool wait_for(const std::string &text, std::chrono::milliseconds limit = std::chrono::seconds(30));
    const std::string &last() const { return last_; }

    void resize(int width, int height);

    // The program's process id (while it runs), or -1.
    int program_pid();

    // Whether the pane is showing the terminal's alternate screen.
    bool alternate_screen();

private:
    std::string tmux(std::vector<std::string> args, int *status = nullptr);

    edtest::TempTree scratch_;  // the server's socket
    std::string name_;
    std::string failure_;
    std::string last_;
};

}  // namespace clitest

#endif
