/* What the two physical references (bench/bare_io.c, bench/uring_io.c) share, so that they
 * differ only in how they do the I/O: the walk, the queue of files between it and the readers,
 * and the counts they report. Included by one C file each; needs _GNU_SOURCE.
 *
 * The walk is made to be no bottleneck: LISTERS threads list folders at once (opendir/readdir,
 * the entry's type, fstatat only where the entry has none), every file whose name ends in .mp3
 * (any case) is queued under its folder, and the readers take files from the listed folders in
 * turn, one folder after another. So a server that answers one lookup at a time per folder
 * still has a lookup in flight in every folder. A reader opens a file by its folder's path and
 * its name, or relative to the folder's descriptor, which is closed once the folder's last file
 * is read. Arguments are folders, walked, or files, read as given.
 */
#ifndef PADPROBE_BENCH_WALK_QUEUE_H
#define PADPROBE_BENCH_WALK_QUEUE_H

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* Files in flight at once, and what a read takes: a small file whole; of a larger one a page
 * each of its head, of the block after its ID3v2 tag where the tag ends past the head, and of
 * its tail (ID3v1 and a small APE tag with the audio before them): what a verdict reads, about
 * 3.5 KB at each place. AHEAD bounds the files listed and not yet taken, so memory stays flat. */
enum {
  READERS = 64,
  LISTERS = 8,
  AHEAD = 8192,
  WHOLE = 128 * 1024,
  HEAD = 4096,
  BLOCK = 4096,
  TAIL = 4096
};

/* Where the audio starts: after an ID3v2 tag (and its footer), else 0. */
static long long id3v2_end(const unsigned char* head, long long n) {
  if (n < 10 || memcmp(head, "ID3", 3) != 0)
    return 0;
  long long size = (long long)(head[6] & 0x7f) << 21 | (head[7] & 0x7f) << 14 |
                   (head[8] & 0x7f) << 7 | (head[9] & 0x7f);
  return 10 + size + (head[5] & 0x10 ? 10 : 0);
}

/* Whether the block after the tag needs a read of its own. */
static int block_apart(long long end, long long size) {
  return end + BLOCK > HEAD && end < size - TAIL;
}

struct folder {
  DIR* dir;    /* NULL for the files given as arguments */
  int fd;      /* dirfd(dir), or AT_FDCWD */
  char* path;  /* the folder's path, NULL for the files given: their names are paths */
  char** names;
  size_t count, taken;
  size_t finished; /* atomic: readers count their files without the lock */
  int owns_names;
  struct folder *prev, *next; /* in the turn while it has files not taken */
};

struct item {
  struct folder* folder;
  const char* name;
};

