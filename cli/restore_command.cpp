#include "commands.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base.h"
#include "journal/journals.h"
#include "journal/restore_plan.h"
#include "journal/restorer.h"
#include "path_tree.h"
#include "ui/escape.h"

namespace cli {

namespace {

// The paths asked for, in the journal's terms; nullopt after saying which
// one cannot be.
std::optional<std::vector<std::string>> targets(const std::vector<std::string> &typed) {
    std::vector<std::string> out;
    for (const std::string &t : typed) {
        std::optional<std::string> p = resolve_typed(t, Resolve::what_exists);
        if (!p) {
            warn("cannot restore " + shown(t) + ": " + std::strerror(errno));
            return std::nullopt;
        }
        out.push_back(*p);
    }
    return out;
}

}  // namespace

int run_restore(const Args &args) {
    if (args.list) return run_restore_list();
    if (!args.prune.empty()) return run_restore_prune(args.prune);
    // Done before the journal is picked, so that one path that cannot be translated ends the
    // command with nothing restored.
    std::optional<std::vector<std::string>> paths = targets(args.restore_paths);
    if (!paths) return exit_failed;
    std::optional<JournalFile> j = pick_journal(args.journal);
    if (!j) return exit_failed;
    return restore_entries(*j, plan_restore(*j, *paths));
}

}  // namespace cli
