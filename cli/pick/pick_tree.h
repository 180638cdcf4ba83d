// What `clean --pick` lets a person choose from: the offered entries as a
// tree below their DIRs, each directory with the counts and sizes of what
// it holds, folded or open, selected or not, a cursor, and the rows that
// the open part of the tree shows. Nothing here knows a terminal: the view
// (pick/pick_view.h) only draws this and turns keys into its calls.
//
// The one rule of the selection: a selected directory has everything
// offered inside it selected, so deselecting an entry deselects every
// offered directory above it, as the listing keeps the directories above
// an entry it keeps.
#ifndef EDCLEAN_CLI_PICK_TREE_H
#define EDCLEAN_CLI_PICK_TREE_H

#include <string>
#include <vector>

#include "base.h"
#include "findings.h"

namespace cli {

// One offered entry, with the space it takes on disk.
struct PickEntry {
    std::string path;
    Kind kind = Kind::file;
    long long bytes = 0;
};

// Offered entries counted: how many directories and files, how many bytes.
struct PickCounts {
    long long dirs = 0, files = 0, bytes = 0;
    void add(Kind kind, long long b) {
        (kind == Kind::dir ? dirs : files)++;
        bytes += b;
    }
    void add(const PickCounts &c) {
        dirs += c.dirs;
        files += c.files;
        bytes += c.bytes;
    }
};

// A row of the tree: a DIR, a directory on the way to offered entries
// (which cannot be selected itself), or an offered entry.
struct PickNode {
    // The DIR's path for a DIR; else the name below the row above it, or
    // the names of a chain of directories that hold nothing else offered
    // ("src/app/build"). Raw bytes: the view escapes them.
    std::string label;
    int parent = -1;  // -1 for a DIR
    int depth = 0;    // 0 for a DIR
    int end = 0;      // one past the last node inside it (nodes are in tree order)
    int entry = -1;   // its offered entry, or -1 when it is not one
    Kind kind = Kind::dir;
    bool selected = false;  // only an offered entry is ever selected
    bool open = false;      // its rows below are shown
    PickCounts held;        // the offered entries inside it, itself left out
    PickCounts chosen;      // those of them that are selected
    long long own_bytes = 0;
};

// Whether all, none or some of a row (itself, when offered, and what it
// holds) is selected.
enum class Marked { all, none, some };

class PickTree {
public:
    // The tree of entries below the DIRs (canonical paths; an entry goes
    // under the deepest DIR holding it). At first everything is selected,
    // the DIRs are open and every directory below them is folded.
    PickTree(const Paths &roots, std::vector<PickEntry> entries);

    // The nodes in tree order: a directory before what it holds, the
    // directories it holds before its files, each by name.
    const std::vector<PickNode> &nodes() const { return nodes_; }
    // The rows shown: the nodes whose directories above are all open.
    const std::vector<int> &rows() const { return rows_; }
    size_t cursor() const { return cursor_; }  // a row
    const PickNode &at_cursor() const { return nodes_[rows_[cursor_]]; }

    // Moves the cursor by `by` rows, stopping at the first and the last.
    void move(long by);
    void move_to(size_t row);

    // Opens the directory at the cursor (nothing for a file or an open one).
    void open();
    // Folds the directory at the cursor; on a file or a folded directory,
    // moves to the directory above instead.
    void fold();

    // Space: when all of the cursor's row is selected, deselects it and
    // everything inside it (and with them every offered directory above);
    // otherwise selects it and everything inside it.
    void toggle();

    // Moves the cursor to the next node (or, with forward false, the one
    // before) after the cursor's whose label holds `text`, going round at
    // the end, and opens the directories above it. False, with nothing
    // moved, when no node matches or the text is empty.
    bool find(const std::string &text, bool forward);

    Marked marked(int node) const;
    // What a row frees when it goes: itself and all it holds.
    long long bytes_of(int node) const { return nodes_[node].own_bytes + nodes_[node].held.bytes; }

    // Everything offered, and what of it is selected.
    const PickCounts &offered() const { return offered_; }
    const PickCounts &selected() const { return selected_; }

    // The selected entries, each list in byte order, as the clean removes
    // them.
    Findings selection() const;

private:
    void recount();
    // Rebuilds the rows and puts the cursor on keep, or on the folded
    // directory that hides it.
    void show_rows(int keep);
    void set_all(int node, bool selected);

    std::vector<PickEntry> entries_;
    std::vector<PickNode> nodes_;
    std::vector<int> rows_;
    size_t cursor_ = 0;
    PickCounts offered_, selected_;
};

}  // namespace cli

#endif
