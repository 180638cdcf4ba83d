// Standard output as every command shares it: a failed write is noticed
// where it matters (clean removes nothing after a listing that was not
// written) and reported once, as the program ends.
#ifndef EDCLEAN_CLI_OUTPUT_H
#define EDCLEAN_CLI_OUTPUT_H

namespace cli {

// Flushes standard output; false when a write to it has failed, now or
// before. Prints nothing: close_stdout() reports the failure.
bool output_written();

// Flushes and closes standard output. When a write to it failed at any
// time, prints "edclean: write error: REASON" on standard error and turns
// a status of 0 into 1; a status that already tells a failure stays.
int close_stdout(int status);

}  // namespace cli

#endif
