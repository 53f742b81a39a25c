/* The physical reference for the benchmark: only the I/O a verdict needs, and nothing else.
 * One thread walks the tree and queues every .mp3 file (bench/walk_queue.h); 64 threads take
 * paths from the queue and for each open it, fstat it, read a small file (128 KiB or less)
 * whole in one read or a larger one's first and last 16 KiB, and close it. No analysis; the
 * only output is the count of files read.
 *
 *   bare_io <folder>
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

/* NULL once the walk has ended and the queue is empty. */
static char* pop(void) {
  char* path;
  return pop_some(&path, 1, 1) == 1 ? path : NULL;
}

static void* reader(void* unused) {
  (void)unused;
  char* buffer = malloc(WHOLE);
  if (!buffer)
    abort();
  unsigned long done = 0, failed = 0;
  for (char* path; (path = pop()) != NULL; free(path)) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ++failed;
      continue;
    }
    struct stat st;
    int ok = fstat(fd, &st) == 0;
    if (ok && st.st_size <= WHOLE) {
      ok = pread(fd, buffer, (size_t)st.st_size, 0) >= 0;
    } else if (ok) {
      /* Two windows, not the kernel's read-ahead between them. */
      posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
      ok = pread(fd, buffer, WINDOW, 0) >= 0 &&
           pread(fd, buffer + WINDOW, WINDOW, st.st_size - WINDOW) >= 0;
    }
    close(fd);
    if (ok)
      ++done;
    else
      ++failed;
  }
  free(buffer);
  add_counts(done, failed);
  return NULL;
}

int main(int argc, char* argv[]) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  pthread_t threads[READERS];
  for (int i = 0; i < READERS; ++i) {
    int e = pthread_create(&threads[i], NULL, reader, NULL);
    if (e != 0) {
      fprintf(stderr, "pthread_create: %s\n", strerror(e));
      return 1;
    }
  }
  walk_all(argv[1]);
  for (int i = 0; i < READERS; ++i)
    pthread_join(threads[i], NULL);
  return report();
}
