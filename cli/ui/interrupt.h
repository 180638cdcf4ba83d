// What Ctrl-C, SIGTERM and SIGHUP do. While nothing is being removed they
// end the program at once (exit status 128 plus the signal: 130, 143, 129)
// after a last message; while entries are being removed they only raise a
// flag, so that the batch in hand is finished and nothing more is started.
#ifndef EDCLEAN_CLI_INTERRUPT_H
#define EDCLEAN_CLI_INTERRUPT_H

#include <string>

#include "base.h"

namespace cli {

// From now on a stop signal ends the program: it clears the spinner line,
// writes `last_words` to the descriptor fd and exits with 128 plus the
// signal. Standard output must be flushed before.
void quit_on_interrupt(int fd, const std::string &last_words);

// From now on a stop signal only sets the flag that interrupted() reads,
// and interrupts a blocking read on this thread.
void finish_on_interrupt();

// True once a stop signal came; safe on any thread.
bool interrupted();

// The exit status for the stop signal that came: 128 plus its number.
int interrupted_status();

}  // namespace cli

#endif
