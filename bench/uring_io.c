/* The physical reference of bench/bare_io.c on io_uring: the same walk and the same I/O for the
 * same files, the files kept in flight on rings instead of in 64 blocking threads. The walk is
 * bare_io's (bench/walk_queue.h); ring threads take files from its queue and keep 64 in flight
 * in all. Per file: OPENAT relative to its folder into a direct descriptor (a registered sparse
 * table, so the process's descriptor table and its lock are not touched) linked to a STATX of
 * the name (io_uring has no fstat), then the reads: a small file whole, hard-linked to the
 * CLOSE; of a larger one, after FADV_RANDOM, the head and the tail at once, then the block
 * after its ID3v2 tag where that ends past the head, hard-linked to the CLOSE. Nothing is printed per file; the
 * only output is the count of files read.
 *
 *   uring_io <folder|file>...
 *
 * URING_IO_RINGS=1 runs one ring on one thread; by default there is one ring per CPU, at most
 * 8: on a warm cache requests complete inline in the submitting thread, which one ring makes
 * the limit.
 */
#define _GNU_SOURCE

#include "walk_queue.h"

#include <errno.h>
#include <fcntl.h>
#include <liburing.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { MAX_RINGS = 8 };

enum op { OP_OPEN, OP_STATX, OP_FADVISE, OP_READ, OP_CLOSE };

struct file {
  struct item item;
  char* buffer;
  int fd; /* the direct descriptor's index; -1 before the open */
  int pending;
  int ok;
  int stage; /* 0 opening, 1 reading the head and tail, 2 reading the rest and closing */
  struct statx stx;
};

struct ring {
  struct io_uring uring;
  struct file* files;
  int* free_files;
  int depth, free_count;
  unsigned long done, failed;
};

static struct io_uring_sqe* sqe_of(struct ring* r, struct file* f, enum op op) {
  struct io_uring_sqe* sqe = io_uring_get_sqe(&r->uring);
  if (!sqe)
    abort(); /* the ring holds 4 entries per file, as many as a file queues at once */
  io_uring_sqe_set_data64(sqe, (uint64_t)(f - r->files) << 8 | op);
  ++f->pending;
  return sqe;
}

static void start(struct ring* r, struct file* f, struct item item) {
  f->item = item;
  f->fd = -1;
  f->ok = 1;
  f->stage = 0;
  struct io_uring_sqe* sqe = sqe_of(r, f, OP_OPEN);
  /* No O_CLOEXEC: a direct descriptor is never inherited, and the flag is refused with it. */
  io_uring_prep_openat_direct(sqe, item.folder->fd, item.name, O_RDONLY, 0,
                              IORING_FILE_INDEX_ALLOC - 1); /* liburing adds 1 */
  sqe->flags |= IOSQE_IO_LINK;
  sqe = sqe_of(r, f, OP_STATX);
  io_uring_prep_statx(sqe, item.folder->fd, item.name, AT_STATX_SYNC_AS_STAT, STATX_SIZE,
                      &f->stx);
}

/* A request on the direct descriptor, hard-linked to the next so that the close follows
 * whatever the reads give. */
static void chain(struct io_uring_sqe* sqe) {
  sqe->flags |= IOSQE_IO_HARDLINK | IOSQE_FIXED_FILE;
}

static void read_at(struct ring* r, struct file* f, char* into, unsigned size, uint64_t at,
                    int linked) {
  struct io_uring_sqe* sqe = sqe_of(r, f, OP_READ);
  io_uring_prep_read(sqe, f->fd, into, size, at);
  if (linked)
    chain(sqe);
  else
    sqe->flags |= IOSQE_FIXED_FILE;
}

static void close_file(struct ring* r, struct file* f) {
  f->stage = 2;
  io_uring_prep_close_direct(sqe_of(r, f, OP_CLOSE), (unsigned)f->fd);
}

/* A small file whole, then the close; a larger one's head and tail at once, the pages asked
 * for and not the kernel's read-ahead around them. */
static void read_first(struct ring* r, struct file* f) {
  uint64_t size = f->stx.stx_size;
  if (!f->ok || size <= WHOLE) {
    if (f->ok)
      read_at(r, f, f->buffer, (unsigned)size, 0, 1);
    close_file(r, f);
    return;
  }
  f->stage = 1;
  struct io_uring_sqe* sqe = sqe_of(r, f, OP_FADVISE);
  io_uring_prep_fadvise(sqe, f->fd, 0, 0, POSIX_FADV_RANDOM);
  sqe->flags |= IOSQE_IO_LINK | IOSQE_FIXED_FILE;
  read_at(r, f, f->buffer, HEAD, 0, 0);
  read_at(r, f, f->buffer + HEAD + BLOCK, TAIL, size - TAIL, 0);
}

/* The block after the ID3v2 tag where it ends past the head, then the close. */
static void read_rest(struct ring* r, struct file* f) {
  long long end = id3v2_end((unsigned char*)f->buffer, HEAD);
  if (f->ok && block_apart(end, (long long)f->stx.stx_size))
    read_at(r, f, f->buffer + HEAD, BLOCK, (uint64_t)end, 1);
  close_file(r, f);
}

