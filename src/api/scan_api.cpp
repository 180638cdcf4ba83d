// edclean_scan: checks the roots, registers them, walks them and writes the
// result document.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yyjson.h>

#include <cstdlib>
#include <cstring>

#include "api/request.h"
#include "common/alloc.h"
#include "common/error_slot.h"
#include "common/fd.h"
#include "common/json_doc.h"
#include "common/mount_points.h"
#include "common/podvec.h"
#include "common/pseudo_fs.h"
#include "common/sha256.h"
#include "ed_clean/registry.h"
#include "ed_scan/scan.h"
#include "ed_scan/strlist.h"
#include "edclean_module.h"

namespace {

using ed::Msg;

// The descriptors of the accepted roots, from their checks to their walks:
// each is closed here unless a walk takes it.
class HeldRoots {
public:
    HeldRoots() = default;
    ~HeldRoots() {
        for (int fd : fds_) {
            if (fd >= 0) ::close(fd);
        }
    }
    HeldRoots(const HeldRoots &) = delete;
    HeldRoots &operator=(const HeldRoots &) = delete;

    // Holds fd (not ok() for a root that cannot be read); false, with fd
    // closed, when memory runs out.
    bool push(ed::Fd fd) {
        if (!fds_.push(fd.get())) return false;
        fd.release();
        return true;
    }
    ed::Fd take(size_t i) {
        ed::Fd fd(fds_[i]);
        fds_[i] = -1;
        return fd;
    }

private:
    ed::PodVec<int> fds_;
};

// The lists of one request, freed however the request ends. The findings
// are packed (see ArenaStore): the document refers to their bytes instead of
// copying them, so a large result is held about twice, not four times.
struct ScanLists {
    ed::StrList given, canonical;
    // One per canonical root: the directory its checks were made on, open
    // for reading, or none when it cannot be read.
    HeldRoots root_fds;
    ed::ArenaStore empty_dirs, zero_files, unreadable;
    // A bounded scan's directories left for later, and those waiting on them.
    ed::ArenaStore deferred, undecided;
    // With "dangling_links": the links, and in the same places their targets.
    ed::ArenaStore dangling, dangling_targets;
    // With "junk": the junk files, and in the same places their notes.
    ed::ArenaStore junk, junk_notes;
    // Read once, before the roots are checked, and never kept after.
    ed::MountPoints mounts;
};

bool same_directory(const struct stat &a, const struct stat &b) {
    return S_ISDIR(a.st_mode) && S_ISDIR(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The root's name judged again after its checks could not agree on one
// directory: it was swapped or moved meanwhile. The message is that of the
// first check its name now fails, else the canonicalisation's.
Msg changed_root_message(const char *root) {
    struct stat st;
    if (lstat(root, &st) != 0) return Msg::RootNotFound;
    if (S_ISLNK(st.st_mode)) return Msg::RootSymlink;
    if (!S_ISDIR(st.st_mode)) return Msg::RootNotDirectory;
    return Msg::RootRealpathFailed;
}

// Opens the root without following a final link: for reading when it is a
// readable directory, else as a bare handle that can still be described.
// A handle on a directory is turned into a readable descriptor through the
// directory's own "." where it can be, so that the name changing between
// the two opens cannot leave a readable root unread. A root on a pseudo file
// system is only ever a bare handle: opening an automount trigger mounts it.
ed::Fd open_root(const char *root, const ed::MountPoints &mounts, bool *readable) {
    *readable = false;
    ed::Fd probe(open(root, ed::kEntryHandle));
    if (probe.ok() && ed::pseudo_fs_of(probe.get(), &mounts)) return probe;
    ed::Fd fd = ed::open_dir_nofollow(AT_FDCWD, root);
    *readable = fd.ok();
    if (fd.ok()) return fd;
    fd.reset(open(root, ed::kEntryHandle));
    if (!fd.ok()) return fd;
    ed::Fd dir(openat(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    *readable = dir.ok();
    return dir.ok() ? std::move(dir) : std::move(fd);
}

// Checks one root as the host gave it and appends its canonical form and
// its descriptor. Every check after the first open is made on the directory
// that open found, and the canonical path must name that same directory, so
// a root swapped for a link while it is checked can never get the link's
// target accepted. Returns Msg::None, or the refusal, its %s the root or,
// for a pseudo file system, *fs_type.
Msg accept_root(const char *root, ScanLists &lists, const char **fs_type) {
    if (root[0] == '\0') return Msg::EmptyPathInDirs;
    if (ed_path_has_dotdot(root)) return Msg::RootDotDot;
    if (ed_is_system_root(root)) return Msg::RootSystemRoot;
    bool readable = false;
    ed::Fd held = open_root(root, lists.mounts, &readable);
    struct stat st;
    if (!held.ok() || fstat(held.get(), &st) != 0) return Msg::RootNotFound;
    if (S_ISLNK(st.st_mode)) return Msg::RootSymlink;
    if (!S_ISDIR(st.st_mode)) return Msg::RootNotDirectory;
    *fs_type = ed::pseudo_fs_of(held.get(), &lists.mounts);
    if (*fs_type) return Msg::PseudoFileSystem;
    char *real = ed_realpath_dup(root);
    if (!real) return Msg::RootRealpathFailed;
    bool is_protected = ed_is_system_root(real);
    struct stat named;
    bool same = !is_protected && lstat(real, &named) == 0 && same_directory(st, named);
    bool stored = same && ed_strlist_push(lists.canonical.get(), real) == 0;
    ed::mem_free(real);
    if (is_protected) return Msg::RootSystemRoot;
    if (!same) return changed_root_message(root);
    if (!stored) return Msg::OutOfMemory;
    if (!lists.root_fds.push(readable ? std::move(held) : ed::Fd())) return Msg::OutOfMemory;
    return Msg::None;
}

// Reads the request and checks every root, in the host's order. Returns
// Msg::None, or the refusal with *named the root it names (NULL for none).
Msg read_request(const char *dirs_json, const char *options_json, ed::ScanOptions &opts, ScanLists &lists,
                 const char **named) {
    *named = nullptr;
    if (!dirs_json) return Msg::NullDirsJson;
    Msg m = ed::parse_scan_options(options_json, &opts);
    if (m != Msg::None) return m;
    // Set before the roots are read: a request that fails from here on still
    // decides how later directory deletions judge hidden entries.
    ed::set_last_include_hidden(opts.flags.include_hidden);
    m = ed::parse_string_array(dirs_json, lists.given.get());
    if (m != Msg::None) return m;
    if (lists.given->count == 0) return Msg::EmptyDirsList;
    if (opts.bounded() && lists.given->count != 1) return Msg::BoundedNeedsOneRoot;
    m = ed::as_older_calls_say(lists.mounts.load());
    if (m != Msg::None) return m;
    for (int i = 0; i < lists.given->count; i++) {
        *named = lists.given->items[i];
        const char *fs_type = nullptr;
        m = accept_root(*named, lists, &fs_type);
        if (fs_type) *named = fs_type;
        if (m != Msg::None) return m;
    }
    *named = nullptr;
    return Msg::None;
}

// Adds key: [paths...] to obj; a path or a member that cannot be allocated
// is left out. The strings refer to the store, which outlives the writing.
// Returns whether the member holds every path.
bool add_path_array(yyjson_mut_doc *doc, yyjson_mut_val *obj, const char *key, const ed::ArenaStore &paths) {
    yyjson_mut_val *arr = yyjson_mut_arr(doc);
    if (!arr) return false;
    bool whole = true;
    paths.for_each(
        [&](const char *p, size_t len) { whole = yyjson_mut_arr_append(arr, yyjson_mut_strn(doc, p, len)) && whole; });
    return yyjson_mut_obj_add(obj, yyjson_mut_str(doc, key), arr) && whole;
}

// What a scan found, as the document reports it.
struct Findings {
    int scanned_dirs = 0;
    bool report_skipped = false;
    int64_t skipped_entries = 0;
    // With report_skipped, one count per exclusion pattern; without memory
    // for them, none, and the member is left out.
    bool counts_excluded = false;
    ed::PodVec<int64_t> excluded;
    bool bounded = false;
    bool dangling_links = false;
    bool junk = false;

    bool make_exclusion_counts(size_t patterns) {
        if (!excluded.reserve(patterns)) return false;
        while (excluded.size() < patterns) excluded.push(0);
        return true;
    }
};

// Adds key: [{"path":P,...}...] to obj, one object per path of paths, whose
// other members add_members(object, note) adds from the note in the same
// place of notes. The strings refer to the stores, which outlive the
// writing. Returns whether the member holds every path: a listed directory
// whose junk files or links went missing from the document would look
// removable whole.
template <class AddMembers>
bool add_noted_array(yyjson_mut_doc *doc, yyjson_mut_val *obj, const char *key, const ed::ArenaStore &paths,
                     const ed::ArenaStore &notes, AddMembers add_members) {
    yyjson_mut_val *arr = yyjson_mut_arr(doc);
    if (!arr) return false;
    bool whole = true;
    size_t i = 0;
    paths.for_each([&](const char *p, size_t len) {
        const char *note = notes.at(i++);
        yyjson_mut_val *entry = yyjson_mut_obj(doc);
        whole = whole && entry &&
                yyjson_mut_obj_add(entry, yyjson_mut_str(doc, "path"), yyjson_mut_strn(doc, p, len)) &&
                add_members(entry, note) && yyjson_mut_arr_append(arr, entry);
    });
    return yyjson_mut_obj_add(obj, yyjson_mut_str(doc, key), arr) && whole;
}

// {"path":P,"size":N,"sha256":H} from a junk file's note ("H N", see
// NotedList), and {"path":P,"target":T} from a link's.
bool add_junk_members(yyjson_mut_doc *doc, yyjson_mut_val *file, const char *note) {
    return yyjson_mut_obj_add(file, yyjson_mut_str(doc, "size"),
                              yyjson_mut_uint(doc, std::strtoull(note + ed::kSha256HexLen, nullptr, 10))) &&
           yyjson_mut_obj_add(file, yyjson_mut_str(doc, "sha256"), yyjson_mut_strn(doc, note, ed::kSha256HexLen));
}
bool add_link_members(yyjson_mut_doc *doc, yyjson_mut_val *link, const char *target) {
    return yyjson_mut_obj_add(link, yyjson_mut_str(doc, "target"), yyjson_mut_str(doc, target));
}

// Adds key: [counts...] to obj; a member that cannot be allocated is left out.
void add_count_array(yyjson_mut_doc *doc, yyjson_mut_val *obj, const char *key, const ed::PodVec<int64_t> &counts) {
    yyjson_mut_val *arr = yyjson_mut_arr(doc);
    if (!arr) return;
    for (int64_t n : counts) yyjson_mut_arr_append(arr, yyjson_mut_sint(doc, n));
    yyjson_mut_obj_add(obj, yyjson_mut_str(doc, key), arr);
}

// The compact result document, or NULL when it cannot be built or written.
char *write_result(ScanLists &lists, const Findings &found) {
    ed::JsonMutDoc owner(yyjson_mut_doc_new(ed::json_alc()));
    yyjson_mut_doc *doc = owner.get();
    if (!doc) return nullptr;
    // One value per path plus a few: sized once instead of grown by doubling.
    yyjson_mut_doc_set_val_pool_size(doc, lists.empty_dirs.size() + lists.zero_files.size() + lists.unreadable.size() +
                                              found.excluded.size() + lists.deferred.size() + lists.undecided.size() +
                                              5 * lists.dangling.size() + 7 * lists.junk.size() + 22);
    yyjson_mut_val *obj = yyjson_mut_obj(doc);
    if (!obj) return nullptr;
    yyjson_mut_doc_set_root(doc, obj);
    add_path_array(doc, obj, "empty_dirs", lists.empty_dirs);
    add_path_array(doc, obj, "zero_files", lists.zero_files);
    auto junk = [doc](yyjson_mut_val *file, const char *note) { return add_junk_members(doc, file, note); };
    auto link = [doc](yyjson_mut_val *l, const char *target) { return add_link_members(doc, l, target); };
    if (found.junk && !add_noted_array(doc, obj, "junk_files", lists.junk, lists.junk_notes, junk)) return nullptr;
    if (found.dangling_links &&
        !add_noted_array(doc, obj, "dangling_links", lists.dangling, lists.dangling_targets, link)) {
        return nullptr;
    }
    yyjson_mut_obj_add(obj, yyjson_mut_str(doc, "scanned_dirs"), yyjson_mut_sint(doc, found.scanned_dirs));
    if (found.report_skipped) {
        add_path_array(doc, obj, "unreadable_dirs", lists.unreadable);
        yyjson_mut_obj_add(obj, yyjson_mut_str(doc, "skipped_entries"), yyjson_mut_sint(doc, found.skipped_entries));
        if (found.counts_excluded) add_count_array(doc, obj, "excluded", found.excluded);
    }
    // A host completes the picture from these two: a document that lacked
    // a path of either could make a directory look empty that is not.
    if (found.bounded && !(add_path_array(doc, obj, "deferred", lists.deferred) &&
                           add_path_array(doc, obj, "undecided", lists.undecided))) {
        return nullptr;
    }
    return yyjson_mut_write_opts(doc, YYJSON_WRITE_NOFLAG, ed::json_alc(), nullptr, nullptr);
}

}  // namespace

extern "C" {

char *edclean_scan(const char *dirs_json, const char *options_json) {
    ed_clear_error();
    ScanLists lists;
    ed::ScanOptions opts;
    const char *named = nullptr;
    Msg m = read_request(dirs_json, options_json, opts, lists, &named);
    if (m != Msg::None) {
        ed::set_error(m, named);
        return nullptr;
    }
    ed_register_roots(lists.canonical->items, lists.canonical->count);

    Findings found;
    found.report_skipped = opts.report_skipped;
    found.counts_excluded = opts.report_skipped && found.make_exclusion_counts(opts.exclude.count());
    found.bounded = opts.bounded();
    found.dangling_links = opts.dangling_links;
    found.junk = opts.junk;
    {
        ed::ScanSession session(lists.empty_dirs, lists.zero_files, &lists.unreadable);
        session.use_mounts(&lists.mounts);
        if (found.bounded) session.bound(opts.budget, lists.deferred, lists.undecided);
        if (found.counts_excluded) session.count_exclusions(found.excluded.begin());
        if (found.dangling_links) session.list_dangling(lists.dangling, lists.dangling_targets);
        if (found.junk) session.list_junk(lists.junk, lists.junk_notes);
        for (int i = 0; i < lists.canonical->count; i++) {
            session.scan_open(lists.root_fds.take(static_cast<size_t>(i)), lists.canonical->items[i], opts,
                              &found.scanned_dirs);
        }
        found.skipped_entries = session.skipped();
    }
    lists.empty_dirs.release_lookup();
    lists.zero_files.release_lookup();
    lists.unreadable.release_lookup();
    lists.deferred.release_lookup();
    lists.undecided.release_lookup();
    lists.dangling.release_lookup();  // the targets and notes are looked up by place while writing
    lists.junk.release_lookup();
    char *text = write_result(lists, found);
    if (!text) ed::set_error(Msg::ResultJsonFailed);
    return text;
}

void edclean_free_string(char *s) { ed::mem_free(s); }

}  // extern "C"
