/* Scans one directory with the default options and prints the result. */
#include <stdio.h>
#include <string.h>

#include <edclean.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    /* Paths travel as JSON strings: escape them properly (a JSON library
     * does it for you). This example only accepts names without '"' or '\'. */
    if (strpbrk(argv[1], "\"\\")) return 2;
    char roots[4200];
    snprintf(roots, sizeof roots, "[\"%s\"]", argv[1]);

    char *doc = edclean_scan(roots, "{}");
    if (!doc) {
        fprintf(stderr, "scan refused: %s\n", edclean_last_error());
        return 1;
    }
    puts(doc); /* {"empty_dirs":[...],"zero_files":[...],"scanned_dirs":N} */
    edclean_free_string(doc);
    return 0;
}
