/* The physical reference for the benchmark: only the I/O a verdict needs, and nothing else.
 * One thread walks the tree (opendir/readdir, the entry's type, stat only where the entry has
 * none) and queues every file whose name ends in .mp3 (any case); 64 threads take paths from
 * the queue and for each open it, fstat it, read a small file (128 KiB or less) whole in one
 * read or a larger one's first and last 16 KiB, and close it. No analysis; the only output is
 * the count of files read.
 *
 *   bare_io <folder>
 */
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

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

/* NULL once the walk has ended and the queue is empty. */
static char* pop(void) {
  pthread_mutex_lock(&lock);
  while (head == tail && !walk_done)
    pthread_cond_wait(&not_empty, &lock);
  char* path = head == tail ? NULL : slots[head++ % SLOTS];
  pthread_cond_signal(&not_full);
  pthread_mutex_unlock(&lock);
  return path;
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
  pthread_mutex_lock(&lock);
  files_read += done;
  failures += failed;
  pthread_mutex_unlock(&lock);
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
  walk(argv[1]);
  pthread_mutex_lock(&lock);
  walk_done = 1;
  pthread_cond_broadcast(&not_empty);
  pthread_mutex_unlock(&lock);
  for (int i = 0; i < READERS; ++i)
    pthread_join(threads[i], NULL);
  printf("%lu\n", files_read);
  if (failures)
    fprintf(stderr, "%lu files could not be read\n", failures);
  return failures ? 1 : 0;
}
