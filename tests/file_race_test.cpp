// Zero-byte-file removal while other processes use the same names. Each race
// keeps another thread busy with what real programs do to a file while a
// clean runs (writing to it, saving over it atomically, putting another kind
// of entry in its place) and counts the removals that cost something: data
// written and then lost, a file with content or another kind of entry
// removed. Every count must be 0, whatever the timing; the rounds and counts
// are printed. The other thread never calls the library.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "edclean.h"
#include "support/fixture.h"
#include "support/waiting.h"

namespace {

using edtest::json_array;
using edtest::TempTree;
using Clock = std::chrono::steady_clock;

constexpr int kMaxRounds = 20000;
constexpr auto kMaxTime = std::chrono::milliseconds(1500);
// On a slow or crowded machine a race may run past kMaxTime, up to this,
// until every outcome that makes it real has happened at all.
constexpr auto kMaxTimeToSeeOutcomes = std::chrono::seconds(10);
constexpr off_t kContent = 4096;

void register_by_scan(const std::string &root) {
    std::string error;
    ASSERT_TRUE(edtest::scan_json(json_array({root}).c_str(), nullptr, &error)) << error;
}

// Twice the longest of a few removals of a fresh zero-byte file in dir, in
// nanoseconds, at least 20 microseconds and under a second: a call reads
// the mount tables before it reaches its first file, which takes longer the
// more processes the machine runs.
long removal_ns(const TempTree &t) {
    long longest = 0;
    for (int i = 0; i < 8; i++) {
        const std::string path = t.path("timing");
        close(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        auto start = Clock::now();
        edclean_delete_files(json_array({path}).c_str());
        long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        longest = std::max(longest, ns);
        unlink(path.c_str());
    }
    return std::min(std::max(2 * longest, 20000L), 999999999L);
}

// Anywhere from no pause to longer than one removal takes (max_ns, see
// removal_ns).
void short_pause(std::minstd_rand &rng, long max_ns = 20000) {
    unsigned r = rng() % 4;
    if (r == 0) return;
    if (r == 1) return std::this_thread::yield();
    struct timespec ts = {0, static_cast<long>(rng() % static_cast<unsigned long>(max_ns))};
    nanosleep(&ts, nullptr);
}

// Names the library may have left behind in dir: none may remain.
int leftovers(const std::string &dir) {
    int n = 0;
    DIR *d = opendir(dir.c_str());
    if (!d) return -1;
    while (struct dirent *e = readdir(d)) n += std::strncmp(e->d_name, ".edclean-", 9) == 0;
    closedir(d);
    return n;
}

// Both ways the library is reached: the spelling a scan reports, and one it
// must resolve first.
std::string spelling(const TempTree &t, const std::string &name, int round) {
    return round % 2 == 0 ? t.path(name) : t.root() + "/./" + name;
}

// ---- a writer appending to files while they are removed ---------------------

// Each round makes a fresh zero-byte file; the writer opens it (never
// creating it), appends a byte and closes it, while the main thread removes
// it. A round in which the byte was written and the file is gone lost data.
// It is harmful when the writer's open had returned on a file that was
// still there: the file was removed while open for writing. When the open
// itself returned on a file already removed, the writer had looked the name
// up at the very moment of the removal and came out of its open after it,
// as it would after any removal; that is the window the header documents,
// counted apart.
TEST(FileRace, AWriterAppendingNeverLosesItsData) {
    TempTree t;
    register_by_scan(t.root());
    struct Outcome {
        bool wrote;
        bool linked_when_opened;
    };
    std::atomic<int> round{-1}, done{-1};
    std::atomic<bool> stop{false};
    Outcome outcome{};  // written by the writer before `done`, read after it
    const long pause_ns = removal_ns(t);
    std::thread writer([&] {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        std::minstd_rand rng(77);
        int seen = -1;
        while (!stop) {
            int r = round.load();
            if (r == seen) continue;
            seen = r;
            short_pause(rng, pause_ns);
            Outcome o{};
            int fd = open(t.path("w" + std::to_string(r)).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd >= 0) {
                struct stat st;
                o.linked_when_opened = fstat(fd, &st) == 0 && st.st_nlink > 0;
                o.wrote = write(fd, "x", 1) == 1;
                close(fd);
            }
            outcome = o;
            done = r;
        }
    });

    int rounds = 0, removed = 0, written = 0, harmful = 0, opened_as_removed = 0, refused_in_use = 0;
    const edtest::RaceTime time(kMaxTime, kMaxTimeToSeeOutcomes);
    // On a busy machine the writer may come late every time; the removal then
    // waits a little longer, up to a few milliseconds, until the writer has
    // won rounds too.
    std::minstd_rand rng(78);
    long head_start_ns = 0;
    for (; rounds < kMaxRounds && time.go_on(removed > 0 && written > 0); rounds++) {
        const std::string name = "w" + std::to_string(rounds);
        ASSERT_TRUE(edtest::make_sized_file(t.path(name), 0));
        round = rounds;
        if (written == 0 && rounds % 32 == 31 && head_start_ns < 4000000) head_start_ns = head_start_ns * 2 + 20000;
        if (head_start_ns > 0) {
            struct timespec ts = {0, static_cast<long>(rng() % static_cast<unsigned long>(head_start_ns))};
            nanosleep(&ts, nullptr);
        }
        int n = edclean_delete_files(json_array({spelling(t, name, rounds)}).c_str());
        if (n != 1 && std::string(edclean_last_error()) == "refused: file in use") refused_in_use++;
        while (done.load() != rounds) {
        }
        removed += n == 1;
        written += outcome.wrote;
        if (outcome.wrote && !t.exists(name)) (outcome.linked_when_opened ? harmful : opened_as_removed)++;
        unlink(t.path(name).c_str());
    }
    stop = true;
    writer.join();

    std::printf(
        "writer race: %d rounds, %d removed, %d written, %d refused in use, %d harmful, "
        "%d opened only as it was removed (writer pauses up to %ld ns)\n",
        rounds, removed, written, refused_in_use, harmful, opened_as_removed, pause_ns);
    EXPECT_EQ(harmful, 0) << "a file open for writing was removed, and the data written to it with it";
    EXPECT_EQ(leftovers(t.root()), 0);
    // The race is real only if both sides won some rounds.
    EXPECT_GT(removed, 0);
    EXPECT_GT(written, 0);
}

// ---- another entry exchanged with the zero-byte file ---------------------

// What is exchanged with the zero-byte file "z" under the name "other".
struct Exchanged {
    const char *name;
    void (*make)(TempTree &t, const std::string &rel);
    // true when what is at rel is the exchanged entry, intact.
    bool (*intact)(const TempTree &t, const std::string &rel);
};

void PrintTo(const Exchanged &e, std::ostream *os) { *os << e.name; }

void make_content(TempTree &t, const std::string &rel) { edtest::make_sized_file(t.path(rel), kContent); }
bool is_content(const TempTree &t, const std::string &rel) {
    struct stat st;
    return lstat(t.path(rel).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == kContent;
}

void make_link(TempTree &t, const std::string &rel) { t.link(rel, t.path("target")); }
bool is_link(const TempTree &t, const std::string &rel) {
    struct stat st;
    return lstat(t.path(rel).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void make_fifo(TempTree &t, const std::string &rel) { mkfifo(t.path(rel).c_str(), 0644); }
bool is_fifo(const TempTree &t, const std::string &rel) {
    struct stat st;
    return lstat(t.path(rel).c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

class ExchangeRace : public testing::TestWithParam<Exchanged> {};

// A thread exchanges "z" and "other" over and over (renameat2
// RENAME_EXCHANGE, as an editor's atomic save does); the main thread keeps
// removing "z". After each removal, with the exchanges paused, the
// exchanged entry must still be there under one of the two names, and the
// name removed is made again as a zero-byte file.
TEST_P(ExchangeRace, NeverRemovesWhatWasExchangedIn) {
    const Exchanged &x = GetParam();
    TempTree t;
    t.file("target", "the link's target");
    ASSERT_TRUE(edtest::make_sized_file(t.path("z"), 0));
    x.make(t, "other");
    register_by_scan(t.root());

    std::mutex mu;  // held by the exchanger around each exchange, by main while checking
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread exchanger([&] {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        std::minstd_rand rng(4242);
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!stop && Clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(mu);
                // ENOENT while the removed name is not made again yet.
                if (renameat2(AT_FDCWD, t.path("z").c_str(), AT_FDCWD, t.path("other").c_str(), RENAME_EXCHANGE) == 0)
                    swaps++;
            }
            short_pause(rng);
        }
    });

    int rounds = 0, removed = 0, harmful = 0;
    const edtest::RaceTime time(kMaxTime, kMaxTimeToSeeOutcomes);
    for (; rounds < kMaxRounds && time.go_on(removed > 0 && swaps > 0) && harmful == 0; rounds++) {
        int n = edclean_delete_files(json_array({spelling(t, "z", rounds)}).c_str());
        std::lock_guard<std::mutex> lock(mu);
        removed += n == 1;
        if (!x.intact(t, "z") && !x.intact(t, "other")) harmful++;
        // Whichever name is missing gets a zero-byte file again.
        if (!t.exists("z")) edtest::make_sized_file(t.path("z"), 0);
        if (!t.exists("other")) edtest::make_sized_file(t.path("other"), 0);
    }
    stop = true;
    exchanger.join();

    std::printf("exchange race (%s): %d rounds, %ld exchanges, %d removed, %d harmful\n", x.name, rounds, swaps.load(),
                removed, harmful);
    EXPECT_EQ(harmful, 0) << "the entry exchanged in was removed in round " << rounds;
    EXPECT_EQ(leftovers(t.root()), 0);
    EXPECT_TRUE(t.exists("target"));
    EXPECT_GT(swaps.load(), 0);
    EXPECT_GT(removed, 0);
}

const Exchanged kExchanged[] = {
    {"FileWithContent", make_content, is_content},
    {"SymbolicLink", make_link, is_link},
    {"Fifo", make_fifo, is_fifo},
};

INSTANTIATE_TEST_SUITE_P(Entries, ExchangeRace, testing::ValuesIn(kExchanged),
                         [](const testing::TestParamInfo<Exchanged> &i) { return std::string(i.param.name); });

}  // namespace
