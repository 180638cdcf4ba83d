// edclean-mpi: the scan of edclean spread over MPI ranks, one library per
// process. Every rank runs this program; rank 0 reads the command line's
// roots, walks the top levels, coordinates the walk and writes the result.
#include <fcntl.h>
#include <mpi.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "args.h"
#include "base.h"
#include "document.h"
#include "frontier.h"
#include "narrow.h"
#include "scan/offer.h"
#include "spread.h"
#include "wire.h"

namespace {

const char kUsage[] =
    "usage: mpirun -n N edclean-mpi scan [OPTIONS] DIR...\n"
    "Options: --json (the default), --paths, -0, -q, --output FILE, --budget N, --progress,\n"
    "  --hidden, --no-zero-files, -t d|f, --exclude PATTERN, --exclude-from FILE,\n"
    "  --no-default-excludes, --older-than AGE, --max-depth N, -x, --enter-remote,\n"
    "  --show-protected; see edclean-mpi(1).\n";

// The options of edclean-mpi itself, taken out of the command line before
// the rest is read as `edclean scan` reads it.
struct Own {
    std::string output;     // --output FILE; empty: standard output
    long budget = 1000;     // --budget N: directories per library call
    bool progress = false;  // --progress: even when standard error is not a terminal
    bool help = false, version = false;
};

bool take_own(std::vector<char *> *argv, Own *own, std::string *error) {
    std::vector<char *> rest;
    for (size_t i = 0; i < argv->size(); i++) {
        std::string a = (*argv)[i];
        auto value = [&](const char *name, std::string *v) {
            std::string eq = std::string(name) + "=";
            if (a.compare(0, eq.size(), eq) == 0) return *v = a.substr(eq.size()), true;
            if (a != name) return false;
            if (i + 1 >= argv->size()) return *error = std::string(name) + " needs a value", *v = "", true;
            return *v = (*argv)[++i], true;
        };
        std::string v;
        if (a == "--") {
            rest.insert(rest.end(), argv->begin() + static_cast<long>(i), argv->end());
            break;
        } else if (a == "--help" || a == "-h") {
            own->help = true;
        } else if (a == "--version") {
            own->version = true;
        } else if (a == "--progress") {
            own->progress = true;
        } else if (value("--output", &v)) {
            own->output = v;
        } else if (value("--budget", &v)) {
            char *end = nullptr;
            own->budget = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || own->budget < 1) *error = "--budget needs a positive number, not '" + v + "'";
        } else {
            rest.push_back((*argv)[i]);
        }
        if (!error->empty()) return false;
    }
    *argv = rest;
    return true;
}

void pack_paths(edmpi::Packer *p, const cli::Paths &paths) {
    p->u64(paths.size());
    for (const std::string &s : paths) p->str(s);
}

cli::Paths unpack_paths(edmpi::Unpacker *u) {
    cli::Paths out;
    for (uint64_t n = u->u64(); n > 0 && u->more(); n--) out.push_back(u->str());
    return out;
}

// The roots and the library's options as rank 0 worked them out (the
// remote mounts to leave out are those of rank 0's machine), on every rank.
// False everywhere when rank 0 refused a root.
bool agree_on_roots(const cli::ScanChoices &asked, cli::Roots *roots, std::string *options) {
    edmpi::Packer p;
    if (edmpi::this_rank() == 0) {
        std::optional<cli::Roots> r = cli::checked_roots(asked);
        if (r) {
            std::string unwritable;
            std::optional<std::string> o =
                cli::scan_options(cli::request_for(asked, *r, cli::Narrowing(asked, *r)), &unwritable);
            if (!o) {
                cli::fail("cannot send the pattern " + unwritable + " to the library: it is not valid UTF-8");
            } else {
                p.u64(1);
                pack_paths(&p, r->scan);
                pack_paths(&p, r->named);
                pack_paths(&p, r->homes);
                p.u64(r->home_expanded);
                p.str(*o);
            }
        }
    }
    edmpi::Unpacker u(edmpi::broadcast_bytes(p.bytes()));
    if (u.u64() != 1) return false;
    roots->scan = unpack_paths(&u);
    roots->named = unpack_paths(&u);
    roots->homes = unpack_paths(&u);
    roots->home_expanded = u.u64() != 0;
    *options = u.str();
    return true;
}

