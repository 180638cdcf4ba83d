/*
 * A FUSE file system for the tests that passes everything through to a
 * backing directory, except that it refuses rename flags (RENAME_NOREPLACE,
 * RENAME_EXCHANGE) with EINVAL, as many FUSE file systems do. Runs in the
 * foreground, single-threaded, with libfuse's default cache timeouts:
 *
 *   edclean_test_passthrough BACKING_DIR MOUNT_POINT
 */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

/* Serves each request by repeating it on the backing directory through g_backing, which main opens
   before fuse_main and the path-based callbacks share. pt_open and pt_create leave a backing
   descriptor in fi->fh, which pt_read, pt_write and pt_release then rely on. Failures travel back
   to libfuse as a negative errno. */
static int g_backing = -1; /* the backing directory, opened once */

/* The backing path of a FUSE path: relative to g_backing ("." for "/"). */
static const char *rel(const char *path) { return path[1] ? path + 1 : "."; }

/* The system call is made in the argument, so errno is still its own: -1 with ENOENT (2) becomes
   -2, while a byte count such as 512 passes unchanged. */
static int err(int rc) { return rc < 0 ? -errno : rc; }

/* An open file is answered from its descriptor without a name lookup; otherwise a symbolic link is
   described itself, not its target. */
static int pt_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
    if (fi) return err(fstat((int)fi->fh, st));
    return err(fstatat(g_backing, rel(path), st, AT_SYMLINK_NOFOLLOW));
}

/* Offset 0 in each fill call tells libfuse that the whole directory comes in one pass, so off can
   be ignored. */
static int pt_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t off, struct fuse_file_info *fi,
                      enum fuse_readdir_flags flags) {
    (void)off, (void)fi, (void)flags;
    int fd = openat(g_backing, rel(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return -errno;
    DIR *d = fdopendir(fd);
    if (!d) {
        close(fd);
        return -errno;
    }
    struct dirent *e;
    while ((e = readdir(d)) != NULL) fill(buf, e->d_name, NULL, 0, 0);
    /* Closes fd as well, since fdopendir took it over; only the failure branch above closes it
       directly. */
    closedir(d);
    return 0;
}

static int pt_open(const char *path, struct fuse_file_info *fi) {
    /* With O_NOFOLLOW taken out, a link as the last component is followed instead of failing with
       ELOOP. */
    int fd = openat(g_backing, rel(path), fi->flags & ~O_NOFOLLOW);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int pt_create(const char *path, mode_t mode, struct fuse_file_info *fi) {
    int fd = openat(g_backing, rel(path), fi->flags | O_CREAT, mode);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int pt_read(const char *path, char *buf, size_t n, off_t off, struct fuse_file_info *fi) {
    (void)path;
    return err((int)pread((int)fi->fh, buf, n, off));
}

static int pt_write(const char *path, const char *buf, size_t n, off_t off, struct fuse_file_info *fi) {
    (void)path;
    return err((int)pwrite((int)fi->fh, buf, n, off));
}

static int pt_release(const char *path, struct fuse_file_info *fi) {
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int pt_unlink(const char *path) { return err(unlinkat(g_backing, rel(path), 0)); }
// With --rmdir-takes-files, rmdir first unlinks the regular files inside,
// as a file system whose directories are only prefixes of names may do.
static int g_rmdir_takes_files = 0;

static void unlink_files_in(const char *dir) {
    int fd = openat(g_backing, dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = fd < 0 ? NULL : fdopendir(fd);
    if (!d) {
        if (fd >= 0) close(fd);
        return;
    }
    struct dirent *e;
    while ((e = readdir(d)) != NULL) {
        if (e->d_type == DT_REG) unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

static int pt_rmdir(const char *path) {
    if (g_rmdir_takes_files) unlink_files_in(rel(path));
    return err(unlinkat(g_backing, rel(path), AT_REMOVEDIR));
}
static int pt_mkdir(const char *path, mode_t mode) { return err(mkdirat(g_backing, rel(path), mode)); }

static int pt_rename(const char *from, const char *to, unsigned int flags) {
    /* Refused before the backing directory is touched, so both names stay as they were. Without
       flags, renameat replaces an existing target. */
    if (flags) return -EINVAL;
    return err(renameat(g_backing, rel(from), g_backing, rel(to)));
}

static int pt_truncate(const char *path, off_t size, struct fuse_file_info *fi) {
    if (fi) return err(ftruncate((int)fi->fh, size));
    int fd = openat(g_backing, rel(path), O_WRONLY);
    if (fd < 0) return -errno;
    /* The result is taken before close, which could overwrite errno. */
    int rc = err(ftruncate(fd, size));
    close(fd);
    return rc;
}

static int pt_utimens(const char *path, const struct timespec tv[2], struct fuse_file_info *fi) {
    if (fi) return err(futimens((int)fi->fh, tv));
    return err(utimensat(g_backing, rel(path), tv, AT_SYMLINK_NOFOLLOW));
}

static int pt_statfs(const char *path, struct statvfs *st) {
    (void)path;
    return err(fstatvfs(g_backing, st));
}

/* For operations with no entry here, such as symlink and chmod, libfuse answers ENOSYS. */
static const struct fuse_operations kOps = {
    .getattr = pt_getattr,
    .mkdir = pt_mkdir,
    .unlink = pt_unlink,
    .rmdir = pt_rmdir,
    .rename = pt_rename,
    .truncate = pt_truncate,
    .open = pt_open,
    .read = pt_read,
    .write = pt_write,
    .statfs = pt_statfs,
    .release = pt_release,
    .readdir = pt_readdir,
    .create = pt_create,
    .utimens = pt_utimens,
};

int main(int argc, char **argv) {
    if (argc == 4 && strcmp(argv[3], "--rmdir-takes-files") == 0) {
        g_rmdir_takes_files = 1;
    } else if (argc != 3) {
        fprintf(stderr, "usage: %s BACKING_DIR MOUNT_POINT [--rmdir-takes-files]\n", argv[0]);
        return 2;
    }
    g_backing = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_backing < 0) {
        perror(argv[1]);
        return 1;
    }
    char *args[] = {argv[0], "-f", "-s", "-o", "default_permissions", argv[2], NULL};
    return fuse_main(6, args, &kOps, NULL);
}