static void complete(struct ring* r, struct io_uring_cqe* cqe) {
  uint64_t data = io_uring_cqe_get_data64(cqe);
  struct file* f = &r->files[data >> 8];
  switch ((enum op)(data & 0xff)) {
  case OP_OPEN:
    if (cqe->res >= 0)
      f->fd = cqe->res;
    else
      f->ok = 0;
    break;
  case OP_STATX:
  case OP_READ:
    if (cqe->res < 0)
      f->ok = 0;
    break;
  case OP_FADVISE:
  case OP_CLOSE:
    break;
  }
  if (--f->pending)
    return;
  if (f->stage == 0 && f->fd >= 0) {
    read_first(r, f);
    return;
  }
  if (f->stage == 1) {
    read_rest(r, f);
    return;
  }
  if (f->ok)
    ++r->done;
  else
    ++r->failed;
  finish(f->item.folder);
  r->free_files[r->free_count++] = (int)(f - r->files);
}

static int setup(struct ring* r) {
  unsigned entries = 8;
  while (entries < 4u * (unsigned)r->depth)
    entries *= 2;
  /* Completions run in this thread when it waits for them, and it is the only submitter. */
  unsigned flags[] = {IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN,
                      IORING_SETUP_COOP_TASKRUN, 0};
  int e = -EINVAL;
  for (size_t i = 0; i < sizeof flags / sizeof *flags && e == -EINVAL; ++i)
    e = io_uring_queue_init(entries, &r->uring, flags[i]);
  if (e < 0) {
    fprintf(stderr, "io_uring_queue_init: %s\n", strerror(-e));
    return -1;
  }
  if ((e = io_uring_register_files_sparse(&r->uring, (unsigned)r->depth)) < 0) {
    fprintf(stderr, "io_uring_register_files_sparse: %s\n", strerror(-e));
    return -1;
  }
  io_uring_register_ring_fd(&r->uring);
  /* A file has one request at a time that can block: as many workers as files in flight. */
  unsigned workers[2] = {(unsigned)r->depth, (unsigned)r->depth};
  io_uring_register_iowq_max_workers(&r->uring, workers);
  return 0;
}

static void* ring_thread(void* arg) {
  struct ring* r = arg;
  if (setup(r) < 0)
    exit(1);
  r->files = calloc((size_t)r->depth, sizeof *r->files);
  r->free_files = malloc((size_t)r->depth * sizeof *r->free_files);
  struct item* paths = malloc((size_t)r->depth * sizeof *paths);
  if (!r->files || !r->free_files || !paths)
    abort();
  for (int i = 0; i < r->depth; ++i) {
    if (!(r->files[i].buffer = malloc(WHOLE)))
      abort();
    r->free_files[i] = r->depth - 1 - i;
  }
  r->free_count = r->depth;
  int ended = 0;
  for (;;) {
    if (!ended && r->free_count) {
      int n = pop_some(paths, r->free_count, r->free_count == r->depth);
      if (n < 0)
        ended = 1;
      for (int i = 0; i < n; ++i)
        start(r, &r->files[r->free_files[--r->free_count]], paths[i]);
    }
    if (r->free_count == r->depth) {
      if (ended)
        break;
      continue;
    }
    int e = io_uring_submit_and_wait(&r->uring, 1);
    if (e < 0 && e != -EINTR && e != -EBUSY) {
      fprintf(stderr, "io_uring_submit_and_wait: %s\n", strerror(-e));
      exit(1);
    }
    unsigned head_index, seen = 0;
    struct io_uring_cqe* cqe;
    io_uring_for_each_cqe(&r->uring, head_index, cqe) {
      complete(r, cqe);
      ++seen;
    }
    io_uring_cq_advance(&r->uring, seen);
  }
  for (int i = 0; i < r->depth; ++i)
    free(r->files[i].buffer);
  free(r->files);
  free(r->free_files);
  free(paths);
  io_uring_queue_exit(&r->uring);
  add_counts(r->done, r->failed);
  return NULL;
}

int main(int argc, char* argv[]) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <folder|file>...\n", argv[0]);
    return 2;
  }
  const char* one = getenv("URING_IO_RINGS");
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  if (one && !strcmp(one, "1"))
    count = 1;
  else if (count < 1 || count > MAX_RINGS)
    count = count < 1 ? 1 : MAX_RINGS;
  const long depth = READERS;
  static struct ring rings[MAX_RINGS];
  pthread_t threads[MAX_RINGS];
  for (int i = 0; i < count; ++i) {
    /* The files in flight shared out: the first rings take the remainder. */
    rings[i].depth = (int)(depth / count + (i < depth % count));
    int e = pthread_create(&threads[i], NULL, ring_thread, &rings[i]);
    if (e != 0) {
      fprintf(stderr, "pthread_create: %s\n", strerror(e));
      return 1;
    }
  }
  walk_all(argc - 1, argv + 1, NULL);
  for (int i = 0; i < count; ++i)
    pthread_join(threads[i], NULL);
  return report();
}
