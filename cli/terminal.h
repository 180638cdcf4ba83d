// What edclean knows about its terminal: whether to colour, and how to ask.
#ifndef EDCLEAN_CLI_TERMINAL_H
#define EDCLEAN_CLI_TERMINAL_H

#include <string>

namespace cli {

// Escape sequences for the listing; all empty when colour is off.
struct Style {
    const char *bold = "";
    const char *dirs = "";
    const char *files = "";
    const char *dim = "";
    const char *reset = "";
};

// Colour only when standard output is a terminal, NO_COLOR is unset and the
// terminal is not "dumb".
Style output_style();

bool stdin_is_terminal();
bool stderr_is_terminal();

// Writes the question to standard error and reads one line from standard
// input; true only for "y" or "yes" (any case, blanks around ignored).
bool ask_yes(const std::string &question);

}  // namespace cli

#endif