struct job {
  char* path;
  struct job* next;
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t not_empty = PTHREAD_COND_INITIALIZER;
static pthread_cond_t not_full = PTHREAD_COND_INITIALIZER;
static pthread_cond_t more_jobs = PTHREAD_COND_INITIALIZER;
static pthread_cond_t starter = PTHREAD_COND_INITIALIZER;
static int idle_readers, idle_listers, listers, readers;
static struct folder* turn;  /* the folder whose file is taken next */
static size_t waiting_files; /* listed, not yet taken */
static struct job* jobs;
static size_t open_jobs; /* queued or being listed */
static int walk_done;
static unsigned long files_read, failures;
/* Whether readers open files relative to their folder's descriptor; else a folder is closed as
 * soon as it is listed. */
static int keep_folders = 1;

static int is_mp3(const char* name) {
  size_t n = strlen(name);
  return n >= 4 && strcasecmp(name + n - 4, ".mp3") == 0;
}

static void release_folder(struct folder* f) {
  if (f->dir)
    closedir(f->dir);
  free(f->path);
  if (f->owns_names)
    for (size_t i = 0; i < f->count; ++i)
      free(f->names[i]);
  free(f->names);
  free(f);
}

/* Under the lock: the folder's files join the turn, just before the folder taken next. */
static void enqueue(struct folder* f) {
  if (turn) {
    f->next = turn;
    f->prev = turn->prev;
    turn->prev->next = f;
    turn->prev = f;
  } else {
    f->next = f->prev = f;
    turn = f;
  }
  waiting_files += f->count;
  pthread_cond_broadcast(&not_empty);
  pthread_cond_signal(&starter);
}

/* Up to max files into out, and no more than a share of those waiting that leaves every reader
 * that may start theirs (so cached files cost few trips to the lock, and slow storage keeps all
 * its readers busy, with none holding several at the run's end); waits for one only if wait is
 * set. -1 once the walk has ended and no file is left. */
static int pop_some(struct item* out, int max, int wait) {
  pthread_mutex_lock(&lock);
  ++idle_readers;
  while (wait && !turn && !walk_done)
    pthread_cond_wait(&not_empty, &lock);
  --idle_readers;
  size_t share = waiting_files / (4 * READERS);
  if (share < (size_t)max)
    max = share > 1 ? (int)share : 1;
  int n = 0;
  while (n < max && turn) {
    struct folder* f = turn;
    out[n].folder = f;
    out[n++].name = f->names[f->taken++];
    turn = f->next;
    if (f->taken == f->count) {
      if (f->next == f) {
        turn = NULL;
      } else {
        f->prev->next = f->next;
        f->next->prev = f->prev;
      }
    }
  }
  int ended = n == 0 && !turn && walk_done;
  if (n && !turn)
    pthread_cond_signal(&starter);
  waiting_files -= (size_t)n;
  if (n && waiting_files < AHEAD / 2)
    pthread_cond_broadcast(&not_full);
  pthread_mutex_unlock(&lock);
  return ended ? -1 : n;
}

/* A file read: its folder goes once its files are all read and its listing has ended. */
static size_t files_finished; /* atomic: the starter's sign that readers make progress */

static void finish(struct folder* f) {
  __atomic_add_fetch(&files_finished, 1, __ATOMIC_RELAXED);
  size_t count = f->count; /* read before the count that may free it */
  if (__atomic_add_fetch(&f->finished, 1, __ATOMIC_ACQ_REL) == count)
    release_folder(f);
}

static void push_job(char* path) {
  struct job* j = malloc(sizeof *j);
  if (!j)
    abort();
  j->path = path;
  pthread_mutex_lock(&lock);
  j->next = jobs;
  jobs = j;
  ++open_jobs;
  pthread_cond_signal(&more_jobs);
  pthread_cond_signal(&starter);
  pthread_mutex_unlock(&lock);
}

static void add_name(struct folder* f, size_t* room, const char* name) {
  if (f->count == *room) {
    *room = *room ? 2 * *room : 64;
    f->names = realloc(f->names, *room * sizeof *f->names);
    if (!f->names)
      abort();
  }
  if (!(f->names[f->count++] = strdup(name)))
    abort();
}

/* Lists one folder: its sub-folders become jobs, its files one batch in the turn. */
static void list(char* path) {
  DIR* dir = opendir(path);
  if (!dir) {
    free(path);
    return;
  }
  struct folder* f = calloc(1, sizeof *f);
  if (!f)
    abort();
  f->dir = dir;
  f->fd = dirfd(dir);
  f->path = path;
  f->owns_names = 1;
  size_t room = 0;
  for (struct dirent* e; (e = readdir(dir)) != NULL;) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
      continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      type = fstatat(f->fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ? DT_UNKNOWN
             : S_ISDIR(st.st_mode)                                  ? DT_DIR
                                                                     : DT_REG;
    }
    if (type == DT_DIR) {
      char* sub;
      if (asprintf(&sub, "%s/%s", path, e->d_name) < 0)
        abort();
      push_job(sub);
    } else if (type == DT_REG && is_mp3(e->d_name)) {
      add_name(f, &room, e->d_name);
    }
  }
  if (f->count == 0) {
    release_folder(f);
    return;
  }
  if (!keep_folders) {
    closedir(dir);
    f->dir = NULL;
    f->fd = -1;
  }
  pthread_mutex_lock(&lock);
  enqueue(f);
  pthread_mutex_unlock(&lock);
}

