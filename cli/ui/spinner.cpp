#include "ui/spinner.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>

#include "ui/listing.h"
#include "ui/terminal.h"

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDelay = std::chrono::milliseconds(300);  // quiet for short work
constexpr auto kTick = std::chrono::milliseconds(125);
constexpr char kFrames[] = {'|', '/', '-', '\\'};

void put(const std::string &s) {
    // Only this thread writes to standard error while the spinner runs.
    if (write(STDERR_FILENO, s.data(), s.size()) < 0) return;
}

}  // namespace

Spinner::Spinner(std::string label) : label_(std::move(label)) {
    if (!stderr_is_terminal()) return;
    // Interrupts go to the main thread, which decides what they mean.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    thread_ = std::thread([this] {
        try {
            run();
        } catch (const std::bad_alloc &) {  // the spinner stops; the work goes on
        }
    });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Does not wake the thread: new counts show at the next tick. A negative total selects the elapsed
// time instead of counts.
void Spinner::progress(long long done, long long total) {
    std::lock_guard<std::mutex> lock(mu_);
    done_ = done;
    total_ = total;
}

Spinner::~Spinner() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Set under the lock, so the change cannot fall between the thread's check of the flag and
        // its wait.
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void Spinner::run() {
    const auto start = Clock::now();
    std::unique_lock<std::mutex> lock(mu_);
    // True means the work ended within the delay; nothing was drawn, so nothing needs erasing.
    if (cv_.wait_for(lock, kDelay, [this] { return stop_; })) return;
    size_t width = 0;
    for (unsigned frame = 0; !stop_; frame++) {
        double secs = std::chrono::duration<double>(Clock::now() - start).count();
        char line[256];
        int n = total_ < 0 ? std::snprintf(line, sizeof line, "\r%c %s %.1fs", kFrames[frame % 4], label_.c_str(), secs)
                           : std::snprintf(line, sizeof line, "\r%c %s %s of %s", kFrames[frame % 4], label_.c_str(),
                                           grouped(done_).c_str(), grouped(total_).c_str());
        if (n > 0) {
            // snprintf returns the length the full text would need; a result of 300 is cut to the
            // 255 characters the buffer holds.
            size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
            // Blanks over what a longer line before left behind.
            std::string text(line, len);
            // After a frame of 20 characters, one of 17 gets 3 blanks.
            if (len < width) text += std::string(width - len, ' ');
            width = std::max(width, len);
            put(text);
        }
        cv_.wait_for(lock, kTick, [this] { return stop_; });
    }
    put("\r" + std::string(width, ' ') + "\r");
}

}  // namespace cli
