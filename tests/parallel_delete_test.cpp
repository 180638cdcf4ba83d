// Deletions on several threads at once, after one scan: eight threads delete
// overlapping lists of the same tree through the JSON entry points (the two
// delete functions, or the batch call). Each
// listed entry must be removed exactly once in total (the counts the threads
// get back add up to the number of distinct entries listed, and none of them
// is left), and nothing that was not listed may be touched. A build under
// ThreadSanitizer runs this same test (scripts/test.d) to show that the calls
// share no mutable state.
#include <gtest/gtest.h>
#include <yyjson.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <latch>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/json_doc.h"
#include "edclean.h"
#include "support/fixture.h"

namespace {

using edtest::json_array;
using edtest::Paths;
using edtest::TempTree;

constexpr int kThreads = 8;
constexpr int kRounds = 3;
constexpr int kGroups = 8;          // directories d0..d7, each with files and a chain
constexpr int kFilesPerGroup = 40;  // zero-byte files listed in each group
constexpr int kChainLevels = 3;
constexpr int kTopEmpties = 16;      // empty directories e0..e15, listed by every thread
constexpr int kGroupsPerThread = 3;  // thread i gets groups i, i+1, i+2 (mod kGroups)

// Every entry below the root, as paths relative to it.
std::set<std::string> entries_below(const std::string &root) {
    std::set<std::string> out;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root)) {
        out.insert(std::filesystem::relative(e.path(), root).string());
    }
    return out;
}

// A tree of listed clutter next to clutter and content that is never listed.
struct Fixture {
    TempTree t;
    std::vector<Paths> group_files, group_dirs;  // listed, per group
    Paths top_dirs;                              // listed, by every thread
    std::set<std::string> expected_left;         // relative paths that must stay

    Fixture() {
        for (int g = 0; g < kGroups; g++) {
            std::string d = "d" + std::to_string(g);
            t.file(d + "/data", "content");  // keeps d<g> itself
            t.file(d + "/unlisted-zero");    // clutter nobody lists
            t.dir(d + "/unlisted-empty");
            Paths files, dirs;
            for (int f = 0; f < kFilesPerGroup; f++) files.push_back(t.file(d + "/f" + std::to_string(f)));
            std::string rel = d + "/c";
            for (int l = 0; l < kChainLevels; l++, rel += "/c") dirs.push_back(t.dir(rel));
            group_files.push_back(files);
            group_dirs.push_back(dirs);
            for (const char *kept : {"", "/data", "/unlisted-zero", "/unlisted-empty"}) {
                expected_left.insert(d + kept);
            }
        }
        for (int e = 0; e < kTopEmpties; e++) top_dirs.push_back(t.dir("e" + std::to_string(e)));
        t.file("keep/data", "more content");
        t.dir("keep/empty");
        t.file("keep/zero");
        for (const char *kept : {"keep", "keep/data", "keep/empty", "keep/zero"}) expected_left.insert(kept);
    }

    size_t distinct_files() const { return static_cast<size_t>(kGroups) * kFilesPerGroup; }
    size_t distinct_dirs() const { return static_cast<size_t>(kGroups) * kChainLevels + top_dirs.size(); }

    // The lists of thread i, files in an order of its own.
    void lists_of(int i, Paths *files, Paths *dirs) const {
        for (int k = 0; k < kGroupsPerThread; k++) {
            int g = (i + k) % kGroups;
            files->insert(files->end(), group_files[g].begin(), group_files[g].end());
            dirs->insert(dirs->end(), group_dirs[g].begin(), group_dirs[g].end());
        }
        dirs->insert(dirs->end(), top_dirs.begin(), top_dirs.end());
        std::mt19937 rng(static_cast<unsigned>(i) * 7919u + 1u);
        std::shuffle(files->begin(), files->end(), rng);
        std::shuffle(dirs->begin(), dirs->end(), rng);
    }
};

// What one thread's deletions removed: files and directories, or -1 for a
// request refused as a whole.
struct Removed {
    long files = 0, dirs = 0;
};

// Through edclean_delete_files, then edclean_delete_dirs.
Removed delete_both(const std::string &files, const std::string &dirs) {
    return {edclean_delete_files(files.c_str()), edclean_delete_dirs(dirs.c_str())};
}

// Through one edclean_remove call; its count stands for both.
Removed remove_batch(const std::string &files, const std::string &dirs) {
    std::string request = "{\"files\":" + files + ",\"dirs\":" + dirs + "}";
    char *text = edclean_remove(request.c_str());
    if (!text) return {-1, -1};
    ed::JsonDoc doc(yyjson_read(text, std::strlen(text), 0));
    edclean_free_string(text);
    yyjson_val *removed = yyjson_obj_get(yyjson_doc_get_root(doc.get()), "removed");
    return {yyjson_is_uint(removed) ? static_cast<long>(yyjson_get_uint(removed)) : -1, 0};
}

struct Mode {
    const char *name;
    Removed (*remove)(const std::string &files, const std::string &dirs);
    bool counts_apart;  // files and directories are counted apart
};

void PrintTo(const Mode &m, std::ostream *os) { *os << m.name; }

class ParallelDelete : public testing::TestWithParam<Mode> {};

TEST_P(ParallelDelete, EightThreadsOnOverlappingListsRemoveEachEntryOnceAndNothingElse) {
    const Mode &mode = GetParam();
    for (int round = 0; round < kRounds; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        Fixture fx;
        char *doc = edclean_scan(json_array({fx.t.root()}).c_str(), nullptr);
        ASSERT_NE(doc, nullptr) << edclean_last_error();
        edclean_free_string(doc);

        std::vector<std::string> file_requests(kThreads), dir_requests(kThreads);
        for (int i = 0; i < kThreads; i++) {
            Paths files, dirs;
            fx.lists_of(i, &files, &dirs);
            file_requests[i] = json_array(files);
            dir_requests[i] = json_array(dirs);
        }
        std::atomic<long> files_removed{0}, dirs_removed{0}, refused_requests{0};
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; i++) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                Removed got = mode.remove(file_requests[i], dir_requests[i]);
                if (got.files < 0 || got.dirs < 0) refused_requests++;
                files_removed += std::max(got.files, 0L);
                dirs_removed += std::max(got.dirs, 0L);
            });
        }
        for (std::thread &th : threads) th.join();

        EXPECT_EQ(refused_requests.load(), 0);
        if (mode.counts_apart) {
            EXPECT_EQ(static_cast<size_t>(files_removed.load()), fx.distinct_files());
            EXPECT_EQ(static_cast<size_t>(dirs_removed.load()), fx.distinct_dirs());
        } else {
            EXPECT_EQ(static_cast<size_t>(files_removed.load()), fx.distinct_files() + fx.distinct_dirs());
        }
        // Nothing listed is left, nothing else is gone, and no aside name stayed.
        EXPECT_EQ(entries_below(fx.t.root()), fx.expected_left);
    }
}

const Mode kModes[] = {
    {"DeleteFunctions", delete_both, true},
    {"BatchCall", remove_batch, false},
};

INSTANTIATE_TEST_SUITE_P(Through, ParallelDelete, testing::ValuesIn(kModes),
                         [](const testing::TestParamInfo<Mode> &info) { return std::string(info.param.name); });

}  // namespace
