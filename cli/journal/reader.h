// Reading journals back: one file, or the list of those in a directory.
#ifndef EDCLEAN_CLI_JOURNAL_READER_H
#define EDCLEAN_CLI_JOURNAL_READER_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"

namespace cli {

enum class Fate { unknown, removed, kept };

// What the removal of one entry did.
struct Recorded {
    Fate fate = Fate::unknown;
    std::optional<int64_t> parent_mtime_ns;  // the parent's, after a removal
};

struct JournalFile {
    std::string path;
    std::string version;
    int64_t started_ns = 0;
    std::vector<std::string> roots;
    std::vector<JournalEntry> entries;      // in the order they were written
    std::map<long long, Recorded> results;  // entry number -> what its removal did
    std::vector<std::string> problems;      // lines that are not records, by number

    Recorded result_of(const JournalEntry &e) const;
};

// What the listing of journals and the choice of one need of each journal:
// its header and how many entries had each fate, not the entries.
struct JournalSummary {
    std::string path;
    int64_t started_ns = 0;
    std::vector<std::string> roots;
    long long removed = 0;
    long long in_hand = 0;  // without an outcome: in hand when the run stopped

    // Whether the run removed something, or may have.
    bool may_have_removed() const { return removed + in_hand > 0; }
};

// How much of a journal is read.
enum class Reading { header, whole };

// Reads the journal at path, without following a symbolic link. nullopt
// with the reason when it is not a journal, or not a regular file that this
// user owns and only this user can write: a journal says what to create,
// so one that someone else could have written is never used. A last line
// cut short (a run that died while writing it) is ignored: its entry was
// not touched yet.
// With Reading::header only the first line is read, and the journal has no
// entries.
std::optional<JournalFile> read_journal(const std::string &path, std::string *error, Reading reading = Reading::whole);

// The journal files (*.jsonl) in dir, oldest first; empty when dir is
// missing. Those that cannot be read are left out. They are read one at a
// time, so that only one is in memory at once; with Reading::header their
// counts are 0.
std::vector<JournalSummary> journals_in(const std::string &dir, Reading reading);

}  // namespace cli

#endif
