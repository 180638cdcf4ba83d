// A clean under the limits people have: few open files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "cli/process.h"
#include "cli/sample.h"
#include "support/fixture.h"

using clitest::Result;
using clitest::run_piped;
using clitest::StateHome;
using edtest::TempTree;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// `edclean clean --yes` of dirs with the journals in s, and `extra` before
// the DIRs.
Result clean(const StateHome &s, const std::vector<std::string> &extra, const std::vector<std::string> &dirs,
             const clitest::Setup &setup = {}, Env env = {}) {
    std::vector<std::string> args = {"clean", "--yes"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), dirs.begin(), dirs.end());
    for (const auto &e : s.env()) env.push_back(e);
    return run_piped({args, "", "", env, {}}, setup);
}

}  // namespace

// Twenty thousand directories of one file each, under a limit of open files
// that the program cannot raise: every entry goes.
TEST(CleanLimits, ManySmallDirectoriesGoWhateverTheOpenFileLimit) {
    for (rlim_t limit : {rlim_t{64}, rlim_t{1024}}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        TempTree t;
        StateHome s;
        for (int d = 0; d < 20000; d++) t.file("d" + std::to_string(d) + "/f");
        clitest::Setup setup;
        setup.before_exec = [limit] {
            rlimit rl{limit, limit};
            return setrlimit(RLIMIT_NOFILE, &rl) == 0;
        };
        Result r = clean(s, {"--quiet"}, {t.root()}, setup);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err.substr(0, 600), "");
        EXPECT_NE(r.out.find("Removed 20,000 of 20,000 directories and 20,000 of 20,000 files."), std::string::npos)
            << r.out;
        EXPECT_TRUE(edtest::names_in(t.root()).empty());
    }
}
