/* The physical reference for the benchmark: only the I/O a verdict needs, and nothing else.
 * The walk (bench/walk_queue.h) lists the folders and queues every .mp3 file; up to 64 threads,
 * started as files wait, take files from the queue (several at once while many wait), and for
 * each open it, fstat it, read a small file (128 KiB or less) whole in one read, or of
 * a larger one its first 4 KiB, the 4 KiB after its ID3v2 tag where that ends further on, and
 * its last 4 KiB, and close it. No analysis and nothing printed per file; the only output is the
 * count of files read.
 *
 *   bare_io <folder|file>...
 */
#define _GNU_SOURCE

#include "walk_queue.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

/* Files a reader takes at once, at most: the queue gives fewer as fewer wait. */
enum { BATCH = 16 };

static int read_file(struct item it, char* buffer, char* path) {
  const char* name = it.name;
  if (it.folder->path) {
    if (snprintf(path, PATH_MAX, "%s/%s", it.folder->path, it.name) >= PATH_MAX)
      return 0;
    name = path;
  }
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  struct stat st;
  int ok = fstat(fd, &st) == 0;
  if (ok && st.st_size <= WHOLE) {
    ok = pread(fd, buffer, (size_t)st.st_size, 0) >= 0;
  } else if (ok) {
    /* The pages asked for, not the kernel's read-ahead around them. */
    posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    ssize_t n = pread(fd, buffer, HEAD, 0);
    long long end = id3v2_end((unsigned char*)buffer, n);
    ok = n >= 0 && (!block_apart(end, st.st_size) || pread(fd, buffer + HEAD, BLOCK, end) >= 0) &&
         pread(fd, buffer + HEAD + BLOCK, TAIL, st.st_size - TAIL) >= 0;
  }
  close(fd);
  return ok;
}

static void* reader(void* unused) {
  (void)unused;
  /* A descriptor table and credentials of the thread's own, as a reader that scales has: the
   * opens and closes of many threads then share no lock of the table and no count of the
   * process's credentials. The copied table closes what the walk opened, so files are opened by
   * their paths. The kernel makes a thread new credentials whenever one of their flags is set,
   * even to the value it has. */
  close_range(3, ~0U, CLOSE_RANGE_UNSHARE);
  int keep = prctl(PR_GET_KEEPCAPS, 0, 0, 0, 0);
  if (keep >= 0)
    prctl(PR_SET_KEEPCAPS, (unsigned long)keep, 0, 0, 0);
  char* buffer = malloc(WHOLE);
  char* path = malloc(PATH_MAX);
  if (!buffer || !path)
    abort();
  unsigned long done = 0, failed = 0;
  struct item items[BATCH];
  for (int n; (n = pop_some(items, BATCH, 1)) >= 0;)
    for (int i = 0; i < n; ++i) {
      int ok = read_file(items[i], buffer, path);
      finish(items[i].folder);
      if (ok)
        ++done;
      else
        ++failed;
    }
  free(buffer);
  free(path);
  add_counts(done, failed);
  return NULL;
}

static pthread_t threads[READERS];
static int started;

/* Called by the walk's thread alone. */
static int start_reader(void) {
  int e = pthread_create(&threads[started], NULL, reader, NULL);
  if (e != 0) {
    fprintf(stderr, "pthread_create: %s\n", strerror(e));
    return -1;
  }
  ++started;
  return 0;
}

int main(int argc, char* argv[]) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <folder|file>...\n", argv[0]);
    return 2;
  }
  keep_folders = 0; /* the readers' own tables hold none of the walk's descriptors */
  walk_all(argc - 1, argv + 1, start_reader);
  for (int i = 0; i < started; ++i)
    pthread_join(threads[i], NULL);
  return report();
}
