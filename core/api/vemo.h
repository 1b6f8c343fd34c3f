/* The host C interface: the vemo_ entries through which a C host (or a
 * plug-in) computes, reads the status of a call and its last error, and
 * changes the library's settings.
 *
 * The computing frame.  Every entry that computes runs on the caller's
 * thread: the one-time initialisation; memory_push (GMP, MPFR and MPFI
 * allocate on the thread's paged heap from then on); a mark on that heap;
 * an error frame of its own around the whole body (a failure raised
 * anywhere below lands there, never aborting the host); the computation;
 * a copy of the result into memory allocated with malloc, every GMP, MPFR
 * and MPFI number of it initialised in host mode (so that its limbs come
 * from malloc as well and outlive the heap); the release of the heap mark;
 * memory_pop.  Nested inside a host's vemo_gmp_alloc_push the frame only
 * counts levels and takes no lock.
 *
 * Statuses: 1 success, 0 nothing found, -1 no solution or a refusal of the
 * entry, -2 not zero-dimensional, -3 bad input, -4 bad prime, -5 internal
 * error (also a caught code that is not negative), -6 out of memory, -7
 * interrupted through the host's interrupt hook.  Every negative status an
 * entry reports is also the thread's last error, with a message
 * ("<entry>: <reason>" for input refused before any computation); the pair
 * stays until the thread's next failure (a successful call does not clear
 * it).  A status out-parameter may be null; it is written once on every
 * path otherwise.
 *
 * Handles and arrays (root arrays, coefficient arrays, texts, Newton
 * handles) belong to the host until it passes them to their release
 * function, which accepts null and frees whatever the handle holds.  The
 * library keeps no reference to them, except vemo_isolate_string_owned's
 * last result (one per thread).
 *
 * Host input: a univariate integer polynomial is its degree d and an array
 * of d + 1 GMP integers (the integers themselves), constant term first.  A
 * square system for Newton and Kantorovich is n, the term counts of the n
 * polynomials, one row of n exponents per term, and one pointer to a GMP
 * integer per term (optional denominators alike).  Flat input is checked
 * first: counts >= 0, non-null arrays for positive counts, a term total of
 * at most INT_MAX, exponents >= 0, non-zero denominators (-3 otherwise). */
#ifndef SARN_API_VEMO_H
#define SARN_API_VEMO_H

#include <gmp.h>
#include <mpfr.h>
#include <mpfi.h>

#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* Statuses of the entries. */
enum {
  VEMO_OK = 1,         /* success */
  VEMO_NOTHING = 0,    /* the engine found nothing to return */
  VEMO_NOSOL = -1,     /* no solution, or a refusal of the entry */
  VEMO_NOTZERODIM = -2,
  VEMO_BADINPUT = -3,
  VEMO_BADPRIME = -4,
  VEMO_INTERNAL = -5,
  VEMO_NOMEM = -6,
  VEMO_INTERRUPTED = -7
};

/* GMP's allocation functions as the library hands them to a host's push
 * hook. */
typedef void *(*vemo_gmp_alloc_fn)(size_t size);
typedef void *(*vemo_gmp_realloc_fn)(void *block, size_t old_size, size_t new_size);
typedef void (*vemo_gmp_free_fn)(void *block, size_t size);
typedef void (*vemo_gmp_push_hook)(vemo_gmp_alloc_fn alloc, vemo_gmp_realloc_fn realloc_fn, vemo_gmp_free_fn free_fn);
typedef void (*vemo_gmp_pop_hook)(void);

/* ----- set-up and allocation routing */

/* Initialises the library once per process (every entry does it too); 0. */
SARN_EXPORT int vemo_init(void);
/* Stores the host hooks that install (push) and remove (pop) the library's
 * GMP allocation functions; null, null: the library swaps them itself. */
SARN_EXPORT void vemo_set_gmp_alloc_hooks(vemo_gmp_push_hook push, vemo_gmp_pop_hook pop);
/* Enters a computation level on the calling thread: GMP allocates on its
 * paged heap until the matching vemo_gmp_alloc_pop; returns the new depth. */
SARN_EXPORT int vemo_gmp_alloc_push(void);
/* Leaves the level entered by vemo_gmp_alloc_push; returns the depth left. */
SARN_EXPORT int vemo_gmp_alloc_pop(void);
/* The calling thread's computation depth (0 outside any push). */
SARN_EXPORT int vemo_gmp_alloc_depth(void);
/* Prepares the calling thread's heap and installs the heap-routing GMP
 * functions for the process without saving the previous ones. */
SARN_EXPORT void vemo_thread_init(void);

/* ----- settings and queries */

