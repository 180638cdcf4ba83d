/*
 * edclean.h - the host interface of libedclean.
 *
 * libedclean finds clutter in directory trees that a user chose (directories
 * that are empty or hold only empty directories, and zero-byte regular files)
 * and removes a selection of them, checking every entry again at the moment
 * it is removed.
 *
 * Conventions
 *   Memory     A string returned by edclean_scan belongs to the caller, who
 *              releases it with edclean_free_string. edclean_last_error returns
 *              library-owned text: never free it.
 *   Errors     A call that fails returns NULL or -1 and leaves one short
 *              message in the calling thread's error slot; read it with
 *              edclean_last_error. Every edclean_ call except
 *              edclean_last_error and edclean_free_string clears the slot on
 *              entry, so the slot always describes the latest call.
 *   Threads    The error slot is per thread. Everything else (the set of
 *              scanned roots, the hidden-entry setting of the last scan) is
 *              shared by the whole process and unguarded: never run two
 *              scans, or a scan and a deletion, at the same time on several
 *              threads. The library starts no threads and takes no locks.
 *   NULL       Every pointer argument may be NULL; a NULL request text is
 *              refused with a message, edclean_free_string(NULL) does nothing.
 *   JSON       Request texts are read up to their first NUL as strict JSON
 *              (RFC 8259, UTF-8). Paths travel as JSON strings.
 */
#ifndef EDCLEAN_H
#define EDCLEAN_H

#if defined(EDCLEAN_BUILDING_LIBRARY)
#define EDCLEAN_API __attribute__((visibility("default")))
#else
#define EDCLEAN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Scans directory trees.
 *
 * dirs_json     a JSON array of root directory paths, e.g. ["/home/u/Photos"].
 * options_json  a JSON object, or NULL or "" for the defaults:
 *               {"include_hidden": false, "include_zero_byte": true}.
 *
 * Every root is checked first; if any is unsafe (empty, with a ".."
 * component, "/", "/usr", the home directory, a symbolic link, not a
 * directory, missing) the whole request is refused and NULL is returned.
 * Accepted roots are remembered for the life of the process: later deletions
 * are confined to them.
 *
 * Returns one line of compact JSON,
 *   {"empty_dirs":[...],"zero_files":[...],"scanned_dirs":N}
 * where "empty_dirs" lists inner directories before outer ones, every path
 * starts with the root's canonical path, and "scanned_dirs" counts the
 * directories visited. The caller frees it with edclean_free_string.
 * Returns NULL on failure, with the reason in edclean_last_error().
 */
EDCLEAN_API char *edclean_scan(const char *dirs_json, const char *options_json);

/*
 * Removes directories that are still empty, deepest first.
 *
 * dirs_json  a JSON array of directory paths, usually (a selection of) a
 *            scan's "empty_dirs".
 *
 * Each path is removed only if it has no ".." component, lies under a root
 * accepted by an earlier scan, is a directory and not a symbolic link, is not
 * protected, and is still empty under the hidden-entry setting of the most
 * recent accepted scan. Returns the number removed; when that is lower than
 * the number of non-empty paths sent, edclean_last_error() tells why the last
 * refused path was refused. Returns -1 (nothing removed) for a NULL text, a
 * text that is not a JSON array of strings, or an empty array.
 *
 * Messages, with -1 (the request as a whole):
 *   "NULL dirs_json"                  dirs_json is NULL
 *   "invalid json array"              the text is not JSON
 *   "expected JSON array"             the JSON is not an array
 *   "array elements must be strings"  an element is not a string
 *   "out of memory"                   the request could not be read
 *   "invalid dirs list"               the array is empty
 * Messages with a count (the last path refused, in the order removed):
 *   "refused: path contains .."       a ".." component
 *   "refused: outside scanned roots"  not under a scanned root
 *   "path not found"                  missing, not reachable, or a path of
 *                                     4096 bytes or more
 *   "refused: symlink"                a symbolic link
 *   "refused: not a directory"        something else than a directory
 *   "refused: system root"            "/", "/usr" or the home directory,
 *                                     by path or by device and inode (so
 *                                     also when reached through a bind
 *                                     mount or another name)
 *   "refused: directory no longer empty (TOCTOU)"
 *                                     not empty by the rule, or unreadable
 *   "rmdir failed"                    empty by the rule, yet the system
 *                                     would not remove it (it holds empty
 *                                     or hidden directories that were not
 *                                     listed, it is a mount point, no
 *                                     permission)
 *   "out of memory"                   no memory to check anything: nothing
 *                                     was removed
 *
 * Guarantee: the directory is opened without following any link, its
 * emptiness is read on that opened directory just before it is removed, and
 * the removal is made relative to its parent, itself reached without
 * following links; a directory swapped for a link on the way is never
 * followed out of the roots. What remains: a directory that gains entries
 * after that read is kept by the system's own rule that only an empty
 * directory is removed. Pseudo file systems whose removal ignores that rule
 * (cgroup directories holding their interface files) are caught by the read,
 * except for entries that appear in the instant between it and the removal.
 * The removal is made by name: a directory renamed into its place in that
 * instant is removed only if the system finds it empty.
 */
