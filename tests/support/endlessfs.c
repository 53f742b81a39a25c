/* A read-only FUSE file system of two files, for the end-to-end tests of reads from sources
 * that do not end:
 *
 *   endless.mp3  reports a size of 10 bytes but gives zero bytes at any offset, for ever
 *                (direct_io, so that the kernel asks for every read and caches nothing);
 *   real.mp3     the bytes of a real file given on the command line.
 *
 * A listing gives them in that order.
 *
 *   endlessfs <real file> <mountpoint> [fuse options]
 */
#define FUSE_USE_VERSION 35
#define _GNU_SOURCE

#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char endless_name[] = "endless.mp3";
static const char real_name[] = "real.mp3";
static const off_t endless_size = 10;
static int real_fd = -1;

static int endless_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  (void)fi;
  memset(st, 0, sizeof *st);
  if (strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0555;
    st->st_nlink = 2;
    return 0;
  }
  if (strcmp(path + 1, endless_name) == 0) {
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = endless_size;
    return 0;
  }
  if (strcmp(path + 1, real_name) == 0) {
    if (fstat(real_fd, st) != 0)
      return -errno;
    st->st_mode = S_IFREG | 0444;
    return 0;
  }
  return -ENOENT;
}

static int endless_open(const char* path, struct fuse_file_info* fi) {
  if ((fi->flags & O_ACCMODE) != O_RDONLY)
    return -EACCES;
  if (strcmp(path + 1, endless_name) == 0) {
    fi->direct_io = 1;
    return 0;
  }
  return strcmp(path + 1, real_name) == 0 ? 0 : -ENOENT;
}

static int endless_read(const char* path, char* buf, size_t size, off_t offset,
                        struct fuse_file_info* fi) {
  (void)fi;
  if (strcmp(path + 1, endless_name) == 0) {
    memset(buf, 0, size);
    return (int)size;
  }
  ssize_t n = pread(real_fd, buf, size, offset);
  return n < 0 ? -errno : (int)n;
}

static int endless_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset,
                           struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
  (void)offset;
  (void)fi;
  (void)flags;
  if (strcmp(path, "/") != 0)
    return -ENOENT;
  fill(buf, ".", NULL, 0, 0);
  fill(buf, "..", NULL, 0, 0);
  fill(buf, endless_name, NULL, 0, 0);
  fill(buf, real_name, NULL, 0, 0);
  return 0;
}

static const struct fuse_operations endless_ops = {
    .getattr = endless_getattr,
    .open = endless_open,
    .read = endless_read,
    .readdir = endless_readdir,
};

int main(int argc, char* argv[]) {
  if (argc < 3) {
    fprintf(stderr, "usage: endlessfs <real file> <mountpoint> [fuse options]\n");
    return 2;
  }
  real_fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (real_fd < 0) {
    perror(argv[1]);
    return 2;
  }
  argv[1] = argv[0];
  return fuse_main(argc - 1, argv + 1, &endless_ops, NULL);
}