/* Sets the verbosity of the library's reports (initially 1, 0 silent). */
SARN_EXPORT void vemo_set_verbose(int level);
/* The name of the modular polynomial backend: "flint". */
SARN_EXPORT const char *vemo_backend(void);
/* The calling thread's last failure code (0 when it never failed). */
SARN_EXPORT int vemo_last_error_code(void);
/* The calling thread's last failure message (at most 255 characters, valid
 * until the thread's next failure). */
SARN_EXPORT const char *vemo_last_error_msg(void);
/* The default thread count of the parallel parts. */
SARN_EXPORT int vemo_nb_threads(void);
/* Sets the default thread count: n <= 0 the performance cores, else n, held
 * to 1..64; returns the count set. */
SARN_EXPORT int vemo_set_nb_threads(int n);
/* The number of performance cores (at least 1). */
SARN_EXPORT int vemo_perf_cores(void);
/* Sets the memory budget to mib MiB (truncated to bytes, UINT64_MAX beyond
 * 64 bits); mib <= 0 or NaN: no budget. */
SARN_EXPORT void vemo_set_memory_budget(double mib);
/* The memory budget in MiB; 0 for none. */
SARN_EXPORT double vemo_memory_budget(void);
/* 1: the F4 engine with learned traces is present. */
SARN_EXPORT int vemo_has_f4c(void);

/* ----- univariate isolation */

/* One isolating interval [a/2^k, b/2^l] (a = b and k = l: the root itself).
 * In roots the library makes, k and l are never negative. */
typedef struct vemo_root_t {
  mpz_t a;
  int k;
  mpz_t b;
  int l;
} vemo_root_t;

/* The options of the isolation entries (seven ints, in this order). */
typedef struct vemo_isolate_options_t {
  int threads;       /* pool threads (<= 0: the default count); default 1 */
  int max_roots;     /* stop after this many roots (0: the degree); default 0 */
  int exact_depth;   /* depth of the exact pass of the cascade (0: computed) */
  int interval_prec; /* precision of the interval pass (0: computed) */
  int mode;          /* truncation mode of the isolator; default 1 */
  int newton;        /* Newton-Descartes jumps; default 1 */
  int squarefree;    /* the input is known to be squarefree; default 0 */
} vemo_isolate_options_t;

/* Fills the defaults 1, 0, 0, 0, 1, 1, 0. */
SARN_EXPORT void vemo_isolate_options_default(vemo_isolate_options_t *options);

/* *out = the squarefree part of the primitive part of the polynomial (a new
 * array of degree + 1 integers); returns its degree, -1 for a negative
 * degree (*out null), or a failure status (*out null). */
SARN_EXPORT int vemo_squarefree_part(mpz_ptr *out, mpz_srcptr coeffs, int degree);
/* Clears the degree + 1 integers of a coefficient array and frees it; null
 * is accepted. */
SARN_EXPORT void vemo_roots_clear_coeffs(mpz_ptr coeffs, int degree);
/* Integer polynomial operations on A and B: 0 gcd, 1 exact quotient A/B, 2
 * product, 3 content of A, 4 primitive part of A (*out a new array, *out_int
 * the degree of the result, -1 for zero); 5 divisibility (*out_int 1 when B
 * divides A, a zero B dividing only a zero A; no array).  A negative degree
 * is the zero polynomial.  Returns 1, or a failure status: -3 "unknown
 * operation", -3 for a zero or non-dividing B of operation 1. */
SARN_EXPORT int vemo_zx(int op, mpz_ptr *out, int *out_int, mpz_srcptr a, int da, mpz_srcptr b, int db);

/* All real roots: *out = a new array of the isolating intervals, increasing;
 * returns their count (0 for degree <= 0, with *out null), -1 when the
 * isolator left cells undecided, -3 for the zero polynomial, or a failure
 * status.  options null: the defaults. */
SARN_EXPORT int vemo_isolate(vemo_root_t **out, mpz_srcptr coeffs, int degree, const vemo_isolate_options_t *options);
/* The real roots in [lo/2^k, hi/2^l] (a negative exponent: that side is
 * unbounded), increasing, a root on an end returned as that exact point;
 * the polynomial is made squarefree unless the options say it is. */
SARN_EXPORT int vemo_isolate_interval(vemo_root_t **out, mpz_srcptr coeffs, int degree, mpz_srcptr lo, int k,
                                      mpz_srcptr hi, int l, const vemo_isolate_options_t *options);
/* The roots of a polynomial with MPFI coefficients in (lo/2^k, hi/2^l) (a
 * negative exponent: unbounded side); *undecided = the cells left
 * undecided.  -1 when the leading coefficient interval holds 0 or no far
 * bound exists. */
SARN_EXPORT int vemo_isolate_bfi_interval(vemo_root_t **out, int *undecided, mpfi_srcptr coeffs, int degree,
                                          mpz_srcptr lo, int k, mpz_srcptr hi, int l);
