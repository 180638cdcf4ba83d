/*
 * edclean_protect.h - the host interface of libedclean-protect.
 *
 * libedclean finds what is clutter by its rule alone: every empty directory
 * and every zero-byte file. Much of that is not clutter to the software that
 * made it: a file git tracks, the cur/ of a Maildir, the empty directories
 * of a virtual environment, a chroot's proc/. libedclean-protect is the one
 * policy of what is left alone, applied above the core: its scan calls
 * edclean_scan and returns the document without what the policy keeps,
 * naming each kept entry with a code and a reason, and its removal asks the
 * policy again for every entry before edclean_remove sees the rest. The
 * edclean program and the Python package use it in every command, so every
 * route gives the same answer; a host that wants the core's plain answer
 * calls libedclean itself.
 *
 * What the policy keeps
 *   By name (never walked into, like an "exclude" pattern): version-control
 *   metadata (.git, .hg, .svn, ...), names that mean something by existing
 *   (__init__.py, py.typed, .gitkeep, .keep, CACHEDIR.TAG, .nomedia, ...),
 *   trees package managers own (node_modules, site-packages, ...), security
 *   tools' directories (.ssh, .gnupg) and the files a stopped clean set
 *   aside (".edclean-*", kept even with "default_names" off).
 *   By place: each DIR scanned (never listed itself), the anchors, edclean's
 *   journal directory and every directory above them; a user's home
 *   directory and what lies directly in one; the folders each home's
 *   ~/.config/user-dirs.dirs names; mount points /etc/fstab names;
 *   network and FUSE file systems inside a DIR (not walked into).
 *   By what lies around an entry: a git repository (bare, HEAD a file or
 *   a link, or a .git directory), a Python virtual environment (pyvenv.cfg,
 *   a file or a link), a conda environment (conda-meta/), a Maildir (cur/
 *   with new/ or tmp/, either of them a link too) or Maildir++
 *   folder (maildirfolder), a Trash (files/ and info/), the trees of
 *   pyenv, rustup, cargo, Go, Maven, Gradle, nvm, SDKMAN and Flatpak, each
 *   kept whole; a system's root file system or a copy of a server's /etc
 *   and /var (a directory holding etc/ with usr/, etc/passwd, etc/fstab or
 *   etc/os-release, a file or a link), whole but for what lies inside its
 *   var/tmp and below its homes; in a git work tree
 *   (.git a directory, a file or a link), the files and submodules the
 *   index of any enclosing work tree tracks, and everything when one cannot
 *   be read or its .git file names a git directory that does not name the
 *   tree back (gitdir for a linked work tree, core.worktree for a
 *   submodule); and every listed directory that holds or lies above an
 *   entry kept.
 *   By what services and projects make of it: an entry a service account
 *   owns (uid 1 to SYS_UID_MAX of /etc/login.defs, else LAST_SYSTEM_UID of
 *   /etc/adduser.conf, else 999, or 61184-65519; never 65534) other than
 *   the run's user (the real uid, or SUDO_UID under root), with the topmost
 *   directory of that owner strictly inside a DIR kept whole; what running
 *   processes use (a working directory and the directories above it, a
 *   root directory or a service's working directory whole, an open file);
 *   a data store's or container engine's directory, known by a set of
 *   markers at its top (PostgreSQL, MariaDB/MySQL, Redis, Docker, podman
 *   and buildah, etcd, MongoDB, Elasticsearch, Prometheus, Kafka,
 *   ZooKeeper, Nextcloud, restic, borg), whole; a source tree (a directory
 *   strictly inside a DIR, outside git work trees and homes, holding a
 *   project's manifest), whole but its build output; and zero-byte files
 *   whose names make them content: placeholders and data stores' files
 *   anywhere, sources and a project's files where code lives.
 *   A DIR that is a system directory or lies in a system area (/usr, /etc,
 *   /var but /var/tmp, /opt, /boot, and the same in such a tree) is
 *   refused.
 *
 * What it reads
 *   The work trees' git indexes (through libgit2, started only when a work
 *   tree is met, which checks each index whole; repositories of other
 *   owners are read too: nothing is written), the account database
 *   (getpwuid, getpwnam, and the accounts getpwent lists), the mount table of
 *   the caller's namespace (/proc/self/mountinfo, for network and FUSE file
 *   systems), /etc/fstab, each home's ~/.config/user-dirs.dirs, the
 *   environment (HOME, SUDO_USER, XDG_STATE_HOME) and the entries around
 *   each listed one (lstat, without following links).
 *   The mount points of /etc/fstab, the homes and the account database's
 *   answers are read once per handle; layouts and indexes once per call.
 *   /proc (each process's cwd, root and fd links; as a user only the
 *   processes one may inspect) once per scan, on a thread of the library's
 *   own while the core walks, and once per removal call; the calling process
 *   and those above it are left out. /etc/login.defs, /etc/adduser.conf and
 *   SUDO_UID once per handle.
 *
 * Conventions
 *   Memory     A string returned by edclean_protect_scan or
 *              edclean_protect_remove comes from malloc and belongs to the
 *              caller, who releases it with edclean_protect_free_string (or
 *              free). edclean_protect_last_error returns library-owned text.
 *   Errors     A call that fails returns NULL and leaves one short message in
 *              the calling thread's slot, read with
 *              edclean_protect_last_error; every call but that one and the
 *              two releases clears it first. The core's messages pass
 *              through unchanged.
 *   Threads    A scan must not overlap any other call, as in libedclean.
 *              Removals may overlap each other, on one handle too: the
 *              policy's look-ups take the handle's lock, the removals do not.
 *   NULL       Every pointer argument may be NULL: a NULL handle is refused
 *              with "NULL handle", close and the releases do nothing.
 *   JSON       As in libedclean: strict JSON, UTF-8, paths as strings.
 *   Memory out A call that runs out of memory refuses as a whole with "out
 *              of memory": nothing kept is ever passed on for want of the
 *              memory to judge it.
 */
