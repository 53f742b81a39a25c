/* A read-only FUSE passthrough of a folder that waits a fixed time on every operation, as a
 * share over a network does, and serves many requests at once so that a client that keeps
 * many files in flight can overlap the waits.
 *
 *   slowfs [--delay-us=N] [--plus] [--timeout=S] [--stats=FILE] [--hold=SUFFIX]
 *          [--hold-ms=N] [--serial-lookups] <source> <mountpoint> [fuse options]
 *
 * --delay-us   wait before answering each operation (default 5000)
 * --timeout    seconds the kernel may cache entries and attributes (default 1)
 * --plus       answer readdirplus with full attributes, so that the listing also fills the
 *              attribute cache (NFS does this); without it a listing gives only the entry type
 * --stats      on unmount, write the count of each operation and the bytes read to FILE
 * --hold       the first open of a file whose path ends in SUFFIX waits --hold-ms more
 *              (default 2000), as a share does on a file it must first fetch from slow media
 * --serial-lookups  one lookup at a time per folder, as a server written the common way is
 *              (libfuse's default, without parallel directory operations): the kernel queues a
 *              folder's lookups behind each other, and so does this server
 */
#define FUSE_USE_VERSION 35
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <linux/fuse.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

struct options {
  unsigned delay_us;
  double timeout;
  int plus;
  const char* stats;
  const char* hold;
  unsigned hold_ms;
  int serial_lookups;
};

static struct options opts = {5000, 1.0, 0, NULL, NULL, 2000, 0};
static atomic_int held;
static int source_fd = -1;

enum op {
  OP_GETATTR,
  OP_READLINK,
  OP_OPEN,
  OP_READ,
  OP_STATFS,
  OP_FLUSH,
  OP_RELEASE,
  OP_OPENDIR,
  OP_READDIR,
  OP_RELEASEDIR,
  OP_ACCESS,
  OP_COUNT
};
static const char* const op_names[OP_COUNT] = {"getattr", "readlink",   "open",    "read",
                                               "statfs",  "flush",      "release", "opendir",
                                               "readdir", "releasedir", "access"};
static atomic_ulong op_counts[OP_COUNT];
static atomic_ulong bytes_read;

static void sleep_us(unsigned long us) {
  struct timespec t = {(time_t)(us / 1000000), (long)(us % 1000000) * 1000};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

static int ends_with(const char* text, const char* suffix) {
  size_t n = strlen(text), m = strlen(suffix);
  return n >= m && strcmp(text + n - m, suffix) == 0;
}

/* The round trip every request pays. */
static void wait_for(enum op op) {
  atomic_fetch_add_explicit(&op_counts[op], 1, memory_order_relaxed);
  sleep_us(opts.delay_us);
}

/* FUSE paths start with '/'; they are resolved below the source folder's descriptor. */
static const char* relative(const char* path) {
  while (*path == '/')
    ++path;
  return *path ? path : ".";
}

/* With --serial-lookups, a lookup (a getattr by path) holds its folder's lock for its wait.
 * Folders share locks by a hash of their path: a collision only queues a little more. */
enum { FOLDER_LOCKS = 1024 };
static pthread_mutex_t folder_locks[FOLDER_LOCKS];

static pthread_mutex_t* folder_lock(const char* path) {
  const char* end = strrchr(path, '/');
  unsigned long hash = 5381;
  for (const char* c = path; c < end; ++c)
    hash = hash * 33 + (unsigned char)*c;
  return &folder_locks[hash % FOLDER_LOCKS];
}

static int slow_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  pthread_mutex_t* lock = opts.serial_lookups && !fi ? folder_lock(path) : NULL;
  if (lock)
    pthread_mutex_lock(lock);
  wait_for(OP_GETATTR);
  int r = fi ? fstat((int)fi->fh, st) : fstatat(source_fd, relative(path), st, AT_SYMLINK_NOFOLLOW);
  int e = errno;
  if (lock)
    pthread_mutex_unlock(lock);
  return r == 0 ? 0 : -e;
}

