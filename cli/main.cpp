// edclean: finds empty directories and zero-byte files, and removes them on
// request, through libedclean's host interface.
#include <cstdio>
#include <string>

#include "args.h"
#include "commands.h"
#include "findings.h"
#include "restore.h"

int main(int argc, char **argv) {
    cli::Args args;
    std::string error;
    if (!cli::parse_args(argc, argv, &args, &error)) {
        std::fprintf(stderr, "edclean: %s\n%s", error.c_str(), cli::usage_text());
        return cli::exit_usage;
    }
    switch (args.command) {
        case cli::Command::help:
            std::fputs(cli::help_text().c_str(), stdout);
            return cli::output_written() ? cli::exit_ok : cli::exit_failed;
        case cli::Command::version:
            std::printf("edclean %s\n", EDCLEAN_VERSION);
            return cli::output_written() ? cli::exit_ok : cli::exit_failed;
        case cli::Command::scan:
            return cli::run_scan(args);
        case cli::Command::clean:
            return cli::run_clean(args);
        case cli::Command::restore:
            return cli::run_restore(args);
    }
    return cli::exit_usage;
}
