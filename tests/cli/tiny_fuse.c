/* A read-only FUSE file system holding one empty directory, "inner", and
 * one zero-byte file, "zero": something a walk would list if it entered. */
#define FUSE_USE_VERSION 31
#include <errno.h>
#include <fuse.h>
#include <string.h>
#include <sys/stat.h>

static int tiny_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
    (void)fi;
    /* Clearing the whole struct leaves st_size at 0 for every path, which is what makes "zero" a
       zero-byte file; the branches below fill in only the type, mode and link count. */
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0 || strcmp(path, "/inner") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (strcmp(path, "/zero") == 0) {
        st->st_mode = S_IFREG | 0644;
        st->st_nlink = 1;
        return 0;
    }
    return -ENOENT;
}

static int tiny_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t off, struct fuse_file_info *fi,
                        enum fuse_readdir_flags flags) {
    (void)off;
    (void)fi;
    (void)flags;
    /* An offset of 0 in each fill call hands over the whole listing in one pass, which is why
       readdir can ignore off. */
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    if (strcmp(path, "/") == 0) {
        fill(buf, "inner", NULL, 0, 0);
        fill(buf, "zero", NULL, 0, 0);
    } else if (strcmp(path, "/inner") != 0) {
        /* The root has its two entries and "/inner" only the dots, so just other paths end here. */
        return -ENOENT;
    }
    return 0;
}

static const struct fuse_operations kOps = {
    .getattr = tiny_getattr,
    .readdir = tiny_readdir,
};

int main(int argc, char *argv[]) { return fuse_main(argc, argv, &kOps, NULL); }
