// What edclean knows about its terminal: whether to colour, and how to ask.
#ifndef EDCLEAN_CLI_TERMINAL_H
#define EDCLEAN_CLI_TERMINAL_H

#include <string>

namespace cli {

// --color: whether the listing is coloured.
enum class Colour { automatic, always, never };

// Escape sequences for the listing; all empty when colour is off.
struct Style {
    const char *bold = "";
    const char *dirs = "";
    const char *files = "";
    const char *dim = "";
    const char *reset = "";
};

// always and never are what they say. automatic colours only when standard
// output is a terminal, NO_COLOR is unset or empty, and TERM is not "dumb".
Style output_style(Colour mode);

bool stdin_is_terminal();
bool stderr_is_terminal();

enum class Answer { yes, no, interrupted };

// Writes the question to standard error and reads one line from standard
// input: yes only for "y" or "yes" (any case, blanks around ignored);
// interrupted when an interrupt came while it waited.
Answer ask(const std::string &question);

}  // namespace cli

#endif
