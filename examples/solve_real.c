/* The real solutions of a zero-dimensional polynomial system with integer
 * coefficients, exactly: its rational univariate representation over the
 * rationals, then an isolating box of every real solution.
 *
 *     solve_real FILE.kf [THREADS [BITS]]
 *
 * THREADS: 1 to 64, default the library's thread count; BITS: the
 * significant bits of every coordinate (default 53).
 *
 * The file is in kf format: a line of variable names, the characteristic 0,
 * then the polynomials separated by commas.  The program prints the number
 * of real solutions, then one line per solution, in increasing order of the
 * separating element: the box of each variable in the file's order, as
 * "a/2^k b/2^l" (the closed interval [a/2^k, b/2^l]), one tab between
 * variables.  The degree of the eliminant (the number of distinct complex
 * solutions), the primes used and the time go to standard error; on an
 * error, its code and message, and the exit status is 1.  Written in C
 * against the library's public headers only. */
#define _POSIX_C_SOURCE 199309L
#include <errno.h>
#include <gmp.h>
#include <mpfr.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "groebner/gb_f4c.h"
#include "realroots/dsc.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_pool.h"
#include "runtime/vemo_heap.h"
#include "rur/rur_f4c.h"
#include "rur/rur_qq.h"
#include "rur/rur_real.h"
#include "rur/rur_search.h"

/* Primes below 2^28 for the multi-modular lift, and at most this many. */
enum { PRIME_BITS = 28, MAX_PRIMES = 200000 };

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

static int report(int code) {
  fprintf(stderr, "error %d (%s): %s\n", code, sarn_error_name(code), sarn_last_error_msg());
  return 1;
}

/* An endpoint, exactly, as a/2^k with k >= 0 and a odd unless k = 0. */
static void print_end(const mpfr_t x) {
  mpz_t a;
  long k = 0;
  mpz_init(a);
  if (!mpfr_zero_p(x)) {
    mpfr_exp_t e = mpfr_get_z_2exp(a, x);
    if (e >= 0) {
      mpz_mul_2exp(a, a, (mp_bitcnt_t)e);
    } else {
      mp_bitcnt_t z = mpz_scan1(a, 0);
      k = -(long)e;
      if ((long)z > k) z = (mp_bitcnt_t)k;
      mpz_fdiv_q_2exp(a, a, z);
      k -= (long)z;
    }
  }
  gmp_printf("%Zd/2^%ld", a, k);
  mpz_clear(a);
}

static int run(const char *path, int threads, int bits) {
  gb_f4c_zp32 sys;
  rur_qq q;
  rur_real real;
  dsc_options options;
  double t = now();
  int r, s, j, degree;
  if (gb_f4c_zp32_init_file(&sys, path, 0, NULL) != 1) return report(sarn_last_error_code());
  r = rur_qq_zp32_system_f4c(&q, &sys, rur_sep_strategy_of_name("sparse"), PRIME_BITS, MAX_PRIMES, threads);
  if (r != 1) {
    gb_f4c_zp32_clear(&sys);
    if (r == 0) {
      fprintf(stderr, "error 0: no separating element gives a parameterization\n");
      return 1;
    }
    if (r == SARN_ENOSOL) {
      fprintf(stderr, "error %d (%s): the Groebner basis is {1}\n", r, sarn_error_name(r));
      return 1;
    }
    return report(r);
  }
  degree = q.polys.data[0].dim - 1;
  rur_real_init(&real);
  dsc_options_default(&options);
  options.squarefree = 1;
  r = rur_real_solve_rur(&real, &q, bits, &options, threads);
  t = now() - t;
  if (r != 1) {
    rur_qq_clear(&q);
    gb_f4c_zp32_clear(&sys);
    return report(r < 0 ? r : SARN_EINTERNAL);
  }
  printf("%d real solutions\n", real.nsols);
  for (s = 0; s < real.nsols; s++) {
    for (j = 0; j < real.nvars; j++) {
      const bfi *box = &real.coordinates.data[(size_t)s * (size_t)real.nvars + (size_t)j];
      if (j) printf("\t");
      print_end(&box->left);
      printf(" ");
      print_end(&box->right);
    }
    printf("\n");
  }
  fprintf(stderr, "degree of the eliminant %d (distinct complex solutions), %d primes, %.3f s (threads: %d)\n", degree,
          q.nprimes, t, threads);
  rur_real_clear(&real);
  rur_qq_clear(&q);
  gb_f4c_zp32_clear(&sys);
  return 0;
}

/* run under an error frame, for what the entries do not catch themselves. */
static int guarded_run(const char *path, int threads, int bits) {
  sarn_error_frame frame;
  int status;
  if (setjmp(frame.jb) == 0) {
    sarn_error_install(&frame);
    status = run(path, threads, bits);
    sarn_error_clear(&frame);
    return status;
  }
  return report(frame.code < 0 ? frame.code : SARN_EINTERNAL);
}

/* A count from 1 to max, or -1. */
static long count_arg(const char *s, long max) {
  char *end;
  long v;
  errno = 0;
  v = strtol(s, &end, 10);
  return errno || *end || end == s || v < 1 || v > max ? -1 : v;
}

int main(int argc, char **argv) {
  long threads, bits = 53;
  vemo_heap *heap;
  int status;
  if (argc < 2 || argc > 4) {
    fprintf(stderr, "usage: %s FILE.kf [THREADS [BITS]]\n", argv[0]);
    return 2;
  }
  sarn_init_once();
  threads = SARN_NB_THREADS;
  if (argc >= 3 && (threads = count_arg(argv[2], 64)) < 0) {
    fprintf(stderr, "%s: not a thread count from 1 to 64: %s\n", argv[0], argv[2]);
    return 2;
  }
  if (argc == 4 && (bits = count_arg(argv[3], 1000000)) < 0) {
    fprintf(stderr, "%s: not a number of bits from 1 to 1000000: %s\n", argv[0], argv[3]);
    return 2;
  }
  set_verbose(0);
  /* The library's computing frame: its heaps, GMP's allocation routed to
   * them, and a heap mark that releases everything at the end. */
  memory_push();
  heap = sarn_thread_heap(0);
  mark_heap(heap);
  status = guarded_run(argv[1], (int)threads, (int)bits);
  restore_heap(heap);
  unmark_heap(heap);
  memory_pop();
  return status;
}
