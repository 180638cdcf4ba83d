/*
 * edclean.h - the host interface of libedclean.
 *
 * libedclean finds clutter in directory trees that a user chose (directories
 * that are empty or hold only empty directories, and zero-byte regular files)
 * and removes a selection of them, checking every entry again at the moment
 * it is removed.
 *
 * Conventions
 *   Memory     A string returned by edclean_scan or edclean_remove belongs
 *              to the caller, who releases it with edclean_free_string. edclean_last_error returns
 *              library-owned text: never free it.
 *   Errors     A call that fails returns NULL or -1 and leaves one short
 *              message in the calling thread's error slot; read it with
 *              edclean_last_error. Every edclean_ call except
 *              edclean_last_error and edclean_free_string clears the slot on
 *              entry, so the slot always describes the latest call. A
 *              message is at most 511 bytes: one that names a long root is
 *              cut there, byte-wise (possibly inside a UTF-8 sequence).
 *   Threads    Never overlap a scan with anything; deletions may overlap
 *              each other. A scan writes what the whole process shares (the
 *              set of scanned roots, the hidden-entry setting of the last
 *              scan), unguarded, so no other call may run on another thread
 *              meanwhile. A deletion (edclean_delete_dirs,
 *              edclean_delete_files, edclean_remove) only reads that shared
 *              state and keeps everything else it needs in state of its own
 *              call, so any number of deletions may run at once on several
 *              threads, on overlapping lists too: each entry is removed
 *              once, by the first call that finds it clutter, and refused by
 *              the others. The error slot is per thread. The library starts
 *              no threads and takes no locks.
 *   NULL       Every pointer argument may be NULL; a NULL request text is
 *              refused with a message, edclean_free_string(NULL) does nothing.
 *   JSON       Request texts are read up to their first NUL as strict JSON
 *              (RFC 8259, UTF-8). Paths travel as JSON strings.
 *   Version    EDCLEAN_VERSION_MAJOR, _MINOR and _PATCH below give the
 *              version of the library this header came with; the soname
 *              carries the major version (libedclean.so.1).
 *
 * edclean_module.h declares the building blocks these functions are made
 * of (string lists, path guards, the tree scanner, the root registry, the
 * list deletions, the error slot), for tests and for hosts that assemble a
 * scan of their own. They keep their signatures within a major version but
 * trust their caller more: ed_register_roots, for one, widens what later
 * deletions may remove without any of the checks edclean_scan makes on its
 * roots. Most hosts need only this header.
 */
#ifndef EDCLEAN_H
#define EDCLEAN_H

/* The version of the library this header belongs to (the build refuses a
 * header whose version is not the project's). */