// The patterns the library is sent, counted as its "excluded" counts them.
size_t pattern_count(const cli::ScanChoices &asked, const cli::Roots &roots) {
    return cli::request_for(asked, roots, cli::Narrowing(asked, roots)).excludes.size();
}

edmpi::Listing listing_for(const cli::Args &args, const cli::Roots &roots) {
    edmpi::Listing how;
    how.form = args.scan.quiet ? edmpi::Form::none
               : args.print0   ? edmpi::Form::print0
               : args.paths    ? edmpi::Form::paths
                               : edmpi::Form::document;
    how.dirs = args.scan.kinds != cli::KindFilter::files;
    how.roots = roots.scan;
    return how;
}

// Where rank 0 writes: a file without a name (O_TMPFILE) beside --output,
// given the name once whole, or a temporary file copied to standard output
// once whole, so that a run that fails or is killed leaves no partial
// result anywhere. Where the file system has no unnamed files, a named
// temporary file beside --output, which only a killed run leaves behind.
class Sink {
public:
    explicit Sink(std::string target) : target_(std::move(target)) {
        if (target_.empty()) {
            file_ = std::tmpfile();
            return;
        }
        std::string dir = target_.find('/') == std::string::npos ? "." : target_.substr(0, target_.rfind('/') + 1);
        int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        temp_ = target_ + ".partial-" + std::to_string(getpid()) + (fd >= 0 ? "" : "-XXXXXX");
        if (fd < 0) {
            fd = mkstemp(temp_.data());
            named_ = fd >= 0;
        }
        file_ = fd >= 0 ? fdopen(fd, "w+") : nullptr;
    }
    ~Sink() {
        if (file_) std::fclose(file_);
        if (named_) unlink(temp_.c_str());
    }
    std::FILE *file() const { return file_; }

    bool finish() {
        if (!file_ || std::fflush(file_) != 0 || std::ferror(file_)) return false;
        if (!target_.empty()) return give_name();
        std::rewind(file_);
        char buf[1 << 16];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) {
            if (std::fwrite(buf, 1, n, stdout) != n) return false;
        }
        return std::fflush(stdout) == 0;
    }

private:
    // Names the temporary file, then renames it over the target.
    bool give_name() {
        if (!named_) {
            std::string self = "/proc/self/fd/" + std::to_string(fileno(file_));
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
            named_ = true;
        }
        bool ok = std::fclose(file_) == 0 && std::rename(temp_.c_str(), target_.c_str()) == 0;
        file_ = nullptr;
        if (ok) named_ = false;
        return ok;
    }

    std::string target_, temp_;
    std::FILE *file_ = nullptr;
    bool named_ = false;  // temp_ names the file
};

// A collective call: the ranks' peak resident memory in KiB, the largest
// and the sum, at rank 0.
std::pair<long long, long long> peak_memory() {
    struct rusage ru = {};
    getrusage(RUSAGE_SELF, &ru);
    long long mine = ru.ru_maxrss, largest = 0, sum = 0;
    MPI_Reduce(&mine, &largest, 1, MPI_LONG_LONG, MPI_MAX, 0, MPI_COMM_WORLD);
    MPI_Reduce(&mine, &sum, 1, MPI_LONG_LONG, MPI_SUM, 0, MPI_COMM_WORLD);
    return {largest, sum};
}

void print_summary(const cli::Args &args, const edmpi::Totals &t, std::pair<long long, long long> kib, double secs) {
    std::fprintf(stderr, "edclean-mpi: peak memory %lld KiB on the largest rank, %lld KiB over all ranks\n", kib.first,
                 kib.second);
    std::fprintf(
        stderr,
        "edclean-mpi: %lld empty directories, %lld zero-byte files; %lld directories scanned by %d ranks in %.2f s\n",
        t.empty_dirs, t.zero_files, t.scanned_dirs, edmpi::rank_count(), secs);
    if (t.unreadable_dirs > 0)
        std::fprintf(stderr, "edclean-mpi: %lld directories could not be read\n", t.unreadable_dirs);
    if (t.skipped_entries > 0) {
        std::fprintf(
            stderr,
            "edclean-mpi: warning: %lld entries left out (a path too long, or a name that is not valid UTF-8)\n",
            t.skipped_entries);
    }
    if (args.scan.show_protected && t.excluded) {
        long long total = 0;
        for (long long c : *t.excluded) total += c;
        std::fprintf(stderr, "edclean-mpi: %lld entries left alone by exclusion patterns\n", total);
    }
    if (!args.paths && !args.print0) return;
    std::fprintf(stderr,
                 "edclean-mpi: note: the protections of `edclean scan` (git work trees, system areas, "
                 "journals) are not applied across ranks yet: the paths are the lists of `edclean scan --json`\n");
}

