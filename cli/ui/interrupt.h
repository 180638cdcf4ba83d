// What Ctrl-C does. While nothing is being removed it ends the program at
// once (exit status 130) after a last message; while entries are being
// removed it only raises a flag, so that the entry in hand is finished and
// nothing more is started.
#ifndef EDCLEAN_CLI_INTERRUPT_H
#define EDCLEAN_CLI_INTERRUPT_H

#include <string>

#include "base.h"

namespace cli {

// From now on an interrupt ends the program: it clears the spinner line,
// writes `last_words` to the descriptor fd and exits with 130. Standard
// output must be flushed before.
void quit_on_interrupt(int fd, const std::string &last_words);

// From now on an interrupt only sets the flag that interrupted() reads,
// and interrupts a blocking read on this thread.
void finish_on_interrupt();

bool interrupted();

}  // namespace cli

#endif
