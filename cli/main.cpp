// edclean: finds empty directories and zero-byte files, and removes them on
// request, through libedclean's host interface.
#include <cstdio>
#include <new>
#include <string>

#include "args.h"
#include "base.h"
#include "commands.h"
#include "open_files.h"
#include "ui/output.h"

namespace {

int run(int argc, char **argv) {
    cli::Args args;
    std::string error;
    if (!cli::parse_args(argc, argv, &args, &error)) {
        cli::warn(error);
        std::fputs(cli::usage_text(), stderr);
        return cli::exit_usage;
    }
    switch (args.command) {
        case cli::Command::help:
            std::fputs(cli::help_text().c_str(), stdout);
            return cli::exit_ok;
        case cli::Command::version:
            std::printf("edclean %s\n", EDCLEAN_VERSION);
            return cli::exit_ok;
        case cli::Command::scan:
            return cli::run_scan(args);
        case cli::Command::clean:
            return cli::run_clean(args);
        case cli::Command::restore:
            return cli::run_restore(args);
    }
    return cli::exit_usage;
}

}  // namespace

// The open-file limit is raised before anything else; a failed write to
// standard output is reported once, here, for every command; so is memory
// that ran out where a command did not report it itself.
int main(int argc, char **argv) {
    cli::raise_open_files();
    int status;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fputs("edclean: out of memory\n", stderr);
        status = cli::exit_failed;
    }
    return cli::close_stdout(status);
}