EDCLEAN_API int edclean_delete_dirs(const char *dirs_json);

/*
 * Removes regular files that still have zero bytes.
 *
 * files_json  a JSON array of file paths, usually a scan's "zero_files".
 *
 * Same rules and results as edclean_delete_dirs, for regular files of size 0
 * that no process holds open for writing.
 *
 * Messages, with -1: as edclean_delete_dirs, with "NULL files_json" and
 * "invalid files list" in place of "NULL dirs_json" and "invalid dirs list".
 * Messages with a count (the last path refused, in the order given):
 *   "refused: path contains .."       a ".." component
 *   "refused: outside scanned roots"  not under a scanned root
 *   "path not found"                  missing, not reachable, or a path of
 *                                     4096 bytes or more
 *   "refused: symlink"                a symbolic link
 *   "refused: not a regular file"     a directory, FIFO, device or socket
 *   "refused: file size != 0"         it has content
 *   "refused: file in use"            a process has it open for writing (or
 *                                     holds a lease on it), or it was
 *                                     replaced while it was checked
 *   "unlink failed"                   the system would not remove it
 *   "out of memory"                   no memory to check anything: nothing
 *                                     was removed
 *
 * Guarantee: a file is removed only if the inode its name holds at that
 * moment is the zero-byte regular file that was checked. It is opened for
 * reading without following a link and without blocking (which changes none
 * of its times), checked on that descriptor, and given a read lease, which
 * the kernel refuses while anyone has the file open for writing and which,
 * while held, makes every new open for writing wait. Its name is then moved
 * atomically, never over another entry, to a unique name in the same
 * directory, ".edclean-" and 16 hexadecimal digits; that name is confirmed
 * to hold the checked inode, still empty, with no writer waiting, and only
 * then is it unlinked. Otherwise it is moved back and refused. A writer that
 * appends to it, an atomic save that replaces it, or a link or another kind
 * of entry exchanged in its place is therefore never removed. A writer
 * trying to open the file in those microseconds waits for them (one opening
 * with O_NONBLOCK gets EAGAIN once). What remains:
 *   - Against a process that can write to the directory, watches it and
 *     renames something onto the aside name in the instant between the
 *     confirmation and the unlink: that removes an entry of its choosing in
 *     a directory it can already change, so it gains nothing it could not do
 *     itself.
 *   - Against a writer whose open of the name is under way in the instant
 *     of the last check and the unlink: its open returns on the removed
 *     file, as it would had it started just after any removal, and what it
 *     writes is lost. A writer whose open had returned is always caught.
 *   - Where no lease can be had for another reason than a writer (the caller
 *     is not the file's owner and lacks CAP_LEASE, or the file system has no
 *     leases, as on NFS), or the caller may not read the file at all, the
 *     other checks still apply, but a process that already had the file
 *     open for writing is not detected and may write into it after its
 *     removal.
 *   - Where the file system cannot rename without replacing (some network
 *     and FUSE file systems), the name itself is unlinked after the last
 *     check, and a replacement in the instant between is not caught.
 *   - If the move back fails because the name was taken again meanwhile,
 *     or the process dies between the move and the unlink, the entry stays
 *     under its aside name, whole.
 * A file refused after it was moved aside is back under its name with its
 * content and its access and modification times; the move itself updates
 * its status-change time.
 */
EDCLEAN_API int edclean_delete_files(const char *files_json);

/*
 * Returns the message of the calling thread's most recent failure, or "" when
 * there is none. Never NULL; never free it. The text stays valid until this
 * thread's next edclean_ call.
 */
EDCLEAN_API const char *edclean_last_error(void);

/* Releases a string returned by edclean_scan. NULL does nothing. */
EDCLEAN_API void edclean_free_string(char *s);

#ifdef __cplusplus
}
#endif

#endif /* EDCLEAN_H */