#ifndef EDCLEAN_PROTECT_H
#define EDCLEAN_PROTECT_H

#if defined(EDCLEAN_BUILDING_PROTECT)
#define EDCLEAN_PROTECT_API __attribute__((visibility("default")))
#else
#define EDCLEAN_PROTECT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What the policy has read for one run: open, scan, remove, close. */
typedef struct edclean_protect edclean_protect;

/*
 * Opens a run of the policy.
 *
 * options_json  a JSON object, or NULL or "" for the defaults; other keys
 *               are ignored:
 *   "default_names"  flag, default true: keep the built-in names (false
 *                    keeps only ".edclean-*" by name; the other rules hold).
 *   "enter_remote"   flag, default false: walk into network and FUSE file
 *                    systems mounted inside a DIR.
 *   "anchors"        array of paths, default none: more places that stay
 *                    with every directory above them, code "named_dir" (the
 *                    DIRs a host named but scans through their
 *                    subdirectories, a DIR inside another, the roots of
 *                    earlier scans).
 *   "journal_dir"    string: edclean's journal directory; default
 *                    $XDG_STATE_HOME/edclean, else $HOME/.local/state/edclean.
 *   "in_source_trees"  flag, default false: offer what source trees hold but
 *                    what git tracks and the content names.
 *   "include_service_data"  flag, default false: offer what service accounts
 *                    own, running processes use and data stores write
 *                    (codes "service_account", "in_use", "data_store"),
 *                    which "default_names" false does not.
 * Flags take true or false.
 *
 * Returns the handle, to be closed with edclean_protect_close, or NULL with
 *   "invalid options_json"         the options are not strict JSON
 *   "options_json must be object"  the options are JSON, not an object
 *   "anchors must be an array of strings"
 *   "journal_dir must be a string"
 *   "out of memory"
 */
EDCLEAN_PROTECT_API edclean_protect *edclean_protect_open(const char *options_json);

