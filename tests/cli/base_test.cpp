// What every part of the program shares and that asks the system: the CPUs
// the program may use.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include "base.h"
#include "support/fixture.h"

namespace {

// The CPUs counted are those this process may run on, not those the machine
// has: the removal's workers and the pool's readers follow an affinity set
// by taskset or a container.
TEST(UsableCpus, AreThoseTheProcessMayRunOn) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(cli::usable_cpus(), static_cast<unsigned>(CPU_COUNT(&all)));
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &all)) first++;
    int status = edtest::in_child([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(4);
        return cli::usable_cpus() == 1;
    });
    if (status == 4) GTEST_SKIP() << "cannot restrict the process to one CPU here";
    EXPECT_EQ(status, 0) << "restricted to one CPU, the process may use one";
}

}  // namespace
