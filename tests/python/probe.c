/* Stands in for libedclean in the Python package's tests. Every edclean_
 * call is forwarded to the real library (EDCLEAN_REAL_LIBRARY, fixed at
 * build time) and recorded: calls that overlap, an error text read after
 * another thread's call, documents not freed, the last request texts. Scans
 * and deletions pause a millisecond first, so that calls which are not
 * serialised do overlap. The probe_ functions read the record. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define TEXT_MAX 65536
#define DOCS_MAX 256

static struct {
    char *(*scan)(const char *, const char *);
    int (*delete_dirs)(const char *);
    int (*delete_files)(const char *);
    char *(*remove)(const char *);
    const char *(*last_error)(void);
    void (*free_string)(char *);
} real;
static pthread_once_t real_once = PTHREAD_ONCE_INIT;

static atomic_int in_flight, overlaps, calls, stale_reads, bad_frees;
static atomic_uintptr_t last_caller;
static atomic_int refuse_next_delete, spoil_next_scan, hold_next_scan, holding;

/* Documents handed out and not yet freed, and the latest request texts. */
static pthread_mutex_t record_lock = PTHREAD_MUTEX_INITIALIZER;
static char *docs[DOCS_MAX];
static char last_roots[TEXT_MAX], last_options[TEXT_MAX], last_paths[TEXT_MAX];

static void *must(void *lib, const char *name) {
    void *f = lib ? dlsym(lib, name) : NULL;
    if (!f) {
        fprintf(stderr, "probe: cannot reach %s in %s\n", name, EDCLEAN_REAL_LIBRARY);
        abort();
    }
    return f;
}

static void open_real(void) {
    void *lib = dlopen(EDCLEAN_REAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    real.scan = (char *(*)(const char *, const char *))must(lib, "edclean_scan");
    real.delete_dirs = (int (*)(const char *))must(lib, "edclean_delete_dirs");
    real.delete_files = (int (*)(const char *))must(lib, "edclean_delete_files");
    real.remove = (char *(*)(const char *))must(lib, "edclean_remove");
    real.last_error = (const char *(*)(void))must(lib, "edclean_last_error");
    real.free_string = (void (*)(char *))must(lib, "edclean_free_string");
}

static void copy_text(char *to, const char *from) {
    pthread_mutex_lock(&record_lock);
    snprintf(to, TEXT_MAX, "%s", from ? from : "(null)");
    pthread_mutex_unlock(&record_lock);
}

static void enter(int pause) {
    pthread_once(&real_once, open_real);
    atomic_fetch_add(&calls, 1);
    if (atomic_fetch_add(&in_flight, 1) != 0) atomic_fetch_add(&overlaps, 1);
    if (pause) {
        atomic_store(&last_caller, (uintptr_t)pthread_self());
        struct timespec t = {0, 1000000};
        nanosleep(&t, NULL);
    }
}

static void leave(void) { atomic_fetch_sub(&in_flight, 1); }

/* Keeps the calling scan waiting until probe_release(), for at most 30 s. */
static void hold(void) {
    atomic_store(&holding, 1);
    struct timespec t = {0, 1000000};
    for (int waited = 0; atomic_load(&holding) && waited < 30000; waited++) nanosleep(&t, NULL);
    atomic_store(&holding, 0);
}

/* Records a document handed out, to be matched by its free. */
static void hand_out(char *doc) {
    if (!doc) return;
    pthread_mutex_lock(&record_lock);
    int i = 0;
    while (i < DOCS_MAX && docs[i]) i++;
    if (i < DOCS_MAX) docs[i] = doc;
    pthread_mutex_unlock(&record_lock);
}

char *edclean_scan(const char *dirs_json, const char *options_json) {
    enter(1);
    if (atomic_exchange(&hold_next_scan, 0)) hold();
    copy_text(last_roots, dirs_json);
    copy_text(last_options, options_json);
    char *doc = real.scan(dirs_json, options_json);
    if (doc && atomic_exchange(&spoil_next_scan, 0)) doc[0] = '!';
    hand_out(doc);
    leave();
    return doc;
}

char *edclean_remove(const char *request_json) {
    enter(1);
    copy_text(last_paths, request_json);
    char *doc = real.remove(request_json);
    hand_out(doc);
    leave();
    return doc;
}

static int forward_delete(int (*call)(const char *), const char *json) {
    enter(1);
    copy_text(last_paths, json);
    int n = call(atomic_exchange(&refuse_next_delete, 0) ? "[]" : json);
    leave();
    return n;
}

int edclean_delete_dirs(const char *dirs_json) { return forward_delete(real.delete_dirs, dirs_json); }

int edclean_delete_files(const char *files_json) { return forward_delete(real.delete_files, files_json); }

const char *edclean_last_error(void) {
    enter(0);
    if (atomic_load(&last_caller) != (uintptr_t)pthread_self()) atomic_fetch_add(&stale_reads, 1);
    const char *text = real.last_error();
    leave();
    return text;
}

void edclean_free_string(char *s) {
    enter(0);
    if (s) {
        pthread_mutex_lock(&record_lock);
        int i = 0;
        while (i < DOCS_MAX && docs[i] != s) i++;
        if (i < DOCS_MAX) {
            docs[i] = NULL;
        } else {
            atomic_fetch_add(&bad_frees, 1);
        }
        pthread_mutex_unlock(&record_lock);
    }
    real.free_string(s);
    leave();
}

/* Calls into the probe, calls that began while another was running, error
 * texts read by a thread other than the one that made the latest scan or
 * deletion, frees of pointers no scan returned, documents not yet freed. */
int probe_calls(void) { return atomic_load(&calls); }
int probe_overlaps(void) { return atomic_load(&overlaps); }
int probe_stale_reads(void) { return atomic_load(&stale_reads); }
int probe_bad_frees(void) { return atomic_load(&bad_frees); }
int probe_unfreed(void) {
    pthread_mutex_lock(&record_lock);
    int n = 0;
    for (int i = 0; i < DOCS_MAX; i++) n += docs[i] != NULL;
    pthread_mutex_unlock(&record_lock);
    return n;
}

/* The latest request texts, copied into buf (size TEXT_MAX is enough). */
static void read_text(const char *from, char *buf, size_t size) {
    pthread_mutex_lock(&record_lock);
    snprintf(buf, size, "%s", from);
    pthread_mutex_unlock(&record_lock);
}
void probe_last_roots(char *buf, size_t size) { read_text(last_roots, buf, size); }
void probe_last_options(char *buf, size_t size) { read_text(last_options, buf, size); }
void probe_last_paths(char *buf, size_t size) { read_text(last_paths, buf, size); }

/* The next deletion is sent to the library as an empty array, which it
 * refuses as a whole; the next document returned has its first byte spoilt. */
void probe_refuse_next_delete(void) { atomic_store(&refuse_next_delete, 1); }
void probe_spoil_next_scan(void) { atomic_store(&spoil_next_scan, 1); }

/* The next scan waits inside the library call until probe_release() (or
 * 30 s); probe_holding() is 1 while it waits. */
void probe_hold_next_scan(void) { atomic_store(&hold_next_scan, 1); }
int probe_holding(void) { return atomic_load(&holding); }
void probe_release(void) { atomic_store(&holding, 0); }
