// Shows on standard error, while it lives, that work is going on: a
// spinner with the elapsed time, or with a count of the work done, a few
// updates a second, erased at the end.
// It shows nothing unless standard error is a terminal, and nothing for
// work that ends within a fraction of a second.
#ifndef EDCLEAN_CLI_SPINNER_H
#define EDCLEAN_CLI_SPINNER_H

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace cli {

class Spinner {
public:
    explicit Spinner(std::string label);
    ~Spinner();  // stops and erases the line
    Spinner(const Spinner &) = delete;
    Spinner &operator=(const Spinner &) = delete;

    // Shows "LABEL 1,234 of 9,628" from now on.
    void progress(long long done, long long total);

private:
    void run();

    std::string label_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    long long done_ = 0, total_ = -1;  // total -1: no count, the elapsed time
    std::thread thread_;
};

}  // namespace cli

#endif
