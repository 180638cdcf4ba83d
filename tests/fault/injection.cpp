#include "fault/injection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/alone.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EDFAULT_HAVE_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define EDFAULT_HAVE_LSAN 1
#endif
#ifdef EDFAULT_HAVE_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace edfault {

namespace {

// A run that keeps failing past this many points never reaches its end.
constexpr long kMaxPoints = 100000;

// True when LeakSanitizer finds memory that nothing references any more (it
// prints the allocation stacks itself). Always false without it.
bool leaked() {
#ifdef EDFAULT_HAVE_LSAN
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

void record(const std::string &name, long points) {
    std::printf("[ fault    ] %s: %ld failure points\n", name.c_str(), points);
    const char *log = std::getenv("EDCLEAN_FAULT_LOG");
    if (!log || !*log) return;
    if (FILE *f = std::fopen(log, "a")) {
        std::fprintf(f, "%s: %ld failure points\n", name.c_str(), points);
        std::fclose(f);
    }
}

// The sweeps count allocations, which the mount tables of other processes
// would change from run to run (see support/alone.h).
class AloneAmongProcesses : public ::testing::Environment {
public:
    void SetUp() override { edtest::run_alone_among_processes(); }
};

const ::testing::Environment *const kAlone = ::testing::AddGlobalTestEnvironment(new AloneAmongProcesses);

}  // namespace

void Run::run(const std::function<void()> &op) {
    ran_ = true;
    edclean_fi_arm(persistent_ ? -k_ : k_);
    op();
    failed_ = edclean_fi_failed() != 0;
    edclean_fi_arm(0);
}

// One mode of a sweep; -1 when it stopped on a failure.
long sweep_mode(const std::string &name, bool persistent, const std::function<void(Run &)> &body) {
    for (long k = 1; k <= kMaxPoints; k++) {
        Run run(k, persistent);
        body(run);
        EXPECT_TRUE(run.ran()) << name << ": the body never ran the operation";
        EXPECT_FALSE(leaked()) << name << ": leak with allocation " << k << " failing";
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << name << ": stopped at failure point " << k;
            return -1;
        }
        if (!run.failed()) {
            record(name, k - 1);
            return k - 1;
        }
    }
    ADD_FAILURE() << name << ": still failing after " << kMaxPoints << " points";
    return -1;
}

long sweep(const std::string &name, const std::function<void(Run &)> &body) {
    long points = sweep_mode(name, false, body);
    if (points < 0) return 0;
    long persistent = sweep_mode(name + " (persistent)", true, body);
    // Up to the k-th allocation the two modes run alike, so the k-th is
    // attempted in both or in neither: both must find the same points.
    if (persistent >= 0) {
        EXPECT_EQ(persistent, points) << name << ": the persistent sweep found another number of failure points";
    }
    return points;
}

}  // namespace edfault
