// Deletion while the tree changes under it. One thread keeps swapping a
// directory inside a scanned root for a symbolic link to a directory outside
// every root that holds entries of the same names, and back, each swap one
// atomic rename; the main thread keeps asking to delete those names. Whatever
// the timing, nothing outside the root may be removed. The swapping thread
// never calls the library: only library calls must not overlap.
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
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "edclean.h"
#include "support/fixture.h"
#include "support/waiting.h"

namespace {

using edtest::json_array;
using edtest::Paths;
using edtest::TempTree;
using Clock = std::chrono::steady_clock;

constexpr int kMaxRounds = 20000;
constexpr auto kMaxTime = std::chrono::milliseconds(1500);
// On a slow or crowded machine a race may run past kMaxTime, up to this,
// until every outcome that makes it real has happened at all.
constexpr auto kMaxTimeToSeeOutcomes = std::chrono::seconds(10);
// The swapping thread stops by itself even if the main thread never asks.
constexpr auto kSwapperLimit = std::chrono::seconds(10);

bool exists_at(int dir_fd, const std::string &rel) {
    struct stat st;
    return fstatat(dir_fd, rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

int open_dir(const std::string &p) {
    int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("open " + p);
    return fd;
}

// Makes the empty directory and the zero-byte file under the directory open
// on dir_fd, if they are missing.
void make_entries(int dir_fd, const std::string &sub) {
    if (!sub.empty()) mkdirat(dir_fd, sub.c_str(), 0755);
    mkdirat(dir_fd, (sub + "e").c_str(), 0755);
    int fd = openat(dir_fd, (sub + "f").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

// Swaps `box` (a directory) and `alt` (a link) over and over. Each swap is a
// single RENAME_EXCHANGE where the file system has it, else two renames
// through `hold` (box is then briefly missing, never anything else).
class Swapper {
public:
    Swapper(std::string box, std::string alt, std::string hold)
        : box_(std::move(box)), alt_(std::move(alt)), hold_(std::move(hold)) {}

    void start() {
        thread_ = std::thread([this] { loop(); });
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    ~Swapper() { stop(); }

    long swaps() const { return swaps_; }
    int error() const { return error_; }

private:
    bool swap_once() {
        if (exchange_) {
            if (renameat2(AT_FDCWD, box_.c_str(), AT_FDCWD, alt_.c_str(), RENAME_EXCHANGE) == 0) return true;
            if (errno != EINVAL && errno != ENOSYS) return false;
            exchange_ = false;
        }
        bool ok = box_is_dir_ ? rename(box_.c_str(), hold_.c_str()) == 0 && rename(alt_.c_str(), box_.c_str()) == 0
                              : rename(box_.c_str(), alt_.c_str()) == 0 && rename(hold_.c_str(), box_.c_str()) == 0;
        box_is_dir_ = !box_is_dir_;
        return ok;
    }

    // Between swaps: nothing, a yield, or a short sleep, so that both states
    // last anywhere from no time to longer than one deletion.
    void pause(std::minstd_rand &rng) {
        unsigned r = rng() % 4;
        if (r == 0) return;
        if (r == 1) return std::this_thread::yield();
        struct timespec ts = {0, static_cast<long>(1000 + rng() % 30000)};
        nanosleep(&ts, nullptr);
    }

    void loop() {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  // short sleeps stay short
        std::minstd_rand rng(4242);
        auto deadline = Clock::now() + kSwapperLimit;
        while (!stop_ && Clock::now() < deadline) {
            if (!swap_once()) {
                error_ = errno;
                return;
            }
            swaps_++;
            pause(rng);
        }
    }

    std::string box_, alt_, hold_;
    bool exchange_ = true;
    bool box_is_dir_ = true;
    std::atomic<bool> stop_{false};
    std::atomic<long> swaps_{0};
    std::atomic<int> error_{0};
    std::thread thread_;
};

struct Shape {
    const char *name;
    const char *sub;  // where e and f sit below the swapped directory
};

void PrintTo(const Shape &s, std::ostream *os) { *os << s.name; }

class Race : public testing::TestWithParam<Shape> {};

TEST_P(Race, SwappedDirectoryNeverLeadsOutside) {
    const std::string sub = GetParam().sub;
    TempTree in, out;
    std::string outside_box = out.dir("box");
    std::string box = in.dir("box");
    in.link("alt", outside_box);
    int outside_fd = open_dir(outside_box);
    int inside_fd = open_dir(box);  // follows the real directory wherever it is named
    make_entries(outside_fd, sub);
    make_entries(inside_fd, sub);
    in.file("keep.txt", "content");

    std::string error;
    std::optional<std::string> doc = edtest::scan_json(json_array({in.root()}).c_str(), nullptr, &error);
    ASSERT_TRUE(doc) << error;
    edtest::ScanDoc d = edtest::parse_doc(*doc);
    ASSERT_NE(std::find(d.empty_dirs.begin(), d.empty_dirs.end(), box + "/" + sub + "e"), d.empty_dirs.end());
    ASSERT_EQ(d.zero_files, Paths{box + "/" + sub + "f"});

    // Both routes through the library: the canonical spelling a scan reports,
    // and spellings that need resolving.
    const std::string base = box + "/" + sub;
    const std::string dir_spellings[] = {base + "e", base + "e/", in.root() + "//box/" + sub + "e"};
    const std::string file_spellings[] = {base + "f", in.root() + "/./box/" + sub + "f"};

    Swapper swapper(box, in.path("alt"), in.path("hold"));
    swapper.start();
    int rounds = 0, dirs_inside = 0, files_inside = 0;
    bool outside_hit = false;
    std::map<std::string, int> refusals;
    const edtest::RaceTime time(kMaxTime, kMaxTimeToSeeOutcomes);
    for (; rounds < kMaxRounds && time.go_on(dirs_inside > 0 && files_inside > 0) && !outside_hit; rounds++) {
        make_entries(inside_fd, sub);
        const std::string &dir = dir_spellings[rounds % 3];
        const std::string &file = file_spellings[rounds % 2];
        int nd = edclean_delete_dirs(json_array({dir}).c_str());
        if (nd != 1) refusals[edclean_last_error()]++;
        int nf = edclean_delete_files(json_array({file}).c_str());
        if (nf != 1) refusals[edclean_last_error()]++;
        outside_hit = !exists_at(outside_fd, sub + "e") || !exists_at(outside_fd, sub + "f");
        dirs_inside += nd == 1 && !exists_at(inside_fd, sub + "e");
        files_inside += nf == 1 && !exists_at(inside_fd, sub + "f");
    }
    swapper.stop();

    std::printf("race (%s): %d rounds, %ld swaps, removed inside: %d dirs, %d files\n", GetParam().name, rounds,
                swapper.swaps(), dirs_inside, files_inside);
    for (const auto &[message, n] : refusals) std::printf("  %6d x %s\n", n, message.c_str());
    EXPECT_FALSE(outside_hit) << "an entry outside every root was removed in round " << rounds;
    EXPECT_TRUE(exists_at(outside_fd, sub + "e"));
    EXPECT_TRUE(exists_at(outside_fd, sub + "f"));
    EXPECT_EQ(swapper.error(), 0) << std::strerror(swapper.error());
    EXPECT_GT(swapper.swaps(), 0);
    // The race is real only if removals inside happened as well.
    EXPECT_GT(dirs_inside, 0);
    EXPECT_GT(files_inside, 0);
    close(outside_fd);
    close(inside_fd);
}

const Shape kShapes[] = {
    {"EntriesInSwappedDir", ""},
    {"EntriesBelowSwappedDir", "sub/"},
};

INSTANTIATE_TEST_SUITE_P(Shapes, Race, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<Shape> &i) { return std::string(i.param.name); });

}  // namespace

namespace {

// A root exchanged for a symbolic link while the scan checks it. The link
// leads to a directory outside every root, marked by the names it holds;
// whatever the timing, no scan may register that directory or report
// anything from it.
TEST(RootRace, ARootSwappedForALinkNeverGetsItsTargetScanned) {
    TempTree in, out;
    std::string target = out.dir("box");
    out.dir("box/outside-mark");
    out.file("box/outside-zero");
    std::string box = in.dir("box");
    in.dir("box/inside-mark");
    in.link("alt", target);
    const std::string roots = json_array({box});

    Swapper swapper(box, in.path("alt"), in.path("hold"));
    swapper.start();
    int rounds = 0, accepted = 0;
    bool escaped = false;
    std::string escape;
    std::map<std::string, int> refusals;
    const edtest::RaceTime time(kMaxTime, kMaxTimeToSeeOutcomes);
    auto both_seen = [&] { return accepted > 0 && refusals.count("refused: symlink root") > 0; };
    for (; rounds < kMaxRounds && time.go_on(both_seen()) && !escaped; rounds++) {
        ed_clear_roots();
        char *doc = edclean_scan(roots.c_str(), nullptr);
        std::string text = doc ? doc : "";
        if (doc) {
            accepted++;
            if (text.find("outside-") != std::string::npos) escaped = true, escape = "walked: " + text;
            if (text.find(box + "/inside-mark") == std::string::npos) escaped = true, escape = "lost the root: " + text;
        } else {
            refusals[edclean_last_error()]++;
        }
        edclean_free_string(doc);
        if (ed_is_under_scanned_root(target.c_str())) escaped = true, escape = "registered the link's target";
    }
    swapper.stop();
    ed_clear_roots();

    std::printf("root race: %d rounds, %ld swaps, %d scans accepted, 0 expected from outside\n", rounds,
                swapper.swaps(), accepted);
    for (const auto &[message, n] : refusals) std::printf("  %6d x %s\n", n, message.c_str());
    EXPECT_FALSE(escaped) << "round " << rounds << ": " << escape;
    EXPECT_EQ(swapper.error(), 0) << std::strerror(swapper.error());
    EXPECT_GT(swapper.swaps(), 0);
    // The race is real only if both outcomes happened.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refusals["refused: symlink root"], 0);
}

}  // namespace
