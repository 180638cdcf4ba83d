// What the tests of clean's journal and of restore share: snapshots of a
// tree to compare before and after, and restore run with a journal
// directory of their own.
#ifndef EDCLEAN_TESTS_CLI_JOURNAL_JOURNAL_FIXTURE_H
#define EDCLEAN_TESTS_CLI_JOURNAL_JOURNAL_FIXTURE_H

#include <ctime>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/process.h"
#include "cli/sample.h"
#include "support/fixture.h"

namespace clitest {

using Env = std::vector<std::pair<std::string, std::string>>;

// What a restore must give back of an entry: everything lstat and the user.*
// attributes tell, except the inode and the change time.
struct Shape {
    unsigned mode = 0;  // type and permission bits
    unsigned uid = 0, gid = 0;
    long long size = 0;
    long long atime_ns = 0, mtime_ns = 0;
    std::map<std::string, std::string> xattrs;

    bool operator==(const Shape &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Shape &s);

long long ns(const struct timespec &t);

std::map<std::string, std::string> user_xattrs(const std::string &path);

// Every entry under root (root itself as "."), by relative path.
using Snapshot = std::map<std::string, Shape>;

// Reading a directory leaves its access time alone (the snapshot reads
// them all) because the times set_times gives keep it later than the change
// and modification times and less than a day from now.
Snapshot snapshot(const std::string &root);

// Every entry of before is in after with the same shape, and nothing else.
void expect_same(const Snapshot &before, const Snapshot &after);

// Fails the test with errno's text when ok is false.
void must(bool ok, const std::string &what);

// Gives every entry under root its own odd times, deepest first (making a
// child changes its parent's). Access times lie an hour ahead.
void set_times(const std::string &root, const Snapshot &entries);

std::string slurp(const std::string &path);

// edclean restore with these arguments, with the journals of s.
Result restore(const StateHome &s, std::vector<std::string> extra = {});

}  // namespace clitest

#endif
