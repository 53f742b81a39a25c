/* The physical reference for the benchmark: only the I/O a verdict needs, and nothing else.
 * The walk (bench/walk_queue.h) lists the folders and queues every .mp3 file; up to 64 threads,
 * started as files wait, take files from the queue one at a time, and for each open it
 * relative to its folder, fstat it, read a small file (128 KiB or less) whole in one read, or of
 * a larger one its first 4 KiB, the 4 KiB after its ID3v2 tag where that ends further on, and
 * its last 4 KiB, and close it. No analysis and nothing printed per file; the only output is the
 * count of files read.
 *
 *   bare_io <folder|file>...
 */
#define _GNU_SOURCE

#include "walk_queue.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* One file at a time: a reader holding several while others have none would lengthen the
 * run's end on slow storage. */
enum { BATCH = 1 };

static int read_file(struct item it, char* buffer) {
  int fd = openat(it.folder->fd, it.name, O_RDONLY | O_CLOEXEC);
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
  char* buffer = malloc(WHOLE);
  if (!buffer)
    abort();
  unsigned long done = 0, failed = 0;
  struct item items[BATCH];
  for (int n; (n = pop_some(items, BATCH, 1)) >= 0;)
    for (int i = 0; i < n; ++i) {
      int ok = read_file(items[i], buffer);
      finish(items[i].folder);
      if (ok)
        ++done;
      else
        ++failed;
    }
  free(buffer);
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
  walk_all(argc - 1, argv + 1, start_reader);
  for (int i = 0; i < started; ++i)
    pthread_join(threads[i], NULL);
  return report();
}
