// Drives the allocation-failure counter of the injection build: runs an
// operation with its 1st, 2nd, 3rd, ... allocation failing until a run makes
// no failing call, and checks after each run that nothing leaked. Each sweep
// runs twice: once with only the k-th allocation failing, and once with the
// k-th and every later one failing, as memory that stays exhausted does.
#ifndef EDCLEAN_TESTS_FAULT_INJECTION_H
#define EDCLEAN_TESTS_FAULT_INJECTION_H

#include <functional>
#include <string>

// The hooks the injection build exports. edclean_fi_arm(k) arms the k-th
// allocation to fail, edclean_fi_arm(-k) the k-th and all later ones, and
// edclean_fi_arm(0) disarms.
extern "C" {
void edclean_fi_arm(long k);
long edclean_fi_calls(void);
int edclean_fi_failed(void);
}

namespace edfault {

// One run of a sweep: run() executes the operation with the current failure
// point armed, and disarms before returning.
class Run {
public:
    Run(long k, bool persistent) : k_(k), persistent_(persistent) {}

    void run(const std::function<void()> &op);
    long k() const { return k_; }
    // Every allocation after the k-th fails as well.
    bool persistent() const { return persistent_; }
    // The armed allocation was attempted and failed.
    bool failed() const { return failed_; }
    bool ran() const { return ran_; }

private:
    long k_;
    bool persistent_;
    bool ran_ = false;
    bool failed_ = false;
};

// Calls body with k = 1, 2, ... until a run in which no allocation failed,
// stopping early on a fatal test failure or a leak; then does the same in
// persistent mode. body prepares its input, calls run.run() exactly once
// around the operation and checks the outcome. Returns the number of failure
// points of the first mode (runs in which an allocation failed) and records
// both, under name, in the file named by EDCLEAN_FAULT_LOG.
long sweep(const std::string &name, const std::function<void(Run &)> &body);

}  // namespace edfault

#endif
