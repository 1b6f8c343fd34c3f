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
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "api/vemo.h"
#include "runtime/sarn_error.h"
#include "types/polys.h"
#include "types/polys_text.h"

/* Primes below 2^28 for the multi-modular lift, and at most this many. */
enum { PRIME_BITS = 28, MAX_PRIMES = 200000 };
/* The separating element is searched (no variable given) by the first plan,
 * "sparse". */
enum { SEARCH = 0, PLAN_SPARSE = 0 };

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

static int report(int code) {
  fprintf(stderr, "error %d (%s): %s\n", code, sarn_error_name(code), vemo_last_error_msg());
  return 1;
}

/* An endpoint, exactly, as a/2^k with k >= 0 and a odd unless k = 0. */
static void print_end(mpfr_srcptr x) {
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

/* Solves the system and prints its real solutions; the system's arrays are
 * the reader's (its terms per polynomial derived from the offsets). */
static int solve(const polys_bz *sys, int threads, int bits, double t) {
  int *nterms = malloc(sizeof(int) * (size_t)sys->npolys);
  const int T = sys->offsets.data[sys->npolys];
  mpz_srcptr *coeffs = malloc(sizeof(mpz_srcptr) * (size_t)(T > 0 ? T : 1));
  vemo_rur_qq_t *h;
  vemo_real_t *real;
  int i, s, j, st, degree, nprimes;
  if (!nterms || !coeffs) {
    free(nterms);
    free(coeffs);
    fprintf(stderr, "error -6 (%s): out of memory\n", sarn_error_name(-6));
    return 1;
  }
  for (i = 0; i < sys->npolys; i++) nterms[i] = sys->offsets.data[i + 1] - sys->offsets.data[i];
  for (i = 0; i < T; i++) coeffs[i] = &sys->coeffs.data[i];
  h = vemo_rur_qq_f4c(sys->nvars, sys->npolys, nterms, sys->exps.data, coeffs, SEARCH, PLAN_SPARSE, PRIME_BITS,
                      MAX_PRIMES, threads, &st);
  free(nterms);
  free(coeffs);
  if (st != 1) {
    vemo_rur_qq_free(h);
    if (st == 0) {
      fprintf(stderr, "error 0: no separating element gives a parameterization\n");
      return 1;
    }
    if (st == -1) {
      fprintf(stderr, "error %d (%s): the Groebner basis is {1}\n", st, sarn_error_name(st));
      return 1;
    }
    return report(st);
  }
  degree = vemo_rur_qq_veclen(h, 0, 0) - 1;
  nprimes = vemo_rur_qq_nprimes(h);
  real = vemo_real_solve(h, 0, bits, threads, &st);
  t = now() - t;
  vemo_rur_qq_free(h);
  if (st != 1) {
    vemo_real_free(real);
    return report(st < 0 ? st : -5);
  }
  printf("%d real solutions\n", real->nsols);
  for (s = 0; s < real->nsols; s++) {
    for (j = 0; j < real->nvars; j++) {
      const __mpfi_struct *box = &real->coords[(size_t)s * (size_t)real->nvars + (size_t)j];
      if (j) printf("\t");
      print_end(&box->left);
      printf(" ");
      print_end(&box->right);
    }
    printf("\n");
  }
  fprintf(stderr, "degree of the eliminant %d (distinct complex solutions), %d primes, %.3f s (threads: %d)\n", degree,
          nprimes, t, threads);
  vemo_real_free(real);
  return 0;
}

/* Reads the file and solves it. */
static int run(const char *path, int threads, int bits) {
  polys_bz sys;
  polys_names names = {0, NULL};
  char msg[256];
  int characteristic = -1, status;
  double t = now();
  if (!polys_bz_read_kf(&sys, &names, &characteristic, path, msg, sizeof msg)) {
    polys_bz_clear(&sys);
    polys_names_clear(&names);
    fprintf(stderr, "error -3 (%s): f4: %s: %s\n", sarn_error_name(-3), path, msg);
    return 1;
  }
  if (characteristic != 0)
    status = (fprintf(stderr, "error -3 (%s): f4: %s: the characteristic is not 0\n", sarn_error_name(-3), path), 1);
  else
    status = solve(&sys, threads, bits, t);
  polys_bz_clear(&sys);
  polys_names_clear(&names);
  return status;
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
  int status;
  if (argc < 2 || argc > 4) {
    fprintf(stderr, "usage: %s FILE.kf [THREADS [BITS]]\n", argv[0]);
    return 2;
  }
  vemo_init();
  threads = vemo_nb_threads();
  if (argc >= 3 && (threads = count_arg(argv[2], 64)) < 0) {
    fprintf(stderr, "%s: not a thread count from 1 to 64: %s\n", argv[0], argv[2]);
    return 2;
  }
  if (argc == 4 && (bits = count_arg(argv[3], 1000000)) < 0) {
    fprintf(stderr, "%s: not a number of bits from 1 to 1000000: %s\n", argv[0], argv[3]);
    return 2;
  }
  vemo_set_verbose(0);
  /* The system is read onto the library's heap (GMP's allocation routed
   * there) and stays there while the entries solve it; their results are
   * in ordinary memory. */
  vemo_gmp_alloc_push();
  status = run(argv[1], (int)threads, (int)bits);
  vemo_gmp_alloc_pop();
  return status;
}
