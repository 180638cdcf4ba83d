#include "support/waiting.h"

#include <thread>

namespace edtest {

bool eventually(const std::function<bool()> &done, std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

RaceTime::RaceTime(Clock::duration usual, Clock::duration limit) {
    const auto start = Clock::now();
    usual_end_ = start + usual;
    limit_end_ = start + limit;
}

bool RaceTime::go_on(bool shown_all) const {
    const auto now = Clock::now();
    return now < usual_end_ || (!shown_all && now < limit_end_);
}

}  // namespace edtest
