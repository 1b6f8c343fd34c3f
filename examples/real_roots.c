/* The real roots of a univariate integer polynomial, isolated by the hybrid
 * cascade and printed in increasing order, one isolating interval a line.
 *
 *     real_roots FILE [THREADS]     (THREADS: 1 to 64, default the process
 *                                    thread count)
 *
 * The file holds the degree d followed by the d + 1 integer coefficients in
 * decimal, constant term first, separated by white space or commas.  A line
 * "a/2^k b/2^l" is the open interval (a/2^k, b/2^l) holding exactly one root,
 * or that root itself when both ends are equal.  The number of roots and the
 * time go to standard error; on an error, its code and message, and the exit
 * status is 1.  Written in C against the library's public headers only. */
#include <errno.h>
#include <gmp.h>
#include <limits.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "realroots/dsc.h"
#include "realroots/dsc_hyb.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_pool.h"
#include "runtime/sarn_sort.h"
#include "runtime/vemo_heap.h"
#include "types/dyad.h"
#include "types/vec.h"

/* A token of the file in a growing buffer on the heap. */
typedef struct {
  FILE *in;
  vemo_heap *heap;
  char *text;
  uint32_t len, cap;
} reader;

static void close_file(void *in) { fclose((FILE *)in); }

/* Skips the characters of `seps`, then reads up to the next one of them or
 * the end of the file.  Returns 0 at the end of the file. */
static int next_token(reader *r, const char *seps) {
  int ch = getc(r->in);
  while (ch != EOF && strchr(seps, ch)) ch = getc(r->in);
  r->len = 0;
  for (; ch != EOF && !strchr(seps, ch); ch = getc(r->in)) {
    if (r->len + 1 >= r->cap) {
      r->text = (char *)vemo_realloc(r->text, r->cap, 2 * r->cap, r->heap);
      r->cap *= 2;
    }
    r->text[r->len++] = (char)ch;
  }
  r->text[r->len] = 0;
  return ch != EOF || r->len > 0;
}

/* An optional sign, then at least one decimal digit. */
static int is_integer(const char *s) {
  if (*s == '+' || *s == '-') s++;
  if (!*s) return 0;
  for (; *s; s++)
    if (*s < '0' || *s > '9') return 0;
  return 1;
}

/* The polynomial of the file into P (initialised, empty), normalised. */
static void read_poly(vec_bz *P, const char *path, vemo_heap *heap) {
  reader r;
  sarn_cleanup guard;
  long d;
  int i;
  r.in = fopen(path, "r");
  if (!r.in) sarn_raise(SARN_EINPUT, "%s: %s", path, strerror(errno));
  sarn_cleanup_push(&guard, close_file, r.in);
  r.heap = heap;
  r.cap = 64;
  r.text = (char *)vemo_alloc(r.cap, heap);
  d = -1;
  if (next_token(&r, " \t\n\r") && is_integer(r.text)) {
    errno = 0;
    d = strtol(r.text, NULL, 10);
    if (errno || d >= INT_MAX) d = -1;
  }
  if (d < 0) sarn_raise(SARN_EINPUT, "%s: not a degree: %.40s", path, r.text);
  for (i = 0; i <= d; i++) {
    if (!next_token(&r, " \t\n\r,")) sarn_raise(SARN_EINPUT, "%s: %d coefficients, %ld expected", path, i, d + 1);
    if (!is_integer(r.text))
      sarn_raise(SARN_EINPUT, "%s: coefficient %d is not a decimal integer: %.40s", path, i, r.text);
    vec_bz_resize(P, i + 1, 0);
    mpz_set_str(&P->data[i], r.text + (r.text[0] == '+'), 10);
  }
  if (next_token(&r, " \t\n\r,")) sarn_raise(SARN_EINPUT, "%s: more than %ld coefficients", path, d + 1);
  sarn_cleanup_pop(&guard);
  fclose(r.in);
  vemo_free(r.text, heap);
  while (P->dim > 0 && mpz_sgn(&P->data[P->dim - 1]) == 0) mpz_clear(&P->data[--P->dim]);
  if (P->dim == 0) sarn_raise(SARN_EINPUT, "%s: the zero polynomial: every real number is a root", path);
}

/* An end m·2^e as a/2^k with k >= 0. */
static void print_end(const dyad *end, mpz_t a) {
  if (end->e >= 0) {
    mpz_mul_2exp(a, end->m, (mp_bitcnt_t)end->e);
    gmp_printf("%Zd/2^0", a);
  } else {
    gmp_printf("%Zd/2^%d", end->m, -end->e);
  }
}

static int run(const char *path, int threads, vemo_heap *heap) {
  sarn_error_frame frame;
  vec_bz P;
  dsc_result R;
  dsc_options options;
  dsc_root *roots;
  mpz_t a;
  double t;
  int n, i;
  if (setjmp(frame.jb) != 0) {
    fprintf(stderr, "error %d (%s): %s\n", frame.code, sarn_error_name(frame.code), frame.msg);
    return 1;
  }
  sarn_error_install(&frame);
  vec_bz_init(&P);
  read_poly(&P, path, heap);
  dsc_options_default(&options);
  options.threads = threads;
  dsc_result_init(&R);
  t = sarn_clock();
  if (dsc_hyb_isolate(&R, &P, NULL, &options, 0) != 1)
    sarn_raise(SARN_EINTERNAL, "isolation incomplete: %d cells left undecided", R.undecided.top - R.undecided.bottom);
  t = sarn_clock() - t;
  n = (R.isolated.top - R.isolated.bottom) + (R.exact.top - R.exact.bottom);
  roots = (dsc_root *)vemo_alloc((uint32_t)((n > 0 ? n : 1) * sizeof(dsc_root)), heap);
  dsc_result_roots(roots, &R);
  qsort(roots, (size_t)n, sizeof(dsc_root), dsc_root_cmp);
  mpz_init(a);
  for (i = 0; i < n; i++) {
    print_end(&roots[i].lo, a);
    printf(" ");
    print_end(&roots[i].hi, a);
    printf("\n");
    dyad_clear(&roots[i].lo);
    dyad_clear(&roots[i].hi);
  }
  mpz_clear(a);
  fprintf(stderr, "%d real roots, isolated in %.3f s (threads: %d)\n", n, t, threads);
  dsc_result_clear(&R);
  vec_bz_clear(&P);
  sarn_error_clear(&frame);
  return 0;
}

int main(int argc, char **argv) {
  long threads = 0;
  vemo_heap *heap;
  int status;
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s FILE [THREADS]\n", argv[0]);
    return 2;
  }
  if (argc == 3) {
    char *end;
    errno = 0;
    threads = strtol(argv[2], &end, 10);
    if (errno || *end || threads < 1 || threads > SARN_MAX_THREADS) {
      fprintf(stderr, "%s: not a thread count from 1 to %d: %s\n", argv[0], SARN_MAX_THREADS, argv[2]);
      return 2;
    }
  }
  /* The library's computing frame: its heaps, GMP's allocation routed to
   * them, and a heap mark that releases everything at the end. */
  sarn_init_once();
  if (threads == 0) threads = SARN_NB_THREADS;
  memory_push();
  heap = sarn_thread_heap(0);
  mark_heap(heap);
  status = run(argv[1], (int)threads, heap);
  restore_heap(heap);
  unmark_heap(heap);
  memory_pop();
  return status;
}
