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
    std::string host;  // where it was written; empty in a journal older than the member
    std::string run;   // for one rank's journal of a run over several processes
    std::optional<int> rank;
    int attempt = 0;                        // of a rerun of that run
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
    // For a run over several processes, the path is its manifest's, and
    // parts the journals it names that lie beside it, by path.
    std::vector<std::string> parts;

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

// The text of the file at path, opened without following a symbolic link
// and never blocking; nullopt with the reason when it is not a regular file
// that this user owns and only this user can write, or cannot be read: such
// a file says what to create, so one that someone else could have written
// is never used. With Reading::header, at least its first line when it has
// one.
std::optional<std::string> read_own_file(const std::string &path, Reading reading, std::string *error);

// The counts of what the journal's entries became.
JournalSummary summary_of(JournalFile j);

// The paths of the files in dir whose names end in suffix (and are
// longer), in no order; empty when dir cannot be read.
std::vector<std::string> files_in(const std::string &dir, const std::string &suffix);

// Oldest first: by start, then by path.
void sort_by_start(std::vector<JournalSummary> *list);

// The journal files (*.jsonl) in dir, oldest first; empty when dir is
// missing. Those that cannot be read are left out. They are read one at a
// time, so that only one is in memory at once; with Reading::header their
// counts are 0.
std::vector<JournalSummary> journals_in(const std::string &dir, Reading reading);

}  // namespace cli

#endif
