// The manifest of a clean run over several processes (edclean-mpi): which
// journals the run's ranks wrote, so that one `edclean restore MANIFEST`
// undoes the whole run and a rerun knows what the run finished.
//
// One JSON object on one line, written by rank 0:
//   {"manifest":"edclean-run","format":1,"version":"1.0.0","run":"NAME",
//    "started_ns":N,"host":"node01","roots":["/abs/root",...],
//    "options":["--hidden",...],"ranks":R,"finished":false,
//    "journals":[{"rank":0,"attempt":0,"host":"node01",
//                 "path":"NAME-r0-node01.jsonl"},...]}
// "format" is the manifest's own format, which a reader must know;
// "version" the program's; "run" the name every rank's journal header
// carries; "options" the run's arguments other than its roots, as a rerun
// takes them; "finished" true once every rank's removals are done and its
// journal flushed. A journal's "path" is relative to the manifest's
// directory when it lies there, else absolute. A run resumed after an
// interruption adds the journals of its ranks to the same manifest, with
// the next "attempt" (the first run's is 0).
#ifndef EDCLEAN_CLI_JOURNAL_MANIFEST_H
#define EDCLEAN_CLI_JOURNAL_MANIFEST_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal/reader.h"

namespace cli {

// The one format this program reads and writes.
inline constexpr int kManifestFormat = 1;

struct ManifestJournal {
    int rank = 0;
    int attempt = 0;
    std::string host;
    std::string path;  // as the manifest holds it
};

struct Manifest {
    std::string path;  // where it was read from or written to
    std::string run;
    std::string version;  // the program's, as written
    int64_t started_ns = 0;
    std::string host;  // rank 0's
    std::vector<std::string> roots;
    std::vector<std::string> options;
    int ranks = 0;
    bool finished = false;
    std::vector<ManifestJournal> journals;

    // Where the journal lies: its path, relative to this manifest's
    // directory when it is not absolute.
    std::string journal_path(const ManifestJournal &j) const;
};

// The file name of a run's manifest: "RUN.manifest.json".
std::string manifest_name(const std::string &run);

// Writes m, whose journals name their paths as Journal::path() gives them
// (those in the manifest's directory are written relative to it), to
// m.path, durably: a temporary file beside it (0600, O_EXCL, in a directory
// opened without following links and owned by this user), fsync, rename
// over m.path, fsync of the directory. Rank 0 writes it once every rank's
// journal exists and before any removal, and again with finished true at
// the end. false with the reason when it cannot; m.path is then as before.
bool write_manifest(const Manifest &m, std::string *error);

// True when text (a file's first line at least) is a manifest: a JSON
// object with a "manifest" member. This, not the file's name, tells a
// manifest from a journal.
bool is_manifest_text(const std::string &text);

// Reads the manifest at path, with the checks a journal gets (regular file,
// not a link, this user's, writable by no one else). nullopt with the
// reason when it is not one, is of a format this program does not know, or
// is unreadable.
std::optional<Manifest> read_manifest(const std::string &path, std::string *error);

// A run as its manifest and journals recorded it.
struct RunRecord {
    Manifest manifest;
    // Each journal the manifest names, read whole, in its order: every
    // entry, and for each its outcome (JournalFile::result_of: removed,
    // kept, or unknown for one in hand when the run stopped).
    std::vector<JournalFile> journals;
};

// Reads the manifest at path and every journal it names. nullopt with the
// reason, naming the journal, when one is missing, unreadable, not this
// user's or writable by others, or written for another run or rank: a run
// is used whole or not at all.
//
// A rerun of an interrupted run (edclean-mpi clean --resume MANIFEST) reads
// it this way: it takes the roots and options from the manifest; puts back
// the files its journals had in hand that lie under a ".edclean-" aside
// name (put_back_asides in journal/restorer.h), so that the scan sees them
// under their own names; then scans again and removes what is still
// clutter, removals being idempotent: what the run removed is gone and in
// its journals, what it kept or did not reach is scanned as it is now. Its
// ranks' journals are added to the manifest, which is written again with
// finished false, and true at its end.
std::optional<RunRecord> read_run(const std::string &path, std::string *error);

// The run as one journal, for a restore: the entries of all its journals,
// numbered again one after another, each path once (the record of a
// removal before that of one in hand, before that of one kept; among
// equals the first), its roots the manifest's, its path the manifest's.
// Each entry keeps whether its device number was taken on this host.
JournalFile merged_journal(const RunRecord &run);

// The manifests (*.manifest.json) in dir, oldest first, each summed up as
// one journal: with Reading::whole the counts of merged_journal(), with
// Reading::header none; parts are its journals that lie in dir. Those
// that cannot be read whole are left out.
std::vector<JournalSummary> manifests_in(const std::string &dir, Reading reading);

}  // namespace cli

#endif