static void* lister(void* unused) {
  (void)unused;
  pthread_mutex_lock(&lock);
  for (;;) {
    ++idle_listers;
    while (open_jobs && (!jobs || waiting_files >= AHEAD))
      pthread_cond_wait(jobs ? &not_full : &more_jobs, &lock);
    --idle_listers;
    if (!open_jobs)
      break;
    struct job* j = jobs;
    jobs = j->next;
    pthread_mutex_unlock(&lock);
    list(j->path);
    free(j);
    pthread_mutex_lock(&lock);
    if (--open_jobs == 0) {
      walk_done = 1;
      pthread_cond_broadcast(&more_jobs);
      pthread_cond_broadcast(&not_empty);
      pthread_cond_signal(&starter);
    }
  }
  pthread_mutex_unlock(&lock);
  return NULL;
}

/* Walks the arguments' folders and queues the files among them; returns once the walk has
 * ended and every file is taken. Threads start as they are needed, not all up front: a run of a
 * few cached files pays for few. While files wait and no reader is idle, another reader is
 * started by start_reader (NULL: the caller has its own) every STARTER_US: up to one per CPU
 * while the files waiting do not shrink, and past that, up to READERS, while no file is
 * finished in between (the readers wait for storage); a lister likewise while folders wait to
 * be listed. */
enum { STARTER_US = 50 };

static void walk_all(int count, char** targets, int (*start_reader)(void)) {
  /* A folder stays open while its files are read: room for many. */
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  struct folder* given = calloc(1, sizeof *given);
  if (!given)
    abort();
  given->fd = AT_FDCWD;
  size_t room = 0;
  pthread_mutex_lock(&lock);
  ++open_jobs; /* this thread's own, until the arguments are queued */
  pthread_mutex_unlock(&lock);
  for (int i = 0; i < count; ++i) {
    struct stat st;
    if (stat(targets[i], &st) == 0 && S_ISDIR(st.st_mode)) {
      char* path = strdup(targets[i]);
      if (!path)
        abort();
      push_job(path);
    } else {
      if (given->count == room) {
        room = room ? 2 * room : 64;
        given->names = realloc(given->names, room * sizeof *given->names);
        if (!given->names)
          abort();
      }
      given->names[given->count++] = targets[i];
    }
  }
  pthread_mutex_lock(&lock);
  if (given->count)
    enqueue(given);
  pthread_mutex_unlock(&lock);
  if (!given->count)
    release_folder(given);
  pthread_t threads[LISTERS];
  pthread_mutex_lock(&lock);
  if (--open_jobs == 0) {
    walk_done = 1;
    pthread_cond_broadcast(&not_empty);
  }
  /* Readers while the queue does not shrink, up to one per CPU, and past that only while none
   * finishes a file: those wait for storage. */
  cpu_set_t allowed;
  int cpus = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  size_t seen = 0, queued = 0;
  for (;;) {
    if (walk_done && !turn)
      break;
    size_t now = __atomic_load_n(&files_finished, __ATOMIC_RELAXED);
    int stalled = now == seen, draining = waiting_files < queued;
    seen = now;
    queued = waiting_files;
    int need_lister = jobs && !idle_listers && listers < LISTERS && waiting_files < AHEAD;
    int need_reader = start_reader && turn && !idle_readers && readers < READERS &&
                      (stalled || (readers < cpus && !draining));
    if (need_lister || need_reader) {
      pthread_mutex_unlock(&lock);
      if (need_lister && pthread_create(&threads[listers++], NULL, lister, NULL) != 0)
        abort();
      int started = need_reader && start_reader() == 0;
      pthread_mutex_lock(&lock);
      readers += started;
    }
    if ((turn && start_reader && readers < READERS) || (jobs && listers < LISTERS)) {
      /* A thread just started takes a moment to take its first job or file. */
      pthread_mutex_unlock(&lock);
      nanosleep(&(struct timespec){0, STARTER_US * 1000}, NULL);
      pthread_mutex_lock(&lock);
    } else if (!walk_done || turn) {
      /* Checked again: the lock was let go to start a thread. */
      pthread_cond_wait(&starter, &lock);
    }
  }
  pthread_mutex_unlock(&lock);
  for (int i = 0; i < listers; ++i)
    pthread_join(threads[i], NULL);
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