static int slow_readlink(const char* path, char* buf, size_t size) {
  wait_for(OP_READLINK);
  ssize_t n = readlinkat(source_fd, relative(path), buf, size - 1);
  if (n < 0)
    return -errno;
  buf[n] = '\0';
  return 0;
}

static int slow_access(const char* path, int mask) {
  wait_for(OP_ACCESS);
  if (mask & W_OK)
    return -EROFS;
  return faccessat(source_fd, relative(path), mask, 0) == 0 ? 0 : -errno;
}

static int slow_open(const char* path, struct fuse_file_info* fi) {
  wait_for(OP_OPEN);
  if ((fi->flags & O_ACCMODE) != O_RDONLY)
    return -EROFS;
  if (opts.hold && ends_with(path, opts.hold) && !atomic_exchange(&held, 1))
    sleep_us(opts.hold_ms * 1000UL);
  int fd = openat(source_fd, relative(path), O_RDONLY | O_NOFOLLOW);
  if (fd < 0)
    return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int slow_read(const char* path, char* buf, size_t size, off_t offset,
                     struct fuse_file_info* fi) {
  (void)path;
  wait_for(OP_READ);
  ssize_t n = pread((int)fi->fh, buf, size, offset);
  if (n < 0)
    return -errno;
  atomic_fetch_add_explicit(&bytes_read, (unsigned long)n, memory_order_relaxed);
  return (int)n;
}

static int slow_statfs(const char* path, struct statvfs* sv) {
  (void)path;
  wait_for(OP_STATFS);
  return fstatvfs(source_fd, sv) == 0 ? 0 : -errno;
}

static int slow_flush(const char* path, struct fuse_file_info* fi) {
  (void)path;
  (void)fi;
  wait_for(OP_FLUSH);
  return 0;
}

static int slow_release(const char* path, struct fuse_file_info* fi) {
  (void)path;
  wait_for(OP_RELEASE);
  close((int)fi->fh);
  return 0;
}

static int slow_opendir(const char* path, struct fuse_file_info* fi) {
  wait_for(OP_OPENDIR);
  int fd = openat(source_fd, relative(path), O_RDONLY | O_DIRECTORY);
  if (fd < 0)
    return -errno;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    int e = errno;
    close(fd);
    return -e;
  }
  fi->fh = (uint64_t)(uintptr_t)dir;
  return 0;
}

/* The whole listing in one answer (offset 0 to the filler), each entry with its type so the
 * kernel can give d_type; with --plus also the attributes, from one fstatat per entry. */
static int slow_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset,
                        struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
  (void)path;
  (void)offset;
  wait_for(OP_READDIR);
  DIR* dir = (DIR*)(uintptr_t)fi->fh;
  rewinddir(dir);
  int plus = opts.plus && (flags & FUSE_READDIR_PLUS);
  for (struct dirent* e; (e = readdir(dir)) != NULL;) {
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_ino = e->d_ino;
    st.st_mode = (mode_t)DTTOIF(e->d_type);
    if ((plus || e->d_type == DT_UNKNOWN) && strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) {
      if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        continue;
    }
    if (fill(buf, e->d_name, &st, 0, plus ? FUSE_FILL_DIR_PLUS : 0))
      break;
  }
  return 0;
}

static int slow_releasedir(const char* path, struct fuse_file_info* fi) {
  (void)path;
  wait_for(OP_RELEASEDIR);
  closedir((DIR*)(uintptr_t)fi->fh);
  return 0;
}

/* libfuse 3.14 never puts FUSE_PARALLEL_DIROPS into its reply to the kernel's INIT, even when
 * asked to. The reply is the next write after the init callback returns, so this writev, which
 * the dynamic linker binds libfuse's call to, sets the flag in it. */
static atomic_int patch_init_reply;

