// Drives the allocation-failure counter of the injection build: runs an
// operation with its 1st, 2nd, 3rd, ... allocation failing until a run makes
// no failing call, and checks after each run that nothing leaked.
#ifndef EDCLEAN_TESTS_FAULT_INJECTION_H
#define EDCLEAN_TESTS_FAULT_INJECTION_H

#include <functional>
#include <string>

// The hooks the injection build exports.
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
    explicit Run(long k) : k_(k) {}

    void run(const std::function<void()> &op);
    long k() const { return k_; }
    // The armed allocation was attempted and failed.
    bool failed() const { return failed_; }
    bool ran() const { return ran_; }

private:
    long k_;
    bool ran_ = false;
    bool failed_ = false;
};

// Calls body with k = 1, 2, ... until a run in which no allocation failed,
// stopping early on a fatal test failure or a leak. body prepares its input,
// calls run.run() exactly once around the operation and checks the outcome.
// Returns the number of failure points (runs in which an allocation failed)
// and records it, under name, in the file named by EDCLEAN_FAULT_LOG.
long sweep(const std::string &name, const std::function<void(Run &)> &body);

}  // namespace edfault

#endif