/*
 * Scans the roots with edclean_scan and returns its document narrowed by the
 * policy.
 *
 * dirs_json, options_json  as edclean_scan takes them, and one more option:
 *   "protected_counts"  flag, default false: "protected" holds counts per
 *                       code instead of one object per entry, for trees
 *                       where the list would be huge.
 *
 * The core is asked with the policy's name rules and network mount points
 * before the host's "exclude" patterns, and with "report_skipped". The
 * document is the core's, with:
 *   "empty_dirs", "zero_files"  without the roots themselves and without
 *                   what the policy keeps, in the core's order;
 *   "excluded"      (with "report_skipped" only, like the two members
 *                   beside it) the counts of the host's own patterns;
 *   "protected"     always: one object per listed entry left alone, in
 *                   byte order of the paths,
 *                     {"path":P,"code":C,"reason":R}
 *                   C a stable snake_case name (below), R the words people
 *                   read; with "protected_counts" an object {C:N,...} of the
 *                   entries per code instead. Empty when nothing was kept.
 *   "protected_names"  always: one object per name rule, or network file
 *                   system, that left something out of the walk, in rule
 *                   order: {"pattern":G,"code":C,"reason":R,"count":N}.
 * Codes: "named_dir", "edclean_journals", "home_dir", "in_home",
 * "fstab_mount_point", "xdg_user_dir", "git_data", "git_repository",
 * "python_venv", "conda_env", "maildir", "trash", "managed_tree", "system_tree",
 * "git_index_unreadable", "git_tracked", "git_submodule" (a directory a work
 * tree's index lists), "service_account", "in_use", "data_store",
 * "source_tree", "content_name", "holds_protected" (a directory that holds or
 * lies above an entry kept), "unknown_place" (a removal's path whose
 * directory cannot be resolved), and for "protected_names" "name_rule",
 * "set_aside" and "remote_file_system".
 *
 * Returns the document (release it with edclean_protect_free_string), or NULL
 * with the core's message, or with
 *   "NULL handle"
 *   "refused: protected (%s)"  a root is a system directory or lies in a
 *                              system area, %s saying which and why; asked
 *                              before the core is called
 *   "out of memory"            nothing is returned rather than a document
 *                              that was not judged whole
 *   "failed to build result JSON"
 */
EDCLEAN_PROTECT_API char *edclean_protect_scan(edclean_protect *p, const char *dirs_json, const char *options_json);

/*
 * Removes a batch through edclean_remove, after asking the policy again for
 * every entry: the layouts, homes and indexes are read afresh, so a file
 * tracked since the scan is kept.
 *
 * request_json  as edclean_remove takes it: {"files":[...],"dirs":[...]}.
 *
 * Returns edclean_remove's document with one more result, first and in
 * request order (files, then directories), for each entry the policy keeps:
 *   {"path":P,"removed":false,"code":C,"message":"refused: protected (R)"}
 * C and R as in edclean_protect_scan ("holds_protected" for a directory
 * above an anchor). A request the core would refuse as a whole is passed to
 * it unchanged, and refused with its message. NULL, nothing removed, with
 *   "NULL handle"
 *   "out of memory"   before anything was removed
 * or the core's messages. Should the memory for the last step (adding the
 * refusals to the core's document) run out, the core's document is returned
 * as it is, since its removals happened, and the slot says
 * "out of memory: refusals left out".
 */
EDCLEAN_PROTECT_API char *edclean_protect_remove(edclean_protect *p, const char *request_json);

/* Closes the run. NULL does nothing. */
EDCLEAN_PROTECT_API void edclean_protect_close(edclean_protect *p);

/* The calling thread's latest message, "" when there is none; never NULL,
 * never to be freed; valid until this thread's next call. */
EDCLEAN_PROTECT_API const char *edclean_protect_last_error(void);

/* Releases a string the library returned. NULL does nothing. */
EDCLEAN_PROTECT_API void edclean_protect_free_string(char *s);

#ifdef __cplusplus
}
#endif

#endif /* EDCLEAN_PROTECT_H */
