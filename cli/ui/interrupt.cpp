#include "ui/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace cli {

namespace {

// Written before the handler is (re)armed; the handler only reads them.
char g_last_words[8192];  // room for a summary that names a journal path of 4096 bytes
size_t g_last_len = 0;
int g_last_fd = 1;
volatile sig_atomic_t g_quit = 0;
std::atomic<int> g_flag{0};  // the first stop signal that came, or 0 (lock-free, so safe in a handler)

void put(int fd, const char *s, size_t n) {
    if (write(fd, s, n) < 0) return;
}

void on_interrupt(int sig) {
    int none = 0;
    g_flag.compare_exchange_strong(none, sig);
    if (!g_quit) return;
    if (isatty(STDERR_FILENO)) put(STDERR_FILENO, "\r\033[K", 4);
    put(g_last_fd, g_last_words, g_last_len);
    _exit(128 + g_flag.load());
}

void arm() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a read at the prompt returns EINTR
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

}  // namespace

void quit_on_interrupt(int fd, const std::string &last_words) {
    g_quit = 0;  // the handler must not read a half-written text
    size_t n = last_words.size() < sizeof g_last_words ? last_words.size() : sizeof g_last_words;
    std::memcpy(g_last_words, last_words.data(), n);
    g_last_len = n;
    g_last_fd = fd;
    arm();
    g_quit = 1;
    if (g_flag) on_interrupt(g_flag.load());  // it came while the text was written
}

void finish_on_interrupt() {
    g_quit = 0;
    arm();
}

bool interrupted() { return g_flag != 0; }

int interrupted_status() {
    int sig = g_flag.load();
    return 128 + (sig ? sig : SIGINT);
}

}  // namespace cli
