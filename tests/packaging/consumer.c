/* A host built against an installed edclean: scans DIR, prints the result,
 * passes its empty directories back for removal and prints the count. It
 * builds its JSON with yyjson, which the package brings along. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <edclean.h>
#include <yyjson.h>

static char *roots_json(const char *dir) {
    yyjson_mut_doc *d = yyjson_mut_doc_new(NULL);
    yyjson_mut_val *arr = yyjson_mut_arr(d);
    yyjson_mut_doc_set_root(d, arr);
    yyjson_mut_arr_add_strcpy(d, arr, dir);
    char *text = yyjson_mut_write(d, 0, NULL);
    yyjson_mut_doc_free(d);
    return text;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    char *roots = roots_json(argv[1]);
    char *doc = edclean_scan(roots, "{}");
    free(roots);
    if (!doc) {
        fprintf(stderr, "scan refused: %s\n", edclean_last_error());
        return 1;
    }
    puts(doc);
    yyjson_doc *parsed = yyjson_read(doc, strlen(doc), 0);
    char *dirs = yyjson_val_write(yyjson_obj_get(yyjson_doc_get_root(parsed), "empty_dirs"), 0, NULL);
    printf("removed %d\n", edclean_delete_dirs(dirs));
    free(dirs);
    yyjson_doc_free(parsed);
    edclean_free_string(doc);
    return 0;
}
