/*
 * edclean_module.h - the module layer of libedclean.
 *
 * These are the building blocks behind the host interface in edclean.h:
 * owned string lists, path helpers and guards, the empty-tree scanner, the
 * scanned-root registry, guarded deletion and the per-thread error slot.
 * They are here for the library's own tests and for hosts that assemble a
 * scan or a deletion of their own; hosts normally need only edclean.h.
 *
 * Stability: these functions are part of the library's ABI (symbol version
 * EDCLEAN_1.0) and keep their signatures and behaviour within a major
 * version; what a function guarantees is only what its comment says. New
 * features come through the options and documents of edclean.h, not here.
 *
 * Trust: these functions trust their caller more than edclean.h does.
 * ed_register_roots adds whatever paths it is given to the roots that
 * deletions are confined to, without any check a scan makes on its roots
 * (no system-root, link, pseudo-file-system or canonical-form check), so
 * registering a path widens what every later deletion of the process may
 * remove. Register only canonical paths the user chose; the deletions still
 * make every check of their own on each entry.
 *
 * Conventions
 *   Results    Operations return 0 for success and -1 for failure; predicates
 *              return 1 or 0; deletions return a count or -1; functions that
 *              return strings return NULL for failure.
 *   Memory     Strings returned here are heap copies (malloc) that the caller
 *              releases with free(). An ed_strlist owns copies of what it
 *              holds; ed_strlist_free releases them.
 *   Errors     Only the deletion functions and ed_set_error write the calling
 *              thread's error slot; everything else reports by return value.
 *   Threads    The registry of scanned roots is process-wide and unguarded:
 *              registering must not overlap anything on another thread;
 *              tests and deletions only read it and may overlap each other.
 *   Paths      NUL-terminated byte strings, '/' the only separator; a path
 *              that does not fit 4096 bytes (NUL included) is a failure,
 *              never truncated.
 */
#ifndef EDCLEAN_MODULE_H
#define EDCLEAN_MODULE_H

#include "edclean.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define EDCLEAN_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define EDCLEAN_PRINTF(f, a)
#endif

/* ---- String list and path helpers ------------------------------------- */

/* A growable array of owned NUL-terminated strings. An initialised, empty
 * list has items NULL and both numbers 0. Holds at most 2^30 strings. */
typedef struct ed_strlist {
    char **items; /* each element a heap copy owned by the list */
    int count;    /* elements 0 .. count-1 are valid */
    int capacity; /* slots allocated in items */
} ed_strlist;

/* Makes *list empty without freeing anything. list must not be NULL. */
EDCLEAN_API void ed_strlist_init(ed_strlist *list);

/* Frees every string and the array, leaving the list as after init. NULL does
 * nothing; calling it twice is safe. */
EDCLEAN_API void ed_strlist_free(ed_strlist *list);

/* Appends a private copy of s. Returns 0, or -1 if list or s is NULL or
 * memory runs out; on failure the list stays valid and keeps its count. */
EDCLEAN_API int ed_strlist_push(ed_strlist *list, const char *s);

/* 1 if some held string equals s byte for byte, else 0 (also for NULL
 * arguments). A linear search. */
EDCLEAN_API int ed_strlist_contains(const ed_strlist *list, const char *s);

/* A malloc'd copy of s, or NULL if s is NULL or memory runs out. */
EDCLEAN_API char *ed_strdup(const char *s);

/* A malloc'd copy of the canonical absolute form of path (links, "." and
 * ".." resolved), or NULL if path is NULL, cannot be resolved or memory runs
 * out. */
EDCLEAN_API char *ed_realpath_dup(const char *path);

/* Writes dir and name joined by one '/' (none added when dir already ends in
 * '/') into out, which holds size bytes. Returns 0, or -1 for a NULL argument,
 * size <= 0, or a result that does not fit (nothing truncated is reported as
 * success). */
EDCLEAN_API int ed_join_path(char *out, int size, const char *dir, const char *name);

/* 1 if name starts with '.' and is not "." or ".."; 0 otherwise (NULL and ""
 * included). */
EDCLEAN_API int ed_is_hidden_name(const char *name);

/* ---- Path guards (pure tests; they never write the error slot) -------- */

/* 1 if path is NULL or has a ".." component ('/' the only separator). */
EDCLEAN_API int ed_path_has_dotdot(const char *path);

