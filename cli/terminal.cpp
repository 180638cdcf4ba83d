/*
 * Picks the listing's colours from the environment and standard output, and asks yes-or-no
 * questions over standard error and standard input.
 */
#include "terminal.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace cli {

Style output_style() {
    const char *term = std::getenv("TERM");
    // NO_COLOR counts as soon as it is set, whatever its value; a missing TERM does not turn
    // colour off.
    bool colour = isatty(STDOUT_FILENO) && std::getenv("NO_COLOR") == nullptr &&
                  !(term && std::strcmp(term, "dumb") == 0);
    if (!colour) return Style{};
    return Style{"\033[1m", "\033[1;34m", "\033[1;33m", "\033[2m", "\033[0m"};
}

bool stdin_is_terminal() { return isatty(STDIN_FILENO); }
bool stderr_is_terminal() { return isatty(STDERR_FILENO); }

bool ask_yes(const std::string &question) {
    // Pushes out earlier output so that it appears before the question.
    std::fflush(stdout);
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    std::string line;
    // End of input or a failed read counts as no; the newline ends the prompt's line.
    if (!std::getline(std::cin, line)) {
        std::fputc('\n', stderr);
        return false;
    }
    size_t b = 0, e = line.size();
    while (b < e && std::isspace(static_cast<unsigned char>(line[b]))) b++;
    while (e > b && std::isspace(static_cast<unsigned char>(line[e - 1]))) e--;
    // " Yes " is cut to "Yes" and then lowered; a blank line leaves an empty word, which means no.
    std::string word = line.substr(b, e - b);
    for (char &c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word == "y" || word == "yes";
}

}  // namespace cli