ssize_t writev(int fd, const struct iovec* iov, int count) {
  if (atomic_load(&patch_init_reply) && atomic_exchange(&patch_init_reply, 0) && count == 2 &&
      iov[0].iov_len == sizeof(struct fuse_out_header) &&
      iov[1].iov_len >= sizeof(struct fuse_init_out)) {
    struct fuse_init_out reply;
    memcpy(&reply, iov[1].iov_base, sizeof reply);
    reply.flags |= FUSE_PARALLEL_DIROPS;
    struct iovec patched[3] = {
        iov[0],
        {&reply, sizeof reply},
        {(char*)iov[1].iov_base + sizeof reply, iov[1].iov_len - sizeof reply}};
    return syscall(SYS_writev, fd, patched, 3);
  }
  return syscall(SYS_writev, fd, iov, count);
}

static void* slow_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  cfg->entry_timeout = opts.timeout;
  cfg->attr_timeout = opts.timeout;
  cfg->negative_timeout = opts.timeout;
  /* Pages are dropped at each open, as a share's client revalidates on open. */
  cfg->kernel_cache = 0;
  /* Room for many read-ahead requests in flight; the kernel's default is 12. */
  conn->max_background = 128;
  /* Lookups and listings in one folder at once, as NFS allows; the kernel serialises them
   * per folder otherwise. */
  if ((conn->capable & FUSE_CAP_PARALLEL_DIROPS) && !opts.serial_lookups)
    atomic_store(&patch_init_reply, 1);
  conn->congestion_threshold = 96;
  return NULL;
}

static void slow_destroy(void* data) {
  (void)data;
  if (!opts.stats)
    return;
  FILE* f = fopen(opts.stats, "w");
  if (!f)
    return;
  for (int i = 0; i < OP_COUNT; ++i)
    fprintf(f, "%s %lu\n", op_names[i], atomic_load(&op_counts[i]));
  fprintf(f, "bytes %lu\n", atomic_load(&bytes_read));
  fclose(f);
}

static const struct fuse_operations slow_ops = {
    .getattr = slow_getattr,
    .readlink = slow_readlink,
    .open = slow_open,
    .read = slow_read,
    .statfs = slow_statfs,
    .flush = slow_flush,
    .release = slow_release,
    .opendir = slow_opendir,
    .readdir = slow_readdir,
    .releasedir = slow_releasedir,
    .init = slow_init,
    .destroy = slow_destroy,
    .access = slow_access,
};

#define OPTION(t, p)                                                                               \
  { t, offsetof(struct options, p), 1 }
static const struct fuse_opt option_spec[] = {OPTION("--delay-us=%u", delay_us),
                                              OPTION("--timeout=%lf", timeout),
                                              OPTION("--plus", plus),
                                              OPTION("--stats=%s", stats),
                                              OPTION("--hold=%s", hold),
                                              OPTION("--hold-ms=%u", hold_ms),
                                              OPTION("--serial-lookups", serial_lookups),
                                              FUSE_OPT_END};

static const char* source_path;

static int take_source(void* data, const char* arg, int key, struct fuse_args* out) {
  (void)data;
  (void)out;
  if (key == FUSE_OPT_KEY_NONOPT && !source_path) {
    source_path = arg;
    return 0;
  }
  return 1;
}

int main(int argc, char* argv[]) {
  struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
  if (fuse_opt_parse(&args, &opts, option_spec, take_source) != 0)
    return 1;
  if (!source_path) {
    fprintf(stderr,
            "usage: %s [--delay-us=N] [--plus] [--timeout=S] [--stats=FILE] [--hold=SUFFIX] "
            "[--hold-ms=N] [--serial-lookups] <source> <mountpoint> [fuse options]\n",
            argv[0]);
    return 1;
  }
  for (int i = 0; i < FOLDER_LOCKS; ++i)
    pthread_mutex_init(&folder_locks[i], NULL);
  source_fd = open(source_path, O_RDONLY | O_DIRECTORY);
  if (source_fd < 0) {
    perror(source_path);
    return 1;
  }
  /* Many requests at once: libfuse's default is 10 worker threads. Options given later win. */
  fuse_opt_insert_arg(&args, 1,
                      "-oro,default_permissions,max_threads=256,max_idle_threads=256,"
                      "fsname=slowfs");
  int r = fuse_main(args.argc, args.argv, &slow_ops, NULL);
  fuse_opt_free_args(&args);
  close(source_fd);
  return r;
}