/* 1 if path equals the home directory named by HOME (canonicalised, or as
 * written when it cannot be), byte for byte. 0 when HOME is unset or empty. */
EDCLEAN_API int ed_is_user_home(const char *path);

/* 1 if path is NULL, empty, or protected: "/", "/usr", "/usr/", the fixed
 * Windows spellings, or anything that canonicalises to "/", "/usr" or the
 * home directory. HOME is read at every call. */
EDCLEAN_API int ed_is_system_root(const char *path);

/* 1 if path equals root or lies below it by string comparison (a root may end
 * in '/'); 0 for NULL arguments or an empty root. */
EDCLEAN_API int ed_path_under_root(const char *path, const char *root);

/* ---- Empty-tree scanner ------------------------------------------------ */

/* Scan flags: 0 is off, any other value is on. */
typedef struct ed_scan_opts {
    int include_hidden;    /* off: a hidden entry is never reported and makes
                              its directory non-empty */
    int include_zero_byte; /* on: zero-byte regular files are reported */
} ed_scan_opts;

/* Walks the tree at root (opened as named; links inside are never followed).
 * Appends, in post-order, every directory that is empty or holds only empty
 * directories to empty_dirs (root itself last, as given) and zero-byte
 * regular files to zero_files, skipping paths either list already holds.
 * Adds the number of directories visited to *counter when counter is given.
 * Mount points and pseudo file systems are judged as edclean_scan judges
 * them, from the mount tables read once per call. Returns -1 if root, opts
 * or a list is NULL or the mount tables cannot be read (then nothing is
 * appended), otherwise 0, also when the root cannot be opened. Paths that
 * cannot be stored are left out. */
EDCLEAN_API int ed_scan_tree(const char *root, const ed_scan_opts *opts, ed_strlist *empty_dirs, ed_strlist *zero_files,
                             int *counter);

/* 1 if dir (opened as named) is empty by the scanner's rule for the given
 * include_hidden, else 0 (also for NULL or a path that is not a directory).
 * Reads only; stops at the first entry that disqualifies. */
EDCLEAN_API int ed_dir_still_empty(const char *dir, int include_hidden);

/* ---- Scanned-root registry -------------------------------------------- */

/* Adds each non-NULL path of paths[0 .. count-1] not yet registered, as
 * given (compared byte for byte, never canonicalised or checked: see Trust
 * above). Nothing happens for count <= 0. A root whose copy cannot be made
 * is left out silently; later ones are still added. */
EDCLEAN_API void ed_register_roots(char *const *paths, int count);

/* Forgets every registered root. */
EDCLEAN_API void ed_clear_roots(void);

/* 1 if path, fully resolved (or its resolved parent when it does not exist),
 * is a registered root or lies below one: the root's bytes followed by the
 * end or '/'. Unlike ed_path_under_root, a root written with a trailing '/'
 * thus covers no path below it and "/" covers only itself; an empty root
 * covers nothing. 0 for NULL, "", a ".." component or anything else. */
EDCLEAN_API int ed_is_under_scanned_root(const char *path);

/* ---- Guarded deletion -------------------------------------------------- */

/* Removes the listed directories deepest first (paths reordered in place),
 * each only after every check passes at that moment, including that it is
 * still empty under include_hidden. Returns the number removed, or -1 with
 * "invalid dirs list" for a NULL array or count < 0. Each refused path
 * overwrites the error slot; NULL and empty elements are skipped. */
EDCLEAN_API int ed_delete_dirs_list(char **paths, int count, int include_hidden);

/* Removes the listed zero-byte regular files in the given order, each only
 * after every check passes at that moment. Returns the number removed, or -1
 * with "invalid files list" for a NULL array or count < 0. */
EDCLEAN_API int ed_delete_files_list(char *const *paths, int count);

/* ---- Error slot -------------------------------------------------------- */

/* Empties the calling thread's error slot. */
EDCLEAN_API void ed_clear_error(void);

/* Replaces the calling thread's message with the formatted text, cut to 511
 * bytes. */
EDCLEAN_API void ed_set_error(const char *fmt, ...) EDCLEAN_PRINTF(1, 2);

#ifdef __cplusplus
}
#endif

#endif /* EDCLEAN_MODULE_H */