int run_scan(const cli::Args &args, const Own &own) {
    auto start = std::chrono::steady_clock::now();
    cli::Roots roots;
    std::string options;
    if (!agree_on_roots(args.scan, &roots, &options)) return cli::exit_failed;
    edmpi::BoundedScan scan(roots.scan, options);
    edmpi::WalkSettings settings;
    settings.budget = own.budget;
    // Under mpirun a rank's standard error is a pipe to mpirun, so the
    // terminal is seen only when the program runs alone; --progress asks.
    settings.progress = edmpi::this_rank() == 0 && !args.scan.quiet && (own.progress || isatty(STDERR_FILENO));
#ifdef EDCLEAN_TEST_HOOKS
    if (const char *d = std::getenv("EDCLEAN_MPI_CALL_DELAY_MS")) settings.delay_ms = std::atoi(d);
#endif
    edmpi::Found found = edmpi::spread_walk(scan, settings);
    edmpi::PathList settled = edmpi::settle_undecided(&found);
    size_t patterns = pattern_count(args.scan, roots);
    edmpi::Totals totals = edmpi::sum_counts(found, settled, patterns);
    if (edmpi::narrowing_asked(args.scan, roots)) {
        edmpi::narrow_lists(args.scan, roots, totals.excluded.value_or(std::vector<long long>(patterns, 0)), &found,
                            &settled);
        totals = edmpi::sum_counts(found, settled, patterns);
    }
    std::optional<Sink> sink;
    if (edmpi::this_rank() == 0) sink.emplace(own.output);
    if (edmpi::this_rank() == 0 && !sink->file()) {
        cli::fail("cannot create a file for the result: " + std::string(std::strerror(errno)));
        MPI_Abort(MPI_COMM_WORLD, 1);
    }
    long long left_out = edmpi::write_listing(listing_for(args, roots), &found, &settled, totals,
                                              edmpi::this_rank() == 0 ? sink->file() : nullptr);
    std::pair<long long, long long> kib = peak_memory();
    int status = cli::exit_ok;
    if (edmpi::this_rank() == 0) {
        if (!sink->finish()) status = cli::fail("cannot write the result: " + std::string(std::strerror(errno)));
        if (left_out > 0) {
            std::fprintf(stderr, "edclean-mpi: warning: left out %lld paths holding a newline; -0 prints every path\n",
                         left_out);
        }
        print_summary(args, totals, kib,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (totals.unreadable_dirs > 0) status = cli::exit_failed;
    }
    MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return status;
}

int run(int argc, char **argv) {
    std::vector<char *> rest(argv, argv + argc);
    Own own;
    std::string error;
    bool ok = take_own(&rest, &own, &error);
    bool speak = edmpi::this_rank() == 0;
    if (ok && (own.help || own.version)) {
        if (speak && own.help) std::fputs(kUsage, stdout);
        if (speak && own.version) std::printf("edclean-mpi %s\n", EDCLEAN_VERSION);
        return cli::exit_ok;
    }
    cli::Args args;
    if (ok) ok = cli::parse_args(static_cast<int>(rest.size()), rest.data(), &args, &error);
    if (ok && args.command != cli::Command::scan) {
        ok = false;
        error = "edclean-mpi runs scan only (clean comes later)";
    }
    if (!ok) {
        if (speak) {
            std::fprintf(stderr, "edclean-mpi: %s\n", error.c_str());
            std::fputs(kUsage, stderr);
        }
        return cli::exit_usage;
    }
    return run_scan(args, own);
}

}  // namespace

int main(int argc, char **argv) {
    if (MPI_Init(&argc, &argv) != MPI_SUCCESS) return 1;
    int status;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "edclean-mpi: rank %d: out of memory\n", edmpi::this_rank());
        MPI_Abort(MPI_COMM_WORLD, 1);
        status = cli::exit_failed;
    }
    MPI_Finalize();
    return status;
}
