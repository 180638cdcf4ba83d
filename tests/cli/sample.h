// Small trees and helpers shared by the tests of the edclean program.
#ifndef EDCLEAN_TESTS_CLI_SAMPLE_H
#define EDCLEAN_TESTS_CLI_SAMPLE_H

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/process.h"
#include "support/fixture.h"

namespace clitest {

// keep/ holds data and the empty chain old/drafts; notes.txt is empty.
void plant_sample(edtest::TempTree &t, const std::string &base = "");

// What `edclean scan` prints for a sample planted at root, alone.
std::string sample_listing(const std::string &root);

// The environment that makes every library scan and removal call of the
// program last a second (a preloaded shim), so that a test can act while
// it works.
std::vector<std::pair<std::string, std::string>> slow_calls();

// slow_calls(), but the program's scan number `scan` (counting from 1) is
// held until a signal comes (at most 30 seconds) instead of a second, so
// that an interrupt typed during it lands in it however late it comes; the
// file `mark` (when not empty) is made as the hold begins.
std::vector<std::pair<std::string, std::string>> slow_calls_holding_scan(int scan, const std::string &mark = "");

// What `find ROOT -mindepth 1 -empty`, minus the names given, still
// finds, sorted.
edtest::Paths still_empty(const std::string &root, const std::vector<std::string> &except = {});

// The result with the journal's name (" Journal: PATH") taken out of the
// summary lines, for tests about what was removed rather than where it
// was recorded.
Result unjournaled(Result r);

// A state directory for the journals, outside the tree that is cleaned.
struct StateHome {
    edtest::TempTree home;
    std::string dir() const { return home.path("edclean"); }
    std::vector<std::pair<std::string, std::string>> env() const {
        return {{"XDG_STATE_HOME", home.root()}, {"TZ", "UTC"}};
    }
    // The journals in dir(), by path.
    std::vector<std::string> journals() const;
};

using Names = std::set<std::string>;

// Every entry below root, by path relative to it; never follows a link. Not
// safe on two threads at once.
Names names_under(const std::string &root);

// The number of times `needle` occurs in `hay`.
size_t occurrences(const std::string &hay, const std::string &needle);

}  // namespace clitest

#endif