#define EDCLEAN_VERSION_MAJOR 1
#define EDCLEAN_VERSION_MINOR 1
#define EDCLEAN_VERSION_PATCH 0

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
 * options_json  a JSON object, or NULL or "" for the defaults. Only the
 *               first occurrence of a key counts; other keys are ignored.
 *
 *   "include_hidden"     flag, default false: look at entries whose names
 *                        begin with '.'; off, such an entry is never listed
 *                        and keeps its directory from counting as empty.
 *   "include_zero_byte"  flag, default true: list zero-byte regular files.
 *   "one_file_system"    flag, default false: a directory on another device
 *                        than its root (a mount point) is not descended
 *                        into, counted or listed, and keeps its parent from
 *                        counting as empty.
 *   "report_skipped"     flag, default false: the document gains the
 *                        members "unreadable_dirs", "skipped_entries" and
 *                        "excluded".
 *   "cascade"            flag, default false: a directory also counts as
 *                        empty when everything in it is a zero-byte file
 *                        this scan lists or a directory empty in this
 *                        sense. Such a directory is listed in "empty_dirs"
 *                        after everything it holds, so removing
 *                        "zero_files" and then "empty_dirs", in that order,
 *                        removes all of it. A hidden, excluded or unlisted
 *                        file is still content. No effect when
 *                        "include_zero_byte" is false. Deletion is not
 *                        changed: a directory must be empty by the plain
 *                        rule when it is removed, as it is once its files
 *                        are gone.
 *   "exclude"            array of strings, default none: glob patterns. A
 *                        pattern without '/' is matched against each
 *                        entry's name (fnmatch(3), no flags); one with '/'
 *                        against the entry's path relative to its root
 *                        ("build/x" for ROOT/build/x; FNM_PATHNAME, so '*'
 *                        stays within one component and a pattern is
 *                        anchored at the root). An excluded entry is
 *                        decided by name, like a hidden one: never
 *                        examined, listed, descended into or counted, and it
 *                        keeps its directory from counting as empty. The
 *                        root itself is never excluded. An empty array
 *                        excludes nothing. Any other value, an element that
 *                        is not a string, or one holding an escaped NUL
 *                        refuses the scan with "exclude must be an array of
 *                        strings". Patterns without glob characters are
 *                        looked up in a hash set, so long lists stay cheap.
 *   "subtrees"           array of strings, default none: walk only these
 *                        directories below the one root, each named by its
 *                        path relative to the root in plain form ("a/b":
 *                        names joined by single '/', none of them empty,
 *                        "." or ".."). The root itself is not entered,
 *                        counted or listed. Each subtree is reached from the
 *                        root one name at a time, never through a symbolic
 *                        link, judged on the way as the root's walk would
 *                        judge it (hidden names, "exclude", pseudo file systems,
 *                        "one_file_system"; path patterns are matched below
 *                        the root), walked as that walk would walk it, and
 *                        listed when empty like any directory. One listed
 *                        again, or inside another listed one, is walked
 *                        once, as part of the outer; the others in the
 *                        order given. A subtree the root's walk would not
 *                        enter, or that is missing, not a directory or
 *                        reached through a link, is left out: not counted,
 *                        listed nowhere, so whatever waits on it counts as
 *                        not empty. One that cannot be opened is counted
 *                        and, with "report_skipped", listed as unreadable.
 *                        Below a root that cannot be opened none is walked,
 *                        and without memory to reach one it is left out.
 *                        An empty array walks nothing. Any other value, or an
 *                        element that is not a string, holds an escaped NUL
 *                        or is not such a path (empty, absolute, with a
 *                        ".." or "." component, a doubled or a trailing
 *                        '/'), refuses the scan with "subtrees must be an
 *                        array of relative paths below the root".
 *   "budget"             integer of at least 1, default none: the most
 *                        directories the call enters, counted as
 *                        "scanned_dirs" counts them (the root, or each
 *                        subtree, included). Each directory entered is read
 *                        whole; once the budget is spent, a subdirectory the
 *                        walk would enter, and a subtree not yet reached, is
 *                        listed in "deferred" instead, so the call's work is
 *                        bounded by the budget. A value above 2^63 - 1 is
 *                        no bound. Any other value (0, a negative, fraction
 *                        or exponent, another type, null) refuses the scan
 *                        with "budget must be a positive integer".
 *   "dangling_links"     flag, default false: list the symbolic links
 *                        whose target is missing in "dangling_links" (below).
 *                        A link's target is resolved from the link's
 *                        directory (or from "/"), one component at a time,
 *                        following the links met on the way (at most 40),
 *                        never triggering an automount; the link dangles
 *                        when a lookup fails with ENOENT or ENOTDIR. No name
 *                        is looked up in a directory on a network, FUSE or
 *                        pseudo file system (nfs, cifs, smb, fuse, ceph,
 *                        9p, afs, autofs, proc, ...), and a mount point met
 *                        on the way is described from what the system has
 *                        cached; such a link, one in a loop, and one whose
 *                        lookup fails otherwise (EACCES) is not known to
 *                        dangle and is not listed. Never listed either: a
 *                        link named like a lock token that dangles by design
 *                        (".#*", "lock", "SingletonLock", "SingletonCookie",
 *                        "SingletonSocket"), one under removable media
 *                        ("/media", "/run/media", "/mnt"), one in a system
 *                        tree ("/bin", "/boot", "/dev", "/etc", "/lib",
 *                        "/lib32", "/lib64", "/libx32", "/opt", "/proc",
 *                        "/run", "/sbin", "/sys", "/usr", "/var" but for
 *                        "/var/tmp"), and one whose path or target is not
 *                        valid UTF-8. Hidden and excluded names are decided
 *                        by name as always. A listed link is content, as any
 *                        link, unless "cascade" is on: then it no longer
 *                        keeps its directory from counting as empty, so that
 *                        removing "dangling_links", then "zero_files", then
 *                        "empty_dirs" removes all of it. Whether a link is
 *                        tracked by a version-control system is not asked
 *                        here: that is a host's policy.
 *   "junk"               flag, default false: a directory whose content is
 *                        only junk files and directories empty in this
 *                        sense is listed in "empty_dirs", and its junk files
 *                        in "junk_files" (below). A junk file is a regular
 *                        file of 1 byte to 1 MiB (1048576 bytes) on its
 *                        directory's device, mounted on nowhere, whose name
 *                        and content are of one kind of the library's own
 *                        fixed table (never a host's pattern): ".DS_Store"
 *                        with its "Bud1" header, "Thumbs.db" a compound
 *                        file, "desktop.ini" text (UTF-8 without control
 *                        characters, or UTF-16 after its byte-order mark),
 *                        "._*" AppleDouble with its magic number, and
 *                        ".directory" a desktop entry (groups, key=value
 *                        lines, comments). Its content is read whole, with
 *                        its access time left alone where the caller owns
 *                        it. Junk names are examined with hidden entries off
 *                        too, but only as junk: one that is anything else
 *                        (a directory named ".DS_Store", a ".DS_Store" of
 *                        other content) is then content as any hidden
 *                        entry. Excluded names stay excluded. A junk file
 *                        in a directory that is not listed is content and
 *                        listed nowhere, so no junk is offered beside data;
 *                        under "cascade" listed zero-byte files are not
 *                        content either. Removing "junk_files", then
 *                        "zero_files", then "empty_dirs" removes all of it.
 *                        With "subtrees" or "budget", a directory whose
 *                        emptiness waits on a deferred one keeps its junk
 *                        as content.
 *
 *   A flag takes true, false or an integer (non-zero in its low 32 bits is
 *   true); a value of another type leaves the default. "subtrees" and
 *   "budget" need exactly one root, and give the document two more members
 *   (below). A request without the last eight keys descends into mount
 *   points, judges emptiness by the plain rule, excludes nothing, walks its
 *   roots whole, lists no links or junk and gets the three-member document
 *   below.
 *
 * Returns one line of compact JSON,
 *   {"empty_dirs":[...],"zero_files":[...],"scanned_dirs":N}
 * where "empty_dirs" lists inner directories before outer ones, every path
 * starts with the root's canonical path, each path appears once, and
 * "scanned_dirs" counts the directories visited, those that could not be
 * opened included. With "report_skipped" the document is
 *   {"empty_dirs":[...],"zero_files":[...],"scanned_dirs":N,
 *    "unreadable_dirs":[...],"skipped_entries":M,"excluded":[...]}
 * where "unreadable_dirs" lists the directories that were counted but could
 * not be opened or read to their end (roots included; paths as in the other
 * lists, each once), and "skipped_entries" counts the entries left out of
 * the lists because their path does not fit in 4096 bytes or is not valid
 * UTF-8 (an unreadable directory with such a path is only counted there),
 * and "excluded" holds one count per pattern of "exclude", in its order
 * (an empty array without patterns): the entries that pattern left out.
 * An entry is counted once, for the pattern that decided: name patterns are
 * tried before path patterns, and of each kind the earliest in the list
 * matching the entry decides, so a repeated pattern counts 0 after its
 * first. What the hidden rule leaves out, and what lies inside an excluded
 * directory, is never met and never counted; overlapping roots count each
 * walk, like "scanned_dirs". Without memory for the counts the member is
 * left out. A path that cannot be stored is left out.
 *
 * With "junk" the document gains, after "zero_files", the member
 *   "junk_files":[{"path":P,"size":N,"sha256":H},...]
 * one object per junk file of a listed directory, each before its
 * directory's place in "empty_dirs" would be, N its size in bytes and H the
 * SHA-256 of its content in lower-case hexadecimal, as read by the scan. A
 * junk file that cannot be stored makes its directory not empty, and a
 * document that cannot hold every stored one is not returned ("failed to
 * build result JSON"); the same holds for "dangling_links".
 *
 * With "dangling_links" the document gains, after "zero_files" (and
 * "junk_files"), the member
 *   "dangling_links":[{"path":P,"target":T},...]
 * one object per dangling link, in the order met (each path once, as in the
 * other lists), T being the link's text as readlink(2) gives it. A link that
 * cannot be stored is left out of it and, under "cascade", is content.
 *
 * With "subtrees" or "budget" the document ends with two more members,
 *   {...,"deferred":[...],"undecided":[...]}
 * "deferred" lists the directories the call would have entered but did
 * not, its budget spent, in the order met; nothing at or below one of them
 * is listed anywhere in the document. "undecided" lists, inner before
 * outer, the directories that are empty but for deferred or undecided
 * subdirectories: their emptiness waits on those, and they are never in
 * "empty_dirs". Every other directory the call entered and did not list is
 * not empty. A host completes the picture by scanning each deferred
 * directory again, as a subtree of the same root or as a root of its own
 * (path patterns of "exclude" are then matched below it), and takes a
 * directory as empty when a call listed it in "empty_dirs", or listed it
 * undecided and every subdirectory that call deferred or found undecided
 * there turned out empty; the union of those and of every call's
 * "zero_files" is what one unbounded scan reports. A directory whose path is
 * not valid UTF-8 is never deferred: once the budget is spent it is not
 * entered, and its parent is not empty anyway. A deferred or undecided
 * directory that cannot be stored makes its parent not empty, and the
 * document holds every stored one or is not returned ("failed to build
 * result JSON"), so running out of memory never makes a directory look
 * empty that waits on one the host was not told of.
 *
 * The caller frees the document with edclean_free_string. A refused request
 * returns NULL with its message.
 *
 * Messages, with NULL, for the request as a whole, in the order they are
 * checked (nothing is registered):
 *   "NULL dirs_json"                  dirs_json is NULL
 *   "invalid options_json"            the options are not strict JSON
 *   "options_json must be object"     the options are JSON, but not an
 *                                     object
 *   "exclude must be an array of strings"
 *                                     see "exclude" above
 *   "subtrees must be an array of relative paths below the root"
 *                                     see "subtrees" above
 *   "budget must be a positive integer"
 *                                     see "budget" above
 *   "invalid json array"              dirs_json is not strict JSON, or a
 *                                     path holds an escaped NUL, which
 *                                     would otherwise name something else
 *   "expected JSON array"             dirs_json is JSON, but not an array
 *   "array elements must be strings"  an element is not a string (elements
 *                                     are judged in order, the first bad
 *                                     one decides)
 *   "empty dirs list"                 the array is empty
 *   "subtrees and budget take exactly one root"
 *                                     either key, with more roots than one
 *   "refused: mount table unreadable" before the first root is checked,
 *                                     the mount tables of every mount
 *                                     namespace the caller can see are
 *                                     read, once per scan; one was opened
 *                                     but could not be read whole
 *   "out of memory"                   the request or a root could not be
 *                                     held
 * Accepted options set the hidden-entry rule of later deletions even when
 * the roots are refused.
 * Messages, with NULL, for a root (%s is the root as given): roots are
 * checked in request order, each in this order, and the first that fails
 * refuses the whole request and registers nothing:
 *   "empty path in dirs"           the string is empty
 *   "refused: path contains .."    a ".." component
 *   "refused: system root (%s)"    "/", "/usr" or the home directory (HOME),
 *                                  by its spelling or where it leads
 *   "root not found: %s"           nothing by that name
 *   "refused: symlink root"        a symbolic link
 *   "not a directory: %s"          anything but a directory
 *   "refused: pseudo file system (%s)"
 *                                  it lies on a pseudo file system (proc,
 *                                  sysfs, cgroup, cgroup2, devtmpfs, autofs
 *                                  and the like); %s is the type the mount
 *                                  table gives it, not the root. Asked on a
 *                                  bare handle before the root is opened,
 *                                  so an automount trigger is not set off.
 *   "realpath failed: %s"          it has no canonical path
 * Message, with NULL, after the walks:
 *   "failed to build result JSON"  the document cannot be built (the roots
 *                                  stay registered)
 *
 * Guarantee: a root is opened once, without following a final link, and
 * every check after that is made on the directory it opened: its canonical
 * path must name that same directory (device and inode), and the walk reads
 * it through that descriptor. A root swapped or moved while it is checked
 * is therefore refused, never replaced by what now stands at its name:
 * "refused: symlink root" when a link is found there, otherwise the message
 * of the first check its name now fails, else "realpath failed: %s".
 * Each accepted root keeps its descriptor open until it has been walked.
 * Accepted roots are remembered, in canonical form, for the life of the
 * process: later deletions are confined to them.
 *
 * Emptiness: a directory is empty when it holds nothing but directories
 * that are empty (with "cascade", and zero-byte files the same scan lists);
 * a hidden entry (with include_hidden off), a file, a link, a device, an
 * entry that cannot be described, a directory that cannot be opened or
 * read to its end, and a level the walk has no memory for all keep it from
 * counting as empty, so running out of memory never makes anything look
 * empty. A mount point is never listed and keeps the directory holding it
 * from counting as empty: a directory or zero-byte file that is the root of
 * a mount in this namespace (a bind mount within one file system
 * included), that lies on another device than the directory holding it (a
 * mount, a btrfs subvolume), or that another namespace's mount table names;
 * a root is judged the same way. What is inside a mount point is walked as
 * usual (unless one_file_system). A pseudo file system mounted inside a
 * root is not entered or counted and keeps its parent from counting as
 * empty; it is told by statfs on a bare handle, and by the mount table's
 * type where the magic number is another's (devtmpfs reports tmpfs's). Not
 * seen: namespaces of processes the caller may not inspect (without root,
 * other users'), a namespace with no process in it, and a mount made after
 * the tables were read; the deletions look again. An entry whose path is
 * not valid UTF-8 is walked and counted, left out of both lists with
 * everything below it, and keeps its directory from counting as empty; the
 * document is always valid UTF-8. Deep trees are walked with the state on
 * the heap: every entry point runs on a 64 KiB thread stack at the full
 * depth the 4096-byte path limit allows. Symbolic links found inside are
 * never followed.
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
 *   "refused: mount point"            a mount point, in this mount
 *                                     namespace or in another one the
 *                                     caller can see (see below)
 *   "refused: pseudo file system (type)"
 *                                     it lies on a pseudo file system
 *                                     (proc, sysfs, cgroup, cgroup2, devpts,
 *                                     devtmpfs, debugfs, tracefs, bpf,
 *                                     autofs, ...), named by its type
 *   "rmdir failed"                    empty by the rule, yet the system
 *                                     would not remove it (it holds empty
 *                                     or hidden directories that were not
 *                                     listed, no permission)
 *   "refused: mount table unreadable" a mount table was opened but could
 *                                     not be read whole: nothing was
 *                                     removed
 *   "out of memory"                   no memory to check anything: nothing
 *                                     was removed
 *
 * Guarantee: the directory is described without following any link, and
 * the removal is made relative to its parent, itself reached without
 * following links; a directory swapped for a link on the way is never
 * followed out of the roots. On a local file system whose rmdir removes only
 * a directory without entries (ext2/3/4, XFS, Btrfs, F2FS, tmpfs) that rule
 * of the system is the check, and the directory is read only when rmdir
 * refuses, for the reason. Elsewhere (FUSE and network file systems, whose
 * server decides what rmdir does) its emptiness is read on the directory,
 * opened without following any link, just before it is removed, and a
 * directory that gains entries after that read is kept by the system's own
 * rule. Pseudo file systems whose removal ignores that rule (cgroup
 * directories holding their interface files) are refused whole.
 * The removal is made by name: a directory renamed into its place just
 * before the removal is itself removed only if the system finds it empty.
 *
 * Mount points (both delete functions): since Linux 3.18 removing or
 * renaming a directory or file that is a mount point in another mount
 * namespace succeeds and silently detaches what was mounted there (a
 * service's bind-mounted volume, a container's /proc or /etc/hosts). So
 * before anything is moved or removed, the entry is asked whether it is the
 * root of a mount in the caller's own namespace, and looked up among the
 * mount points of every namespace the caller can see: the table of each
 * (/proc/PID/mountinfo, one per namespace and root) is read once per call,
 * before anything is removed, and never kept for a later call. That read
 * costs a few milliseconds on a busy machine (more with many namespaces),
 * so a host sends its paths in few calls, not one path per call. A
 * mount point there is known by the directory holding it, reached through
 * that process's root, and its name. Not seen: namespaces of processes the
 * caller may not inspect (without root, those of other users), a namespace
 * with no process in it, a mount made in another namespace after the call
 * read the tables, and a mount point whose directory is shadowed by a later
 * mount above it (the directory on top is refused instead).
 */
EDCLEAN_API int edclean_delete_dirs(const char *dirs_json);

/*
 * Removes regular files that still have zero bytes.
 *
 * files_json  a JSON array of file paths, usually a scan's "zero_files".
 *
 * Same rules and results as edclean_delete_dirs, for regular files of size 0
 * that no other process holds open or locked.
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
 *   "refused: mount point"            a file mounted on (a bind mount), in
 *                                     this mount namespace or another one
 *                                     the caller can see
 *   "refused: pseudo file system (type)"
 *                                     it lies on a pseudo file system, whose
 *                                     sizes say nothing of its content
 *   "refused: file in use"            another process has it open (for
 *                                     reading too: a lock file of flock(1)
 *                                     is opened read-only) or locked, or
 *                                     holds a lease on it, or it was
 *                                     replaced while it was checked
 *   "refused: cannot remove safely here"
 *                                     the file system cannot move a name
 *                                     aside without replacing (some FUSE
 *                                     and network file systems): see below
 *   "unlink failed"                   the system would not remove it
 *   "refused: mount table unreadable" as for edclean_delete_dirs
 *   "out of memory"                   no memory to check anything: nothing
 *                                     was removed
 *
 * Guarantee: a file is removed only if the inode its name holds at that
 * moment is the zero-byte regular file that was checked. It is opened for
 * reading without following a link and without blocking (which changes none
 * of its times), checked on that descriptor, and given a write lease, which
 * the kernel refuses while any other descriptor of the file is open anywhere
 * (so also while another process holds a flock, POSIX or OFD lock on it, or
 * waits for one, since each needs the file open) and which, while held,
 * makes every new open wait. No lock is ever taken, so a concurrent
 * "flock -n" never fails because of a clean. Its name is then moved
 * atomically, never over another entry, to a unique name in the same
 * directory, ".edclean-" and 16 hexadecimal digits; that name is confirmed
 * to hold the checked inode, still empty, with no opener waiting, and only
 * then is it unlinked. Otherwise it is moved back and refused. A writer that
 * appends to it, an atomic save that replaces it, or a link or another kind
 * of entry exchanged in its place is therefore never removed. A process
 * trying to open the file in those microseconds waits for them (one opening
 * with O_NONBLOCK gets EAGAIN once). A file found in use only because
 * another descriptor or lease of it exists is looked at again up to five
 * times, after random pauses of about 3 ms in all, so that two threads of
 * one host removing the same file do not both keep it; one still in use is
 * kept. What remains:
 *   - Against a process that can write to the directory, watches it and
 *     renames something onto the aside name in the instant between the
 *     confirmation and the unlink: that removes an entry of its choosing in
 *     a directory it can already change, so it gains nothing it could not do
 *     itself.
 *   - Against a writer or locker whose open of the name is under way in the
 *     instant of the last check and the unlink: its open returns on the removed
 *     file, as it would had it started just after any removal, and what it
 *     writes is lost. A writer whose open had returned is always caught.
 *   - Where no lease can be had for another reason than another open
 *     descriptor (the caller is not the file's owner and lacks CAP_LEASE,
 *     or the file system has no leases, as on NFS), the POSIX and OFD locks
 *     of other processes are still found (F_OFD_GETLK asks which lock would
 *     conflict, taking none), but a flock lock, or a process that merely has
 *     the file open (for writing too), is not detected. Where the caller may
 *     not read the file at all, it is described through an O_PATH
 *     descriptor, which takes no lease and no lock probe: only the other
 *     checks apply.
 *   - A descriptor another process opened with O_PATH holds no lease back
 *     and is not detected; nothing can be read or locked through it.
 *   - If the move back fails because the name was taken again meanwhile,
 *     or the process dies between the move and the unlink, the entry stays
 *     under its aside name, whole.
 * Where the file system refuses to rename without replacing (EINVAL, as
 * FUSE file systems and some network ones do), no zero-byte file is removed
 * there: the last check and the removal could only be two steps on the
 * name, and a data file exchanged into it between them (by the file
 * system's other side, say) would be removed. Such a file is kept with
 * "refused: cannot remove safely here"; directories are removed as anywhere,
 * since the system removes only an empty one.
 * A file refused after it was moved aside is back under its name with its
 * content and its access and modification times; the move itself updates
 * its status-change time.
 */
EDCLEAN_API int edclean_delete_files(const char *files_json);

/*
 * Removes a batch of files and directories and says what became of each.
 *
 * request_json  a JSON object, {"junk_files":[...],"files":[...],
 *               "dirs":[...],"links":[...]}: "junk_files" holds objects
 *               {"path":P,"size":N,"sha256":H} naming junk files with the
 *               size and digest each must still have (a scan's
 *               "junk_files" as it lists them; H in hexadecimal, either
 *               case),
 *               "files" holds zero-byte file paths (as edclean_delete_files
 *               takes them), "dirs" directory paths (as edclean_delete_dirs
 *               takes them), "links" objects {"path":P,"target":T} naming
 *               dangling links and the target text each must still have
 *               (a scan's "dangling_links" as it lists them; other members
 *               of an object are ignored). Each may be absent or empty;
 *               only the first member of a name counts, other names are
 *               ignored.
 *
 * Each junk file is judged and removed as said below, in the order given,
 * then each file exactly as edclean_delete_files would, in
 * the order given, then each link as said below, in the order given, then
 * each directory exactly as edclean_delete_dirs would,
 * deepest first (the order edclean_delete_dirs uses), under the hidden-entry
 * setting of the most recent accepted scan, with the same guarantees. All of
 * it is one deletion call: what is worked out once per call is worked out
 * once for the files and directories together. An empty string names
 * nothing ("path not found"). A request with no paths at all removes nothing
 * and returns {"removed":0,"results":[]}.
 *
 * Returns one line of compact JSON,
 *   {"removed":N,"results":[...]}
 * with one result per path, in the order processed, N the number of results
 * with "removed" true. A path removed reads
 *   {"path":P,"removed":true,"dev":D,"ino":I}
 * where D and I are the device and inode numbers (st_dev, st_ino) of the
 * entry removed, as lstat reported them just before its removal; a path
 * refused reads
 *   {"path":P,"removed":false,"code":C,"message":M}
 * P being the path as given. M is the message edclean_delete_files or
 * edclean_delete_dirs would leave for it (but for "too_many_open_files",
 * below), and C its code, a stable snake_case name that never changes with
 * the wording (the codes of later messages will be new names):
 *   "path_contains_dotdot"   "refused: path contains .."
 *   "outside_scanned_roots"  "refused: outside scanned roots"
 *   "path_not_found"         "path not found"
 *   "symlink"                "refused: symlink"
 *   "not_a_directory"        "refused: not a directory"
 *   "system_root"            "refused: system root"
 *   "no_longer_empty"        "refused: directory no longer empty (TOCTOU)"
 *   "rmdir_failed"           "rmdir failed"
 *   "not_a_regular_file"     "refused: not a regular file"
 *   "file_not_empty"         "refused: file size != 0"
 *   "file_in_use"            "refused: file in use"
 *   "unlink_failed"          "unlink failed"
 *   "mount_point"            "refused: mount point"
 *   "pseudo_file_system"     "refused: pseudo file system (type)", with
 *                            the type written out
 *   "cannot_remove_safely"   "refused: cannot remove safely here"
 *   "too_many_open_files"    "refused: too many open files": a descriptor
 *                            one of its checks needs could not be opened
 *                            (the process or the system is at its limit
 *                            of open files), so it was kept, as it was;
 *                            the delete functions say instead what that
 *                            check says when it fails ("path not found",
 *                            "refused: directory no longer empty (TOCTOU)"
 *                            or "unlink failed")
 *   "not_a_symlink"          "refused: not a symbolic link": a link's path
 *                            names something else now, or ends in '/'
 *   "link_target_changed"    "refused: link target changed": its text is
 *                            not the one the request gives, or the link was
 *                            exchanged for another while it was checked
 *   "link_not_dangling"      "refused: link no longer dangles": its target
 *                            is found now, or cannot be told missing (see
 *                            "dangling_links")
 *   "link_never_offered"     "refused: link never offered": a lock token,
 *                            under removable media or in a system tree
 *   "not_junk"               "refused: not a junk name": a junk file's
 *                            name is of no kind of the table
 *   "junk_over_bound"        "refused: junk over the size bound": its
 *                            expected size is 0 or above 1 MiB, or past
 *                            what is left of the call's 64 MiB
 *   "junk_changed"           "refused: junk file changed": its size or
 *                            content is not the one given, or not of its
 *                            kind, or it cannot be read
 * (what each means is said under edclean_delete_dirs and
 * edclean_delete_files). The codes of their other messages, which refuse a
 * whole request there, are "null_dirs_json", "null_files_json",
 * "invalid_json_array", "expected_json_array", "elements_must_be_strings",
 * "invalid_dirs_list", "invalid_files_list", "out_of_memory" and
 * "mount_table_unreadable"; in this call "out of memory", "refused: mount
 * table unreadable" and "refused: too many open files" refuse the whole
 * request.
 *
 * A request refused as a whole removes nothing and returns NULL with its
 * message in the error slot:
 *   "NULL request_json"                  request_json is NULL
 *   "invalid request_json"               the text is not JSON
 *   "request_json must be object"        the JSON is not an object
 *   "files must be an array of strings"  "files" is not an array, or an
 *                                        element is not a string or holds
 *                                        an escaped NUL
 *   "dirs must be an array of strings"   the same for "dirs"
 *   "junk_files must be an array of path, size and sha256 objects"
 *                                        "junk_files" is not an array, or
 *                                        an element is not an object with a
 *                                        "path" string without an escaped
 *                                        NUL, a "size" that is an unsigned
 *                                        integer and a "sha256" of 64
 *                                        hexadecimal digits
 *   "links must be an array of path and target objects"
 *                                        "links" is not an array, or an
 *                                        element is not an object whose
 *                                        "path" and "target" are strings
 *                                        without an escaped NUL
 *   "out of memory"                      no memory for the request, the
 *                                        call's state or the document
 *   "refused: mount table unreadable"    a mount table was opened but could
 *                                        not be read whole
 *   "refused: too many open files"       the mount tables could not be read
 *                                        for want of a descriptor (where
 *                                        the other calls say "refused:
 *                                        mount table unreadable")
 * On success the error slot is empty; the reasons are in the results.
 *
 * A junk file is removed only if its name is of a kind of the table, its
 * expected size is 1 byte to 1 MiB and fits in what is left of the call's
 * bound (64 MiB of junk in all, counted in request order, whether removed
 * or not), and it passes every check edclean_delete_files makes, with "of
 * the size given, with the digest given, of its kind" in place of "of size
 * 0": its size is checked when it is opened and, after its name was moved
 * aside and while the write lease is held, its size again and its content,
 * read whole through the leased descriptor. A junk file changed, grown or
 * replaced before then is therefore kept.
 *
 * A link is removed if, at that moment: its path has no ".." component and
 * no trailing '/', its parent is reached without following links and lies
 * under a scanned root (the parent's canonical path and the link's name are
 * judged, since the link leads nowhere), it is a symbolic link whose text is
 * the target given, of no kind "dangling_links" never offers, no mount point
 * nor on a pseudo file system, and it dangles as "dangling_links" judges it.
 * Its name is then moved aside as a file's is (edclean_delete_files), and
 * the aside name is confirmed to hold the same inode, still a link with that
 * text, still dangling, before it is unlinked; otherwise it is moved back
 * and refused. A link repaired, pointed elsewhere or exchanged before the
 * confirmation is therefore kept. What remains: a target made in the
 * instant between the confirmation and the unlink, which leaves the target
 * whole and only its link gone. Where the file system cannot rename without
 * replacing, no link is removed ("refused: cannot remove safely here").
 *
 * Memory: every byte the document needs, the memory for writing it
 * included, is set aside before the first removal, so once anything has been
 * removed the document is always returned. NULL with "out of memory"
 * therefore always means that nothing was removed, and no path is ever
 * reported removed that was not. The caller frees the document with
 * edclean_free_string.
 */
EDCLEAN_API char *edclean_remove(const char *request_json);

/*
 * Returns the message of the calling thread's most recent failure, or "" when
 * there is none. Never NULL; never free it. The text stays valid until this
 * thread's next edclean_ call.
 */
EDCLEAN_API const char *edclean_last_error(void);

/* Releases a string returned by edclean_scan or edclean_remove. NULL does
 * nothing. */
EDCLEAN_API void edclean_free_string(char *s);

#ifdef __cplusplus
}
#endif

#endif /* EDCLEAN_H */
