// Shows on standard error, while it lives, that work is going on: a
// spinner with the elapsed time, a few updates a second, erased at the end.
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

private:
    void run();

    std::string label_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace cli

#endif
