// faultfs: a FUSE file system that passes a backing folder through and breaks on demand, so
// that the tests can show what kelvad-export does on a disk that fails.
//
//   faultfs BACKING MOUNTPOINT [-f] [-o OPTION,...]
//
//   eio_from=N    reads at byte N or later fail with EIO (of every file, or see eio_name); with
//                 N a multiple of the page size, the bytes before N all read
//   eio_name=S    eio_from only for files whose path holds S
//   close_eio=1   flush, fsync and release of a file opened for writing fail with EIO
//   keep_cache=1  opening a file keeps what the page cache holds of it (else the kernel drops it)
//
// Inode numbers are libfuse's own (no use_ino): two hard links to one file show two st_ino, as
// on some network and FUSE file systems, so a same-file check by st_dev and st_ino misses them.
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

struct Settings {
    char* backing;
    char* eioName;
    long long eioFrom;  // -1: reads never fail
    int closeEio;
    int keepCache;
};

static struct Settings settings = {NULL, NULL, -1, 0, 0};
static int root = -1;  // the backing folder, for the *at calls

// What an open file carries: its descriptor in the backing folder and how it was opened.
struct Open {
    int fd;
    int writable;
    int failsReads;
};

// The path in the backing folder, relative to `root`.
static const char* Backing(const char* path)
{
    while (*path == '/')
        ++path;
    return *path ? path : ".";
}

static struct Open* Held(const struct fuse_file_info* fi)
{
    return (struct Open*)(uintptr_t)fi->fh;
}

static int Hold(const char* path, int fd, int flags, struct fuse_file_info* fi)
{
    struct Open* open = malloc(sizeof *open);
    if (!open) {
        close(fd);
        return -ENOMEM;
    }
    open->fd = fd;
    open->writable = (flags & O_ACCMODE) != O_RDONLY;
    open->failsReads =
        settings.eioFrom >= 0 && (!settings.eioName || strstr(path, settings.eioName) != NULL);
    fi->fh = (uint64_t)(uintptr_t)open;
    fi->keep_cache = settings.keepCache ? 1u : 0u;
    return 0;
}

static int Fail(void)
{
    return -errno;
}

static int FsGetattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    const int rc =
        fi ? fstat(Held(fi)->fd, st) : fstatat(root, Backing(path), st, AT_SYMLINK_NOFOLLOW);
    return rc == 0 ? 0 : Fail();
}

static int FsReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset,
                     struct fuse_file_info* fi, enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    const int fd = openat(root, Backing(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return Fail();
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return Fail();
    }
    for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
        struct stat st;
        memset(&st, 0, sizeof st);
        st.st_mode = (mode_t)DTTOIF(entry->d_type);
        if (fill(buf, entry->d_name, &st, 0, 0))
            break;
    }
    closedir(dir);
    return 0;
}

static int FsOpen(const char* path, struct fuse_file_info* fi)
{
    const int fd = openat(root, Backing(path), fi->flags & ~O_NOFOLLOW);
    return fd < 0 ? Fail() : Hold(path, fd, fi->flags, fi);
}

static int FsCreate(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    const int fd = openat(root, Backing(path), fi->flags | O_CREAT, mode);
    return fd < 0 ? Fail() : Hold(path, fd, fi->flags, fi);
}

static int FsRead(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)path;
    const struct Open* open = Held(fi);
    // A read that reaches past the failing byte fails whole: a short read would tell the kernel
    // that the file ends there. The kernel then reads page by page up to that byte.
    if (open->failsReads && (long long)offset + (long long)size > settings.eioFrom)
        return -EIO;
    const ssize_t n = pread(open->fd, buf, size, offset);
    return n < 0 ? Fail() : (int)n;
}

static int FsWrite(const char* path, const char* buf, size_t size, off_t offset,
                   struct fuse_file_info* fi)
{
    (void)path;
    const ssize_t n = pwrite(Held(fi)->fd, buf, size, offset);
    return n < 0 ? Fail() : (int)n;
}

static int FsTruncate(const char* path, off_t size, struct fuse_file_info* fi)
{
    if (fi)
        return ftruncate(Held(fi)->fd, size) == 0 ? 0 : Fail();
    const int fd = openat(root, Backing(path), O_WRONLY);
    if (fd < 0)
        return Fail();
    const int rc = ftruncate(fd, size) == 0 ? 0 : Fail();
    close(fd);
    return rc;
}

static int FsUnlink(const char* path)
{
    return unlinkat(root, Backing(path), 0) == 0 ? 0 : Fail();
}

static int FsMkdir(const char* path, mode_t mode)
{
    return mkdirat(root, Backing(path), mode) == 0 ? 0 : Fail();
}

