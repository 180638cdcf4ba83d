// The library as a host uses it, for the benchmark.
//
//   edclean_bench_driver scan ROOT      edclean_scan(["ROOT"], "{}"), document to stdout
//   edclean_bench_driver scan-excluding ROOT
//                                       the same with 30 exclusions (20 plain names,
//                                       10 wildcards) that a home directory might use
//   edclean_bench_driver delete ROOT    the scan, then edclean_delete_files of its
//                                       "zero_files" and edclean_delete_dirs of its
//                                       "empty_dirs" array; prints "removed N of M"
//   edclean_bench_driver remove ROOT    the scan, then one edclean_remove of its
//                                       "zero_files" and "empty_dirs"; prints
//                                       "removed N of M"
//   edclean_bench_driver check ROOT MANIFEST [--delete]
//                                       compares the scan with a generator manifest
//                                       (and, with --delete, removes everything found)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <edclean.h>

#include "check.h"
#include "json_text.h"

namespace {

int usage(const char *self) {
    std::fprintf(
        stderr,
        "usage: %s scan ROOT | scan-excluding ROOT | delete ROOT | remove ROOT | check ROOT MANIFEST [--delete]\n",
        self);
    return 2;
}

// Names and patterns excluded by scan-excluding. None matches an entry of
// the benchmark trees, so the scan does the same work and the difference is
// what the exclusions cost. Two wildcards have no literal start or end, so
// every entry is matched against them.
const char *const kExclusions =
    "{\"exclude\":[\"node_modules\",\".git\",\"__pycache__\",\".cache\",\"target\",\"build\",\"dist\","
    "\".venv\",\"venv\",\".tox\",\".idea\",\".vscode\",\"vendor\",\"bower_components\",\".gradle\",\".m2\","
    "\"Pods\",\"DerivedData\",\".svn\",\".hg\","
    "\"*.pyc\",\"*~\",\"#*#\",\".#*\",\"*.swp\",\"~$*\",\"*.bak\",\"[Dd]esktop.ini\",\"*cache*\",\"*.[oa]\"]}";

char *scan_or_complain(const char *root, const char *options = "{}") {
    char *doc = edclean_scan(bench::one_path_array(root).c_str(), options);
    if (!doc) std::fprintf(stderr, "scan refused: %s\n", edclean_last_error());
    return doc;
}

bool write_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

int scan(const char *root, const char *options = "{}") {
    char *doc = scan_or_complain(root, options);
    if (!doc) return 1;
    bool ok = write_all(1, doc, std::strlen(doc)) && write_all(1, "\n", 1);
    edclean_free_string(doc);
    return ok ? 0 : 1;
}

// Counts the strings of a compact array of strings.
int count_strings(std::string_view arr) {
    int n = 0;
    for (size_t i = 1; i < arr.size(); i++) {
        if (arr[i] == '\\') {
            i++;
        } else if (arr[i] == '"') {
            n++;
        }
    }
    return n / 2;
}

// Passes the document's array `member` back in place to remove (its closing
// bracket ends the text for the call). Adds to *listed and *removed.
void remove_member(char *doc, const char *member, int (*remove)(const char *), int *listed, int *removed) {
    std::string_view arr = bench::member_array(doc, member);
    int n = count_strings(arr);
    *listed += n;
    if (n == 0) return;
    char *start = doc + (arr.data() - doc);
    char saved = start[arr.size()];
    start[arr.size()] = '\0';
    int got = remove(start);
    start[arr.size()] = saved;
    if (got > 0) *removed += got;
}

int delete_found(const char *root) {
    char *doc = scan_or_complain(root);
    if (!doc) return 1;
    int listed = 0;
    int removed = 0;
    // Files first: a directory is never listed with files in it.
    remove_member(doc, "zero_files", edclean_delete_files, &listed, &removed);
    remove_member(doc, "empty_dirs", edclean_delete_dirs, &listed, &removed);
    edclean_free_string(doc);
    std::printf("removed %d of %d\n", removed, listed);
    if (removed != listed) std::fprintf(stderr, "last refusal: %s\n", edclean_last_error());
    return removed == listed ? 0 : 1;
}

// Counts the results of an edclean_remove document and those removed.
void count_results(std::string_view doc, int *listed, int *removed) {
    for (size_t at = doc.find("{\"path\":"); at != std::string_view::npos; at = doc.find("{\"path\":", at + 1)) {
        (*listed)++;
    }
    const std::string_view key = "{\"removed\":";
    if (doc.substr(0, key.size()) == key) *removed = std::atoi(doc.data() + key.size());
}

int remove_found(const char *root) {
    char *doc = scan_or_complain(root);
    if (!doc) return 1;
    std::string request = "{\"files\":";
    request += bench::member_array(doc, "zero_files");
    request += ",\"dirs\":";
    request += bench::member_array(doc, "empty_dirs");
    request += "}";
    int listed =
        count_strings(bench::member_array(doc, "zero_files")) + count_strings(bench::member_array(doc, "empty_dirs"));
    edclean_free_string(doc);
    char *answer = edclean_remove(request.c_str());
    if (!answer) {
        std::fprintf(stderr, "remove refused: %s\n", edclean_last_error());
        return 1;
    }
    int results = 0, removed = 0;
    count_results(answer, &results, &removed);
    edclean_free_string(answer);
    std::printf("removed %d of %d\n", removed, listed);
    return removed == listed && results == listed ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return usage(argv[0]);
    std::string_view mode = argv[1];
    if (mode == "scan" && argc == 3) return scan(argv[2]);
    if (mode == "scan-excluding" && argc == 3) return scan(argv[2], kExclusions);
    if (mode == "delete" && argc == 3) return delete_found(argv[2]);
    if (mode == "remove" && argc == 3) return remove_found(argv[2]);
    if (mode == "check" && (argc == 4 || (argc == 5 && std::strcmp(argv[4], "--delete") == 0))) {
        return bench::check(argv[2], argv[3], argc == 5);
    }
    return usage(argv[0]);
}
