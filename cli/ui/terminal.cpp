#include "ui/terminal.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/interrupt.h"

namespace cli {

namespace {

bool set_and_not_empty(const char *name) {
    const char *v = std::getenv(name);
    return v && *v;
}

// One character of standard input: 1, 0 at the end of input, -1 on an
// error or an interrupt. SIGINT is let through only while ppoll waits, so an
// interrupt that comes just before the wait is seen, not slept through.
int read_char(char *c) {
    sigset_t sigint, open_mask;
    sigemptyset(&sigint);
    sigaddset(&sigint, SIGINT);
    sigprocmask(SIG_BLOCK, &sigint, &open_mask);
    int got = -1;
    while (!interrupted()) {
        struct pollfd in = {STDIN_FILENO, POLLIN, 0};
        int r = ppoll(&in, 1, nullptr, &open_mask);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        ssize_t n = read(STDIN_FILENO, c, 1);
        if (n < 0 && errno == EINTR) continue;
        got = n < 0 ? -1 : static_cast<int>(n);
        break;
    }
    sigprocmask(SIG_SETMASK, &open_mask, nullptr);
    return got;
}

// One line of standard input without its newline; false at the end of
// input or on an interrupt.
bool read_line(std::string *line) {
    char c;
    while (true) {
        if (read_char(&c) <= 0) return false;
        if (c == '\n') return true;
        *line += c;
    }
}

}  // namespace

Style output_style(Colour mode) {
    const char *term = std::getenv("TERM");
    bool colour =
        mode == Colour::always || (mode == Colour::automatic && isatty(STDOUT_FILENO) &&
                                   !set_and_not_empty("NO_COLOR") && !(term && std::strcmp(term, "dumb") == 0));
    if (!colour) return Style{};
    return Style{"\033[1m", "\033[1;34m", "\033[1;33m", "\033[2m", "\033[0m"};
}

bool stdin_is_terminal() { return isatty(STDIN_FILENO); }
bool stderr_is_terminal() { return isatty(STDERR_FILENO); }

Answer ask(const std::string &question) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    std::string line;
    bool got = read_line(&line);
    if (interrupted()) return Answer::interrupted;
    if (!got) {
        std::fputc('\n', stderr);
        return Answer::no;
    }
    size_t b = 0, e = line.size();
    while (b < e && std::isspace(static_cast<unsigned char>(line[b]))) b++;
    while (e > b && std::isspace(static_cast<unsigned char>(line[e - 1]))) e--;
    std::string word = line.substr(b, e - b);
    for (char &c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word == "y" || word == "yes" ? Answer::yes : Answer::no;
}

}  // namespace cli
