/*
 * A plain C99 host of libedclean: built with -std=c99 -pedantic -Werror
 * against the public headers, it makes a small tree of its own and calls
 * every exported function once through the C ABI. Exits 0 when every check
 * holds, 1 otherwise (each failed check is printed).
 */
#define _POSIX_C_SOURCE 200809L

#include "edclean.h" /* first: it must stand on its own */
#include "edclean_module.h"
#include "edclean_protect.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Counts failed checks instead of stopping at the first, so one run reports them all and
   remove_tree still gets its turn. main turns the total into the exit status. */
static int failures = 0;

static void check(int ok, const char *what, int line) {
    if (!ok) {
        fprintf(stderr, "host.c:%d: check failed: %s\n", line, what);
        failures++;
    }
}
/* The ?: reduces any scalar condition to 1 or 0 before it becomes check's int, and __LINE__
   expands where the macro is used, so the message names the caller's line. */
#define CHECK(cond) check((cond) ? 1 : 0, #cond, __LINE__)
/* A NULL result counts as a failed check and never reaches strcmp. got is evaluated twice, so it
   must be an expression that can be repeated. */
#define CHECK_STR(got, want) check((got) != NULL && strcmp((got), (want)) == 0, #got " == " #want, __LINE__)

/* The tree is made under /tmp: its canonical path is short. */
static char root[256];

/* root + "/" + rel, in one of a few rotating buffers. */
static const char *at(const char *rel) {
    /* A returned pointer keeps its text for seven further calls; the eighth overwrites it. That
       allows several paths in one expression, but not holding one across many calls. */
    static char bufs[8][512];
    static int next = 0;
    char *b = bufs[next++ % 8];
    snprintf(b, sizeof bufs[0], "%s/%s", root, rel);
    return b;
}