static int FsRmdir(const char* path)
{
    return unlinkat(root, Backing(path), AT_REMOVEDIR) == 0 ? 0 : Fail();
}

static int FsRename(const char* from, const char* to, unsigned int flags)
{
    return renameat2(root, Backing(from), root, Backing(to), flags) == 0 ? 0 : Fail();
}

static int FsLink(const char* from, const char* to)
{
    return linkat(root, Backing(from), root, Backing(to), 0) == 0 ? 0 : Fail();
}

static int FsChmod(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    const int rc = fi ? fchmod(Held(fi)->fd, mode) : fchmodat(root, Backing(path), mode, 0);
    return rc == 0 ? 0 : Fail();
}

static int FsChown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi)
{
    const int rc = fi ? fchown(Held(fi)->fd, uid, gid)
                      : fchownat(root, Backing(path), uid, gid, AT_SYMLINK_NOFOLLOW);
    return rc == 0 ? 0 : Fail();
}

static int FsUtimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi)
{
    const int rc =
        fi ? futimens(Held(fi)->fd, tv) : utimensat(root, Backing(path), tv, AT_SYMLINK_NOFOLLOW);
    return rc == 0 ? 0 : Fail();
}

static int FsStatfs(const char* path, struct statvfs* st)
{
    (void)path;
    return fstatvfs(root, st) == 0 ? 0 : Fail();
}

static int FailsClose(const struct fuse_file_info* fi)
{
    return settings.closeEio && Held(fi)->writable;
}

static int FsFlush(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    return FailsClose(fi) ? -EIO : 0;
}

static int FsFsync(const char* path, int dataOnly, struct fuse_file_info* fi)
{
    (void)path;
    if (FailsClose(fi))
        return -EIO;
    const int fd = Held(fi)->fd;
    return (dataOnly ? fdatasync(fd) : fsync(fd)) == 0 ? 0 : Fail();
}

static int FsRelease(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    struct Open* open = Held(fi);
    const int fails = FailsClose(fi);
    close(open->fd);
    free(open);
    return fails ? -EIO : 0;
}

static void* FsInit(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    (void)conn;
    cfg->use_ino = 0;
    // Sizes and links change under the tests' eyes; ask the backing folder every time.
    cfg->attr_timeout = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    return NULL;
}

static const struct fuse_operations operations = {
    .init = FsInit,
    .getattr = FsGetattr,
    .readdir = FsReaddir,
    .open = FsOpen,
    .create = FsCreate,
    .read = FsRead,
    .write = FsWrite,
    .truncate = FsTruncate,
    .unlink = FsUnlink,
    .mkdir = FsMkdir,
    .rmdir = FsRmdir,
    .rename = FsRename,
    .link = FsLink,
    .chmod = FsChmod,
    .chown = FsChown,
    .utimens = FsUtimens,
    .statfs = FsStatfs,
    .flush = FsFlush,
    .fsync = FsFsync,
    .release = FsRelease,
};

static const struct fuse_opt options[] = {
    {"eio_from=%lld", offsetof(struct Settings, eioFrom), 0},
    {"eio_name=%s", offsetof(struct Settings, eioName), 0},
    {"close_eio=%d", offsetof(struct Settings, closeEio), 0},
    {"keep_cache=%d", offsetof(struct Settings, keepCache), 0},
    FUSE_OPT_END,
};

// The first argument that is no option is the backing folder; the next is the mount point,
// which libfuse takes.
static int TakeBacking(void* data, const char* arg, int key, struct fuse_args* args)
{
    (void)data;
    (void)args;
    if (key == FUSE_OPT_KEY_NONOPT && !settings.backing) {
        settings.backing = realpath(arg, NULL);
        if (!settings.backing) {
            fprintf(stderr, "faultfs: %s: %s\n", arg, strerror(errno));
            exit(2);
        }
        return 0;
    }
    return 1;
}

int main(int argc, char* argv[])
{
    struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
    if (fuse_opt_parse(&args, &settings, options, TakeBacking) != 0)
        return 2;
    if (!settings.backing) {
        fprintf(stderr, "usage: faultfs BACKING MOUNTPOINT [-f] [-o eio_from=N,eio_name=S,"
                        "close_eio=1,keep_cache=1]\n");
        return 2;
    }
    root = open(settings.backing, O_RDONLY | O_DIRECTORY);
    if (root < 0) {
        fprintf(stderr, "faultfs: %s: %s\n", settings.backing, strerror(errno));
        return 2;
    }
    const int rc = fuse_main(args.argc, args.argv, &operations, NULL);
    fuse_opt_free_args(&args);
    return rc;
}
