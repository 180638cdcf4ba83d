// The full-screen view of clean --pick: it draws a PickTree (only the rows
// that fit on the screen) and turns keys into the tree's calls. It owns the
// terminal while it runs and gives it back as it was on every way out.
#ifndef EDCLEAN_CLI_PICK_VIEW_H
#define EDCLEAN_CLI_PICK_VIEW_H

#include <functional>
#include <string>
#include <vector>

#include "findings.h"
#include "pick/pick_tree.h"
#include "ui/terminal.h"

namespace cli {

// "" when the view can run here; else why not, in words for the person:
// standard input and output must be a terminal whose TERM names a terminal
// that can place the cursor (not "dumb").
std::string pick_refusal();

struct PickScreen {
    std::vector<std::string> left_alone;  // the lines `p` shows, ready to read
    // The one question Enter asks about what is selected.
    std::function<std::string(const Findings &selected)> question;
    Colour colour = Colour::automatic;  // never, or NO_COLOR set: no colours
};

enum class PickEnd {
    remove,       // the question was answered yes: remove tree->selection()
    quit,         // q: remove nothing
    interrupted,  // a stop signal came (interrupted() is true): remove nothing
    failed,       // the terminal could not be set up or the view failed: *error says why
};

// Runs the view on the terminal until one of the ends above. A stop signal
// must only raise the flag while it runs (finish_on_interrupt()), so that
// the view leaves the full screen before the program ends.
PickEnd run_pick_view(PickTree *tree, const PickScreen &screen, std::string *error);

}  // namespace cli

#endif