static void make_file(const char *rel, const char *content) {
    int fd = open(at(rel), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    CHECK(fd >= 0);
    if (fd < 0) return;
    /* For empty content both sides are 0, so the zero-byte files pass the same check. */
    CHECK(write(fd, content, strlen(content)) == (ssize_t)strlen(content));
    close(fd);
}

/* root/a/b: empty directories; root/z: zero bytes; root/keep: one byte. */
static void make_tree(void) {
    /* An array, not a pointer to a literal, because mkdtemp writes the final name over the X
       characters. */
    char tmpl[] = "/tmp/edclean-c-host-XXXXXX";
    char *canonical;
    CHECK(mkdtemp(tmpl) != NULL);
    canonical = ed_realpath_dup(tmpl);
    CHECK(canonical != NULL && strlen(canonical) < sizeof root);
    /* Nothing can go on without root: at() would build paths such as "/a" from an empty one. */
    if (!canonical || strlen(canonical) >= sizeof root) exit(1);
    snprintf(root, sizeof root, "%s", canonical);
    free(canonical);
    CHECK(mkdir(at("a"), 0755) == 0);
    CHECK(mkdir(at("a/b"), 0755) == 0);
    make_file("z", "");
    make_file("keep", "x");
}

static void remove_tree(void) {
    /* Children stand before their parents, since rmdir takes only empty directories. Entries the
       checks have already deleted fail both calls, which is ignored. */
    const char *entries[] = {"a/b", "a", "m", "z", "y", "keep"};
    size_t i;
    for (i = 0; i < sizeof entries / sizeof entries[0]; i++) {
        if (rmdir(at(entries[i])) != 0) unlink(at(entries[i]));
    }
    rmdir(root);
}

/* Leaves the tree as make_tree built it: m and y are made and deleted here, so the scan in
   host_layer again finds three directories and one zero-byte file. */
static void module_layer(void) {
    ed_strlist list;
    ed_strlist dirs, files;
    ed_scan_opts opts;
    char joined[4096];
    char *copy;
    char *roots[1];
    char *dir_paths[1];
    char *file_paths[1];
    int counter = 0;

    ed_strlist_init(&list);
    CHECK(list.items == NULL && list.count == 0 && list.capacity == 0);
    CHECK(ed_strlist_push(&list, "one") == 0);
    CHECK(ed_strlist_contains(&list, "one") == 1);
    CHECK(ed_strlist_contains(&list, "two") == 0);
    ed_strlist_free(&list);
    CHECK(list.count == 0);

    copy = ed_strdup("text");
    CHECK_STR(copy, "text");
    free(copy);
    CHECK(ed_join_path(joined, (int)sizeof joined, "/a", "b") == 0);
    CHECK_STR(joined, "/a/b");
    CHECK(ed_is_hidden_name(".h") == 1 && ed_is_hidden_name("h") == 0);

    CHECK(ed_path_has_dotdot("/a/../b") == 1 && ed_path_has_dotdot("/a/..b") == 0);
    CHECK(setenv("HOME", root, 1) == 0);
    CHECK(ed_is_user_home(root) == 1);
    CHECK(ed_is_system_root(root) == 1);
    /* HOME must not stay set to root: the home directory counts as a system root, and edclean_scan
       refuses such roots, so host_layer would fail. */
    CHECK(unsetenv("HOME") == 0);
    CHECK(ed_is_system_root("/") == 1 && ed_is_system_root(at("a")) == 0);
    /* "/ab" begins with the characters of "/a" but is not below it, so a bare prefix comparison
       would fail here. */
    CHECK(ed_path_under_root("/a/b", "/a") == 1 && ed_path_under_root("/ab", "/a") == 0);

    opts.include_hidden = 0;
    opts.include_zero_byte = 1;
    ed_strlist_init(&dirs);
    ed_strlist_init(&files);
    CHECK(ed_scan_tree(root, &opts, &dirs, &files, &counter) == 0);
    /* The counter takes in root, a and a/b. Only the last two are reported: a holds nothing but an
       empty directory, while root holds files. keep has one byte, so z is the only file listed. */
    CHECK(dirs.count == 2 && files.count == 1 && counter == 3);
    if (dirs.count == 2) {
        CHECK_STR(dirs.items[0], at("a/b"));
        CHECK_STR(dirs.items[1], at("a"));
    }
    if (files.count == 1) CHECK_STR(files.items[0], at("z"));
    ed_strlist_free(&dirs);
    ed_strlist_free(&files);
    /* a still contains b, yet counts as empty because b is itself empty. */
    CHECK(ed_dir_still_empty(at("a"), 0) == 1 && ed_dir_still_empty(root, 0) == 0);

    roots[0] = root;
    ed_register_roots(roots, 1);
    CHECK(ed_is_under_scanned_root(at("a/b")) == 1);
    CHECK(mkdir(at("m"), 0755) == 0);
    make_file("y", "");
    /* These pointers lie in at()'s rotating buffers, so no run of further at() calls may come
       between here and the deletions. */
    dir_paths[0] = (char *)at("m");
    file_paths[0] = (char *)at("y");
    ed_clear_error();
    CHECK(ed_delete_dirs_list(dir_paths, 1, 0) == 1);
    CHECK(ed_delete_files_list(file_paths, 1) == 1);
    CHECK_STR(edclean_last_error(), "");
    CHECK(ed_delete_dirs_list(NULL, 0, 0) == -1);
    CHECK_STR(edclean_last_error(), "invalid dirs list");
    CHECK(ed_delete_files_list(NULL, 0) == -1);
    CHECK_STR(edclean_last_error(), "invalid files list");
    /* Drops the root registered by hand, so the deletions in host_layer rest on what edclean_scan
       registers. */
    ed_clear_roots();
    CHECK(ed_is_under_scanned_root(at("a/b")) == 0);

    ed_set_error("%s: %s", "formatted", "100%");
    CHECK_STR(edclean_last_error(), "formatted: 100%");
    ed_clear_error();
    CHECK_STR(edclean_last_error(), "");
}

/* edclean_remove of a zero-byte file and a file with content, after the
 * scan of host_layer. */
static void batch_removal(void) {
    char request[2048];
    char expected[2048];
    struct stat st;
    char *doc;

    make_file("z2", "");
    /* Device and inode must be read before the removal, as the expected document quotes them and
       the file is gone afterwards. */
    CHECK(lstat(at("z2"), &st) == 0);
    snprintf(request, sizeof request, "{\"files\":[\"%s/z2\",\"%s/keep\"]}", root, root);
    doc = edclean_remove(request);
    snprintf(expected, sizeof expected,
             "{\"removed\":1,\"results\":[{\"path\":\"%s/z2\",\"removed\":true,\"dev\":%llu,\"ino\":%llu},"
             "{\"path\":\"%s/keep\",\"removed\":false,\"code\":\"file_not_empty\","
             "\"message\":\"refused: file size != 0\"}]}",
             root, (unsigned long long)st.st_dev, (unsigned long long)st.st_ino, root);
    CHECK_STR(doc, expected);
    /* A refused item is reported in its own result; the error slot stays empty. */
    CHECK_STR(edclean_last_error(), "");
    edclean_free_string(doc);
    CHECK(access(at("z2"), F_OK) != 0 && access(at("keep"), F_OK) == 0);
    CHECK(edclean_remove(NULL) == NULL);
    CHECK_STR(edclean_last_error(), "NULL request_json");
}

static void host_layer(void) {
    char request[2048];
    char expected[2048];
    char *doc;

    doc = edclean_scan(NULL, NULL);
    CHECK(doc == NULL);
    CHECK_STR(edclean_last_error(), "NULL dirs_json");

    snprintf(request, sizeof request, "[\"%s\"]", root);
    doc = edclean_scan(request, "{}");
    snprintf(expected, sizeof expected,
             "{\"empty_dirs\":[\"%s/a/b\",\"%s/a\"],\"zero_files\":[\"%s/z\"],\"scanned_dirs\":3}", root, root, root);
    CHECK_STR(doc, expected);
    CHECK_STR(edclean_last_error(), "");
    edclean_free_string(doc);
    edclean_free_string(NULL);

    snprintf(request, sizeof request, "[\"%s/z\"]", root);
    CHECK(edclean_delete_files(request) == 1);
    snprintf(request, sizeof request, "[\"%s/a\",\"%s/a/b\"]", root, root);
    CHECK(edclean_delete_dirs(request) == 2);
    CHECK(access(at("a"), F_OK) != 0 && access(at("z"), F_OK) != 0);

    snprintf(request, sizeof request, "[\"%s/keep\"]", root);
    CHECK(edclean_delete_dirs(request) == 0);
    CHECK_STR(edclean_last_error(), "refused: not a directory");
    CHECK(edclean_delete_files(request) == 0);
    CHECK_STR(edclean_last_error(), "refused: file size != 0");
    CHECK(edclean_delete_files(NULL) == -1);
    CHECK_STR(edclean_last_error(), "NULL files_json");
    CHECK(edclean_delete_dirs("[]") == -1);
    CHECK_STR(edclean_last_error(), "invalid dirs list");
    batch_removal();
}

#ifndef EDCLEAN_PROJECT_VERSION
#error "EDCLEAN_PROJECT_VERSION must give the version the build was configured with"
#endif

/* The header's version macros are integer constants in C99 and spell the
 * version the build was configured with. */
static void header_version(void) {
    char version[64];
    snprintf(version, sizeof version, "%d.%d.%d", EDCLEAN_VERSION_MAJOR, EDCLEAN_VERSION_MINOR, EDCLEAN_VERSION_PATCH);
    CHECK_STR(version, EDCLEAN_PROJECT_VERSION);
#if EDCLEAN_VERSION_MAJOR < 1
    /* A string literal is never null, so its negation is 0: this check fails whenever it is
       compiled in, and prints its own text. */
    CHECK(!"EDCLEAN_VERSION_MAJOR is usable in #if and at least 1");
#endif
}

/* The policy library's functions, from C: a run that refuses NULL and
 * answers a request it cannot read with the core's message. */
static void policy_layer(void) {
    edclean_protect *p = edclean_protect_open(NULL);
    char *doc;
    CHECK(p != NULL);
    CHECK(edclean_protect_scan(NULL, "[]", NULL) == NULL);
    CHECK_STR(edclean_protect_last_error(), "NULL handle");
    doc = edclean_protect_scan(p, "[]", NULL);
    CHECK(doc == NULL);
    CHECK_STR(edclean_protect_last_error(), "empty dirs list");
    doc = edclean_protect_remove(p, "{}");
    CHECK(doc != NULL && strstr(doc, "\"results\":[]") != NULL);
    edclean_protect_free_string(doc);
    edclean_protect_close(p);
}

int main(void) {
    header_version();
    make_tree();
    module_layer();
    host_layer();
    policy_layer();
    remove_tree();
    if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
    return failures ? 1 : 0;
}
