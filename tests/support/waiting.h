// Waiting in tests for what must happen, not for a fixed time: a crowded
// machine (two cores, several sanitized test programs at once) may take
// many times longer than a quiet one, and a test must still pass there.
#ifndef EDCLEAN_TESTS_SUPPORT_WAITING_H
#define EDCLEAN_TESTS_SUPPORT_WAITING_H

#include <chrono>
#include <functional>

namespace edtest {

// Asks done() every millisecond until it is true (then returns true) or
// `limit` has passed (then returns false). done() runs at least once.
bool eventually(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// How long a bounded race runs: rounds go on until `usual` has passed, and
// past it, up to `limit` from the start, while the race has not yet shown
// every outcome that makes it real (a removal that happened, a refusal that
// ran). A quiet machine stops at `usual`; a crowded one goes on for what it
// has not yet shown.
class RaceTime {
public:
    using Clock = std::chrono::steady_clock;
    RaceTime(Clock::duration usual, Clock::duration limit);

    // true while rounds should go on; `shown_all` says whether every such
    // outcome has been seen.
    bool go_on(bool shown_all) const;

private:
    Clock::time_point usual_end_, limit_end_;
};

}  // namespace edtest

#endif
