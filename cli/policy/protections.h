// What the program leaves alone is the policy library's answer
// (include/edclean_protect.h): one run of it per command, and what its
// documents say was left alone, read back for the listing and its summary.
#ifndef EDCLEAN_CLI_PROTECTIONS_H
#define EDCLEAN_CLI_PROTECTIONS_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base.h"
#include "edclean_protect.h"

namespace cli {

struct LeftAlone {
    std::string path;
    std::string reason;
};

// One run of the policy, open for the life of a command.
class PolicyRun {
public:
    // For a scan of the DIRs as named (named_dirs, which stay with every
    // directory above them) and the journal directory (may be empty: none
    // known); default_names, enter_remote, in_source_trees and
    // include_service_data as the options say.
    PolicyRun(const Paths &named_dirs, const std::string &journal_dir, bool default_names, bool enter_remote,
              bool in_source_trees = false, bool include_service_data = false);
    ~PolicyRun() { edclean_protect_close(handle_); }
    PolicyRun(const PolicyRun &) = delete;
    PolicyRun &operator=(const PolicyRun &) = delete;

    // nullptr when the run could not be opened; error() says why.
    edclean_protect *get() const { return handle_; }
    const std::string &error() const { return error_; }

private:
    edclean_protect *handle_ = nullptr;
    std::string error_;
};

// What a policy document left alone: its entries, and the counts per reason
// (the name rules' counts included), most first.
struct Protected {
    std::vector<LeftAlone> entries;
    std::vector<std::pair<std::string, long long>> counts;
};

// Reads what a scan document of the policy left alone; nullopt when the
// document has no "protected" member, which only a document the policy
// judged has.
std::optional<Protected> read_protected(const std::string &doc);

}  // namespace cli

#endif
