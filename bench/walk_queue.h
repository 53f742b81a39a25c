/* What the two physical references (bench/bare_io.c, bench/uring_io.c) share, so that they
 * differ only in how they do the I/O: the walk, the bounded queue of paths between it and the
 * readers, and the counts they report. One thread walks the tree (opendir/readdir, the entry's
 * type, stat only where the entry has none) and queues every file whose name ends in .mp3 (any
 * case). Included by one C file each; needs _GNU_SOURCE (asprintf).
 */
#ifndef PADPROBE_BENCH_WALK_QUEUE_H
#define PADPROBE_BENCH_WALK_QUEUE_H

#include <dirent.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

/* Files in flight at once, and what a read takes: a small file whole, a larger one's first and
 * last window. */
enum { READERS = 64, SLOTS = 4 * READERS, WHOLE = 128 * 1024, WINDOW = 16 * 1024 };

static char* slots[SLOTS];
static size_t head, tail;
static int walk_done;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t not_empty = PTHREAD_COND_INITIALIZER;
static pthread_cond_t not_full = PTHREAD_COND_INITIALIZER;
static unsigned long files_read, failures;

static void push(char* path) {
  pthread_mutex_lock(&lock);
  while (tail - head == SLOTS)
    pthread_cond_wait(&not_full, &lock);
  slots[tail++ % SLOTS] = path;
  pthread_cond_signal(&not_empty);
  pthread_mutex_unlock(&lock);
}

/* Up to max paths into out; waits for one only if wait is set. -1 once the walk has ended and
 * the queue is empty. */
static int pop_some(char** out, int max, int wait) {
  pthread_mutex_lock(&lock);
  while (wait && head == tail && !walk_done)
    pthread_cond_wait(&not_empty, &lock);
  int n = 0;
  while (n < max && head != tail)
    out[n++] = slots[head++ % SLOTS];
  int ended = n == 0 && head == tail && walk_done;
  if (n)
    pthread_cond_signal(&not_full);
  pthread_mutex_unlock(&lock);
  return ended ? -1 : n;
}

static int is_mp3(const char* name) {
  size_t n = strlen(name);
  return n >= 4 && strcasecmp(name + n - 4, ".mp3") == 0;
}

static void walk(const char* folder) {
  DIR* dir = opendir(folder);
  if (!dir)
    return;
  for (struct dirent* e; (e = readdir(dir)) != NULL;) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
      continue;
    char* path;
    if (asprintf(&path, "%s/%s", folder, e->d_name) < 0)
      abort();
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      type = lstat(path, &st) != 0 ? DT_UNKNOWN : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_DIR) {
      walk(path);
      free(path);
    } else if (type == DT_REG && is_mp3(e->d_name)) {
      push(path);
    } else {
      free(path);
    }
  }
  closedir(dir);
}

/* Walks the folder, then tells the readers that no more paths come. */
static void walk_all(const char* folder) {
  walk(folder);
  pthread_mutex_lock(&lock);
  walk_done = 1;
  pthread_cond_broadcast(&not_empty);
  pthread_mutex_unlock(&lock);
}

/* A reader's counts, added to the run's once it ends. */
static void add_counts(unsigned long done, unsigned long failed) {
  pthread_mutex_lock(&lock);
  files_read += done;
  failures += failed;
  pthread_mutex_unlock(&lock);
}

/* The only output: the count of files read; the exit code is 1 when any could not be. */
static int report(void) {
  printf("%lu\n", files_read);
  if (failures)
    fprintf(stderr, "%lu files could not be read\n", failures);
  return failures ? 1 : 0;
}

#endif