/* Narrows the n isolating intervals of simple roots of the polynomial in
 * place to widths of at most 2^-bits on `threads` threads (<= 0: the
 * default count): 1 when all reached it (also when there is nothing to do),
 * else 0 (0 also after a failure). */
SARN_EXPORT int vemo_refine(vemo_root_t *roots, int n, mpz_srcptr coeffs, int degree, int bits, int threads,
                            int squarefree);
/* A new array of n roots [0/2^0, 0/2^0]; null for n < 0 or a failed
 * allocation. */
SARN_EXPORT vemo_root_t *vemo_roots_new(int n);
/* Sets root i to [a/2^k, b/2^l] (no index test). */
SARN_EXPORT void vemo_roots_set(vemo_root_t *roots, int i, mpz_srcptr a, int k, mpz_srcptr b, int l);
/* Releases a root array of n roots; null is accepted. */
SARN_EXPORT void vemo_roots_clear(vemo_root_t *roots, int n);

/* ----- text front end */

/* The isolating intervals of the polynomial written as text (the degree,
 * then the degree + 1 coefficients in decimal, constant term first,
 * separated by blanks, tabs, line breaks or commas), refined to 2^-bits
 * when bits >= 1: one line "a/2^k b/2^l" per root, increasing; the empty
 * text when there is none; null for a bad text or a failure.  Free it
 * with vemo_string_free. */
SARN_EXPORT char *vemo_isolate_string(const char *text, int bits, const vemo_isolate_options_t *options);
/* vemo_isolate_string with the options {threads, max_roots, 0, 0, mode,
 * newton, squarefree} (the flags made 0/1). */
SARN_EXPORT char *vemo_isolate_string_opts(const char *text, int bits, int threads, int max_roots, int newton,
                                           int mode, int squarefree);
/* vemo_isolate_string kept by the library: valid until the calling thread's
 * next call; "" instead of null. */
SARN_EXPORT const char *vemo_isolate_string_owned(const char *text, int bits, int threads, int max_roots);
/* Frees a text of vemo_isolate_string or vemo_isolate_string_opts. */
SARN_EXPORT void vemo_string_free(char *text);

/* ----- Newton and Kantorovich */

/* The outcome of vemo_newton or vemo_kantorovich. */
typedef struct vemo_newton_t {
  int nvars;
  int status;            /* the Newton outcome, or the Kantorovich verdict */
  __mpfi_struct *box;    /* nvars intervals */
  __mpfi_struct consts[5]; /* the Kantorovich constants */
} vemo_newton_t;

/* Interval Newton on the square system of n polynomials in n variables
 * (term j of polynomial i: its exponent row and the coefficient
 * coeffs[j] / dens[j]; dens or an entry of it null: 1) from the point
 * lower, or the box [lower, upper] when upper is given, at `prec` bits
 * towards `target` correct bits in at most `steps` steps; mode 2: the
 * classic iteration; flags: the Kantorovich flags.  Null with -3 for
 * n <= 0, prec < 2 or bad input; *status 1 otherwise (the outcome is in
 * the handle).  MPFR's default precision is left as it was. */
SARN_EXPORT vemo_newton_t *vemo_newton(int n, const int *nterms, const int *exps, mpz_srcptr const *coeffs,
                                       mpz_srcptr const *dens, mpfr_srcptr const *lower, mpfr_srcptr const *upper,
                                       int prec, int target, int steps, int mode, int flags, int *status);
/* The Kantorovich test of the same system at the point or box: the verdict
 * (1 certified) and the five constants in the handle, its box n zero
 * intervals. */
SARN_EXPORT vemo_newton_t *vemo_kantorovich(int n, const int *nterms, const int *exps, mpz_srcptr const *coeffs,
                                            mpz_srcptr const *dens, mpfr_srcptr const *lower,
                                            mpfr_srcptr const *upper, int prec, int flags, int *status);
/* The outcome stored in the handle. */
SARN_EXPORT int vemo_newton_status(const vemo_newton_t *h);
/* The number of variables of the handle. */
SARN_EXPORT int vemo_newton_nvars(const vemo_newton_t *h);
/* The left (hi = 0) or right end of box coordinate i. */
SARN_EXPORT mpfr_ptr vemo_newton_box_ptr(vemo_newton_t *h, int i, int hi);
/* The left (hi = 0) or right end of Kantorovich constant i (0..4). */
SARN_EXPORT mpfr_ptr vemo_newton_const_ptr(vemo_newton_t *h, int i, int hi);
/* Releases a Newton handle; null is accepted. */
SARN_EXPORT void vemo_newton_free(vemo_newton_t *h);

SARN_END_DECLS

#endif
