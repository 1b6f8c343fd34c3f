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

#include <stdint.h>

#include "poly/bup_rgcd.h"
#include "quotient/chiech.h"
#include "quotient/krylov.h"
#include "quotient/quotient.h"
#include "quotient/table.h"
#include "runtime/sarn_export.h"
#include "rur/rur_drv.h"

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

/* ----- RUR over the rationals: the component handle */

/* One component of a rational univariate representation (its record and
 * layout: rur/rur_qq.h).  In a handle every list is malloc'd with its
 * capacity equal to its length, an empty list having null data, and every
 * integer has malloc'd limbs. */
struct rur_qq;

/* The components a RUR computation gave and its result. */
typedef struct vemo_rur_qq_t {
  struct rur_qq *components; /* count records, null when there is none */
  int count;
  int status;    /* the computation's result (vemo_rur_qq_flag) */
  int converted; /* 1: every list is in host memory (always, once handed out) */
} vemo_rur_qq_t;

/* The number of components; 0 for a null handle. */
SARN_EXPORT int vemo_rur_qq_ncomps(const vemo_rur_qq_t *h);
/* The computation's result; -3 for a null handle. */
SARN_EXPORT int vemo_rur_qq_flag(const vemo_rur_qq_t *h);
/* The number of primes of component 0; 0 without a component. */
SARN_EXPORT int vemo_rur_qq_nprimes(const vemo_rur_qq_t *h);
/* The number of polynomials of component c (f, then the numerators). */
SARN_EXPORT int vemo_rur_qq_nvecs(const vemo_rur_qq_t *h, int c);
/* The number of coefficients of polynomial j of component c (j = 0: f). */
SARN_EXPORT int vemo_rur_qq_veclen(const vemo_rur_qq_t *h, int c, int j);
/* Coefficient k of polynomial j of component c. */
SARN_EXPORT mpz_ptr vemo_rur_qq_num_ptr(vemo_rur_qq_t *h, int c, int j, int k);
/* The integer denominator of polynomial j of component c. */
SARN_EXPORT mpz_ptr vemo_rur_qq_den_ptr(vemo_rur_qq_t *h, int c, int j);
/* The separating variable of component c, 1-based; 0 when a linear form
 * separates. */
SARN_EXPORT int vemo_rur_qq_sepvar(const vemo_rur_qq_t *h, int c);
/* Copies the separating form of component c (vemo_rur_qq_nvars ints) into
 * out. */
SARN_EXPORT void vemo_rur_qq_seplin(const vemo_rur_qq_t *h, int c, int *out);
/* The length of the separating form of component c. */
SARN_EXPORT int vemo_rur_qq_nvars(const vemo_rur_qq_t *h, int c);
/* The multiplicity of component c. */
SARN_EXPORT int vemo_rur_qq_mult(const vemo_rur_qq_t *h, int c);
/* The length of the denominator polynomial of component c (0: f' is the
 * denominator). */
SARN_EXPORT int vemo_rur_qq_dpoly_len(const vemo_rur_qq_t *h, int c);
/* Coefficient k of the denominator polynomial of component c. */
SARN_EXPORT mpz_ptr vemo_rur_qq_dpoly_ptr(vemo_rur_qq_t *h, int c, int k);
/* The number of multiplicity factors of component c. */
SARN_EXPORT int vemo_rur_qq_nmult(const vemo_rur_qq_t *h, int c);
/* The exponent of multiplicity factor j of component c. */
SARN_EXPORT int vemo_rur_qq_mult_exp(const vemo_rur_qq_t *h, int c, int j);
/* The number of coefficients of multiplicity factor j of component c. */
SARN_EXPORT int vemo_rur_qq_mult_len(const vemo_rur_qq_t *h, int c, int j);
/* Coefficient k of multiplicity factor j of component c. */
SARN_EXPORT mpz_ptr vemo_rur_qq_mult_num_ptr(vemo_rur_qq_t *h, int c, int j, int k);
/* The integer denominator of multiplicity factor j of component c. */
SARN_EXPORT mpz_ptr vemo_rur_qq_mult_den_ptr(vemo_rur_qq_t *h, int c, int j);
/* Releases a RUR handle; null is accepted. */
SARN_EXPORT void vemo_rur_qq_free(vemo_rur_qq_t *h);

/* ----- RUR over the rationals: the entries */

/* An image callback of vemo_rur_qq: for each of the k primes, the basis
 * coefficients modulo that prime into row j of values (one row per prime,
 * the support's terms in order) and status[j] nonzero when the image
 * exists (0: refused); returns the number of images written.  It is called
 * from several worker threads at once, with distinct primes. */
typedef int (*vemo_image_fn)(void *context, const uint32_t *primes, int k, uint32_t *values, int *status);

/* The RUR over the rationals of an integer system (nvars variables, npolys
 * polynomials of nterms[i] terms, nvars exponents per term in exps, one
 * coefficient pointer per term) through the F4 engine with learnt traces:
 * sepvar (1-based) the separating variable, or <= 0 to search one by the
 * plan (vemo_sep_strategy); primes below 2^bits (8..30), at most
 * max_primes of them, on `workers` threads (< 1: the default).  Null when
 * the system is refused or a failure was raised (status: its code); else a
 * handle whose status is the computation's result (1: one component). */
SARN_EXPORT vemo_rur_qq_t *vemo_rur_qq_f4c(int nvars, int npolys, const int *nterms, const int *exps,
                                           mpz_srcptr const *coeffs, int sepvar, int plan, int bits, int max_primes,
                                           int workers, int *status);
/* The RUR over the rationals of a basis the host computes itself modulo
 * primes: its support (npolys polynomials of nterms[i] terms, nvars
 * exponents per term) and the image callback fn; a second support and
 * callback give the images the result is checked against (used only when
 * check_npolys > 0 and its arrays and callback are given).  sepvar
 * (1-based; <= 0: the last variable), bits, max_primes and workers as for
 * vemo_rur_qq_f4c. */
SARN_EXPORT vemo_rur_qq_t *vemo_rur_qq(int nvars, int npolys, const int *nterms, const int *exps, int check_npolys,
                                       const int *check_nterms, const int *check_exps, int sepvar, int bits,
                                       int max_primes, int workers, vemo_image_fn fn, void *context,
                                       vemo_image_fn check_fn, void *check_context, int *status);

/* ----- elimination over the rationals */

/* One ideal of an elimination: npolys polynomials with nterms_total terms
 * in all; per polynomial its term count, per term one row of exponents (the
 * handle's number of variables) and one integer.  Each array holds one
 * spare element, so that none is null. */
typedef struct vemo_dv_ideal_t {
  int npolys;
  int nterms_total;
  int *nterms;
  int *exps;
  __mpz_struct *coeffs;
} vemo_dv_ideal_t;

/* The ideals an elimination gave, in the remaining variables. */
typedef struct vemo_dv_t {
  int ok;      /* 1 */
  int zerodim; /* 0 when the block of mode 1 is not zero-dimensional */
  int nvars;   /* remaining variables */
  int nideals;
  int nprimes; /* primes used */
  vemo_dv_ideal_t *ideals;
} vemo_dv_t;

/* Generators with integer coefficients of ideals in the variables k + 1 ..
 * nvars of the integer system (npolys polynomials; term counts, exponent
 * rows of nvars and one pointer to a GMP integer per term): mode 0 the
 * elimination ideal; 1 per eliminated variable the ideal of the leading
 * coefficients of its pure powers (zerodim 0 when the block is not
 * zero-dimensional); 2 the elimination ideal of the system with T g - 1
 * (g given the same way: g_nterms terms).  threads < 1: the default.
 * Null on a failure (bad input -3: "dv: system", "dv: negative number of
 * terms", "dv: g", "dv: mode %d"), with the status and the last error. */
SARN_EXPORT vemo_dv_t *vemo_dv_qq(int mode, int nvars, int npolys, const int *nterms, const int *exps,
                                  mpz_srcptr const *coeffs, int g_nterms, const int *g_exps, mpz_srcptr const *g_coeffs,
                                  int k, int threads, int *status);
/* 1 unless the block test of mode 1 failed; 0 for a null handle. */
SARN_EXPORT int vemo_dv_zerodim(const vemo_dv_t *h);
/* The number of remaining variables; 0 for a null handle. */
SARN_EXPORT int vemo_dv_nvars(const vemo_dv_t *h);
/* The number of ideals; 0 for a null handle. */
SARN_EXPORT int vemo_dv_nideals(const vemo_dv_t *h);
/* The number of primes the elimination used; 0 for a null handle. */
SARN_EXPORT int vemo_dv_nprimes(const vemo_dv_t *h);
/* The number of polynomials of ideal i. */
SARN_EXPORT int vemo_dv_npolys(const vemo_dv_t *h, int i);
/* The number of terms of ideal i, all polynomials together. */
SARN_EXPORT int vemo_dv_nterms_total(const vemo_dv_t *h, int i);
/* Copies the term counts of the polynomials of ideal i into nterms_out and
 * its exponent rows into exps_out (nothing when it has no polynomial). */
SARN_EXPORT void vemo_dv_get(const vemo_dv_t *h, int i, int *nterms_out, int *exps_out);
/* The coefficient of term j of ideal i. */
SARN_EXPORT mpz_ptr vemo_dv_coeff_ptr(vemo_dv_t *h, int i, int j);
/* Releases an elimination handle; null is accepted. */
SARN_EXPORT void vemo_dv_free(vemo_dv_t *h);
/* Sets the process-wide switch that makes the eliminations return reduced
 * bases (initially 1) to flag != 0 and returns it. */
SARN_EXPORT int vemo_dv_set_reduce(int flag);
/* The reduction switch of the eliminations. */
SARN_EXPORT int vemo_dv_reduce(void);

/* ----- bivariate pairs
 *
 * A pair P, Q comes as nterms[2] (the terms of P, then of Q), one pair
 * (exponent of y, exponent of x) per term, P's terms first, and one pointer
 * to a GMP coefficient per term; y is eliminated, the results are
 * polynomials in x.  These entries always return a handle carrying the
 * status (null only when the handle itself cannot be allocated: -6); its
 * contents exist only with status 1. */

/* An integer polynomial in x in host memory: length coefficients, constant
 * term first (capacity = length, data null when empty). */
typedef struct vemo_zpoly_t {
  int length;
  int capacity;
  __mpz_struct *data;
} vemo_zpoly_t;

/* A list of them. */
typedef struct vemo_zpolys_t {
  int length;
  int capacity;
  vemo_zpoly_t *data;
} vemo_zpolys_t;

/* A decomposition of a pair by the degree k of the gcd of P(a, y) and
 * Q(a, y) at the roots a of their resultant. */
typedef struct vemo_biv_dec_t {
  int nlevels; /* the largest level with roots; 0 when none */
  int nprimes; /* lifting primes used */
  int status;
  vemo_zpoly_t res;         /* the resultant in x */
  vemo_zpoly_t asym;        /* the roots where a leading coefficient in y vanishes; empty when none */
  vemo_zpoly_t *generic;    /* nlevels: the generic part of level k at k - 1 */
  vemo_zpoly_t *nongeneric; /* nlevels: the non-generic part of level k at k - 1 */
  vemo_zpolys_t *blocks;    /* nlevels: the y-coefficients of the subresultant S_k at k - 1 */
  vemo_zpolys_t psc;        /* the signed principal subresultant coefficients */
} vemo_biv_dec_t;

/* A resultant. */
typedef struct vemo_vec_t {
  int length;
  int capacity;
  __mpz_struct *data;
  int status;
} vemo_vec_t;

/* The decomposition of the pair from primes below 2^bits (8..63) on
 * `threads` threads (< 1: the default); coefficients: also the signed
 * principal subresultant coefficients. */
SARN_EXPORT vemo_biv_dec_t *vemo_biv_decomposition(const int *nterms, const int *exps, mpz_srcptr const *coeffs,
                                                   int bits, int threads, int coefficients, int *status);
/* The decomposition modulo the prime p (every part reduced into [0, p), the
 * level parts monic); p = 0 is refused as 1. */
SARN_EXPORT vemo_biv_dec_t *vemo_biv_decomposition_modp(const int *nterms, const int *exps, mpz_srcptr const *coeffs,
                                                        unsigned long long p, int coefficients, int *status);
/* The signed principal subresultant coefficients alone (entry 0: +-the
 * resultant). */
SARN_EXPORT vemo_biv_dec_t *vemo_biv_psc(const int *nterms, const int *exps, mpz_srcptr const *coeffs, int bits,
                                         int threads, int *status);
/* The resultant in y of the pair on `threads` threads for this call only
 * (< 1: the default count). */
SARN_EXPORT vemo_vec_t *vemo_biv_resultant(const int *nterms, const int *exps, mpz_srcptr const *coeffs, int threads,
                                           int *status);
/* The RUR over the rationals of the pair (x_1 = y, x_2 = x) from primes
 * below 2^bits (8..63) on `threads` threads: one component per level of
 * common points; mode 2 keeps the pair as it is (status 0 when its points
 * are not separated by x), any other mode searches a shear, giving the
 * form s x_1 + x_2.  Never null but for -6; components only with status
 * 1. */
SARN_EXPORT vemo_rur_qq_t *vemo_rur_biv(const int *nterms, const int *exps, mpz_srcptr const *coeffs, int mode,
                                        int bits, int threads, int *status);
/* The number of levels. */
SARN_EXPORT int vemo_biv_dec_nlevels(const vemo_biv_dec_t *h);
/* The number of lifting primes. */
SARN_EXPORT int vemo_biv_dec_nprimes(const vemo_biv_dec_t *h);
/* The length of the resultant. */
SARN_EXPORT int vemo_biv_dec_res_len(const vemo_biv_dec_t *h);
/* Coefficient i of the resultant. */
SARN_EXPORT mpz_ptr vemo_biv_dec_res_ptr(vemo_biv_dec_t *h, int i);
/* The length of the asymptotic factor. */
SARN_EXPORT int vemo_biv_dec_asymp_len(const vemo_biv_dec_t *h);
/* Coefficient i of the asymptotic factor. */
SARN_EXPORT mpz_ptr vemo_biv_dec_asymp_ptr(vemo_biv_dec_t *h, int i);
/* The length of the generic factor of level k (1-based). */
SARN_EXPORT int vemo_biv_dec_gen_len(const vemo_biv_dec_t *h, int k);
/* Coefficient i of the generic factor of level k. */
SARN_EXPORT mpz_ptr vemo_biv_dec_gen_ptr(vemo_biv_dec_t *h, int k, int i);
/* The length of the non-generic factor of level k (1-based). */
SARN_EXPORT int vemo_biv_dec_nongen_len(const vemo_biv_dec_t *h, int k);
/* Coefficient i of the non-generic factor of level k. */
SARN_EXPORT mpz_ptr vemo_biv_dec_nongen_ptr(vemo_biv_dec_t *h, int k, int i);
/* The number of y-coefficients of the subresultant of level k (1-based). */
SARN_EXPORT int vemo_biv_dec_sk_nb(const vemo_biv_dec_t *h, int k);
/* The length of y-coefficient j of the subresultant of level k. */
SARN_EXPORT int vemo_biv_dec_sk_len(const vemo_biv_dec_t *h, int k, int j);
/* Coefficient i of y-coefficient j of the subresultant of level k. */
SARN_EXPORT mpz_ptr vemo_biv_dec_sk_ptr(vemo_biv_dec_t *h, int k, int j, int i);
/* The number of signed principal subresultant coefficients. */
SARN_EXPORT int vemo_biv_dec_psc_nb(const vemo_biv_dec_t *h);
/* The length of coefficient polynomial j (0-based). */
SARN_EXPORT int vemo_biv_dec_psc_len(const vemo_biv_dec_t *h, int j);
/* Coefficient i of coefficient polynomial j. */
SARN_EXPORT mpz_ptr vemo_biv_dec_psc_ptr(vemo_biv_dec_t *h, int j, int i);
/* Releases a decomposition handle (its contents only with status 1). */
SARN_EXPORT void vemo_biv_dec_free(vemo_biv_dec_t *h);
/* The length of the resultant. */
SARN_EXPORT int vemo_vec_len(const vemo_vec_t *h);
/* Coefficient k of the resultant. */
SARN_EXPORT mpz_ptr vemo_vec_ptr(vemo_vec_t *h, int k);
/* Releases a resultant handle (its integers only with status 1). */
SARN_EXPORT void vemo_vec_free(vemo_vec_t *h);
/* Sets the process-wide switch that makes every decomposition over the
 * integers certified exactly (initially 0) to flag != 0 and returns it. */
SARN_EXPORT int vemo_biv_set_certify(int flag);
/* The certification switch of the decompositions. */
SARN_EXPORT int vemo_biv_certify(void);

/* ----- real solutions, signs and interval values
 *
 * Univariate polynomials come as an array of pointers to their GMP
 * coefficients (constant term first) and a count; lists of them as one
 * count per polynomial and one pointer array for all coefficients, one
 * polynomial after the other.  A root is a dyadic interval [lm 2^le,
 * um 2^ue]: arrays of mantissa pointers and of exponents.  These entries
 * always return a handle carrying the status (null only when the handle
 * itself cannot be allocated: status -6). */

/* Real solutions: boxes of MPFI intervals, each at the precision the
 * computation gave it. */
typedef struct vemo_real_t {
  int nsols;                /* number of real solutions */
  int nvars;                /* coordinates per solution */
  int status;               /* the computation's result */
  int precision;            /* the bits asked for */
  __mpfi_struct *roots;     /* nsols isolating intervals of the roots of f, ascending */
  __mpfi_struct *coords;    /* nsols rows of nvars coordinates */
  int ngcd;                 /* vemo_signs_at: number of gcds, else 0 */
  int *gcd_lens;            /* ngcd coefficient counts */
  __mpz_struct *gcd_coeffs; /* the gcds' coefficients, one after the other */
} vemo_real_t;

/* Every real solution of component `component` (0-based) of a RUR handle,
 * to `precision` significant bits, on `threads` threads (< 1: the
 * default): boxes pairwise disjoint, in increasing order of the root. */
SARN_EXPORT vemo_real_t *vemo_real_solve(const vemo_rur_qq_t *h, int component, int precision, int threads,
                                         int *status);
/* The same for a component given flat: nvars variables, npolys
 * polynomials (f, then the numerators), their integer denominators (dens
 * null: all 1), the denominator polynomial (dlen 0: f'), the separating
 * variable (1-based; 0: a linear form separates, and then there is one
 * numerator per variable); squarefree: f is known to be squarefree. */
SARN_EXPORT vemo_real_t *vemo_real_solve_flat(int nvars, int npolys, const int *lens, mpz_srcptr const *coeffs,
                                              mpz_srcptr const *dens, int dlen, mpz_srcptr const *dcoeffs, int sepvar,
                                              int precision, int threads, int squarefree, int *status);
/* The solution whose root of f lies in [lm 2^le, um 2^ue]: coordinates
 * num_j(t) / d(t) (dlen < 1: d = 1; a zero numerator gives exactly 0).
 * Status 0 when the interval does not isolate exactly one root. */
SARN_EXPORT vemo_real_t *vemo_real_solve_at(mpz_srcptr const *f, int flen, mpz_srcptr const *d, int dlen, int nnums,
                                            const int *num_lens, mpz_srcptr const *nums, mpz_srcptr lm, int le,
                                            mpz_srcptr um, int ue, int precision, int *status);
/* The coordinates at n roots of f the host isolated, rows in the host's
 * order; check: the intervals are checked first. */
SARN_EXPORT vemo_real_t *vemo_rur_coords(mpz_srcptr const *f, int flen, mpz_srcptr const *d, int dlen, int nnums,
                                         const int *num_lens, mpz_srcptr const *nums, int n, mpz_srcptr const *lm,
                                         const int *le, mpz_srcptr const *um, const int *ue, int precision, int threads,
                                         int check, int *status);
/* The signs of npolys polynomials at n roots of f: coordinate j of
 * solution i is the point interval -1, 0 or 1; skip (npolys flags or
 * null): no exact zero test for that polynomial; sequence: an undecided
 * sign between two opposite neighbours is 0; gcds (gcd_lens and
 * gcd_coeffs, both or neither): gcd(f, p_j) known in advance.  The handle
 * holds gcd(f, p_j) for every polynomial. */
SARN_EXPORT vemo_real_t *vemo_signs_at(mpz_srcptr const *f, int flen, int npolys, const int *lens,
                                       mpz_srcptr const *coeffs, int n, mpz_srcptr const *lm, const int *le,
                                       mpz_srcptr const *um, const int *ue, const int *skip, int sequence,
                                       const int *gcd_lens, mpz_srcptr const *gcd_coeffs, int threads, int check,
                                       int *status);
/* The number of real solutions. */
SARN_EXPORT int vemo_real_nsols(const vemo_real_t *h);
/* The number of coordinates per solution. */
SARN_EXPORT int vemo_real_nvars(const vemo_real_t *h);
/* The bits that were asked for. */
SARN_EXPORT int vemo_real_prec(const vemo_real_t *h);
/* The left (hi = 0) or right end of the interval of root i. */
SARN_EXPORT mpfr_ptr vemo_real_root_ptr(vemo_real_t *h, int i, int hi);
/* The left (hi = 0) or right end of coordinate j of solution i. */
SARN_EXPORT mpfr_ptr vemo_real_coord_ptr(vemo_real_t *h, int i, int j, int hi);
/* The length of gcd j when the status is 1 and 0 <= j < ngcd, else 0. */
SARN_EXPORT int vemo_signs_gcd_len(const vemo_real_t *h, int j);
/* Coefficient k of gcd j. */
SARN_EXPORT mpz_ptr vemo_signs_gcd_ptr(vemo_real_t *h, int j, int k);
/* Releases a real-solutions handle. */
SARN_EXPORT void vemo_real_free(vemo_real_t *h);
/* Zeroes the calling thread's real-solving timers. */
SARN_EXPORT void vemo_real_times_reset(void);
/* The calling thread's seconds in squarefree parts, isolation and
 * coordinates since the last reset (null pointers skipped). */
SARN_EXPORT void vemo_real_times(double *sqfree, double *isol, double *coord);

/* Interval values. */
typedef struct vemo_eval_t {
  int length;
  __mpfi_struct *values;
} vemo_eval_t;

/* The values of npolys integer polynomials at the interval x, each an
 * interval of `precision` bits; null on bad input (a negative count, null
 * arrays, precision below 2) or a failure, with the last error set. */
SARN_EXPORT vemo_eval_t *vemo_eval_bfi(int npolys, const int *lens, mpz_srcptr const *coeffs, mpfi_srcptr x,
                                       int precision);
/* The value at x of the polynomial with the degree + 1 interval
 * coefficients, at `precision` bits; null as above. */
SARN_EXPORT vemo_eval_t *vemo_eval_bfi_coeffs(mpfi_srcptr coeffs, int degree, mpfi_srcptr x, int precision);
/* The left (hi = 0) or right end of value i. */
SARN_EXPORT mpfr_ptr vemo_eval_bfi_ptr(vemo_eval_t *h, int i, int hi);
/* Releases an interval-value handle. */
SARN_EXPORT void vemo_eval_bfi_free(vemo_eval_t *h);

/* ----- plane curves
 *
 * A bivariate integer polynomial P comes as its term count, one pair
 * (exponent of y, exponent of x) per term and one pointer to a GMP
 * coefficient per term (a term given twice keeps the later coefficient). */

/* The crossings of the curve with lines of one direction. */
typedef struct vemo_tci_view_t {
  int nlines;
  __mpfi_struct *x;  /* nlines intervals enclosing the lines' abscissas */
  int *ny;           /* crossings in the window per line */
  __mpfi_struct **y; /* per line, the isolating intervals of its crossings, ascending */
  int *below;        /* crossings below the window per line (0 when not counted) */
} vemo_tci_view_t;

/* View 0: the vertical lines of P; view 1: the same on the transposed
 * curve (lines of constant y).  A view not computed has 0 lines. */
typedef struct vemo_tci_t {
  vemo_tci_view_t views[2];
  int status;
} vemo_tci_t;

/* One tracked arc. */
typedef struct vemo_track_arc_t {
  /* The arc's start and target as handed in (7 dyadic numbers); cleared
   * before the entry returns: they hold no number. */
  struct {
    __mpz_struct m;
    int e;
  } data[7];
  int direction, mode, end_mode; /* as handed in */
  int npoints;
  int status; /* 1 reached its end, 0 failed */
  double *xs; /* npoints abscissas */
  double *ys; /* npoints ordinates (infinite at an asymptote) */
  int steps;
  unsigned char *last_bytes; /* failed arc: |m| of the last abscissa m 2^e, big-endian */
  size_t last_size;
  int last_sign; /* 1 when m < 0 */
  int last_exponent;
} vemo_track_arc_t;

/* Tracked arcs. */
typedef struct vemo_track_t {
  int narcs;
  int status;
  vemo_track_arc_t *arcs;
} vemo_track_t;

/* The crossings of P = 0 in the window [y_lo, y_hi] on `lines` vertical
 * lines from x_lo (step (x_hi - x_lo) / lines), refined to 2^-bits; then,
 * when y_lo < y_hi are both finite, the crossings of the horizontal lines
 * of [y_lo, y_hi] in the window [x_lo, x_hi] (view 1).  Infinite or NaN
 * abscissas are refused (-3). */
SARN_EXPORT vemo_tci_t *vemo_tci_points(int nterms, const int *exps, mpz_srcptr const *coeffs, double y_lo, double y_hi,
                                        double x_lo, double x_hi, int lines, int bits, int threads, int *status);
/* The crossings on the vertical lines from the abscissa m0 2^e0 to m1 2^e1,
 * with the counts below the window (view 0 only); squarefree: every line's
 * polynomial is squarefree. */
SARN_EXPORT vemo_tci_t *vemo_tci_columns(int nterms, const int *exps, mpz_srcptr const *coeffs, mpz_srcptr m0, int e0,
                                         mpz_srcptr m1, int e1, double y_lo, double y_hi, int lines, int bits,
                                         int squarefree, int threads, int *status);
/* Tracks narcs arcs of P = 0.  dm and de: the 6 + 2 nforbidden + 7 narcs
 * dyadic numbers m 2^e: the window (x range, then y range), the step h and
 * the tolerance, the ends of each forbidden x-interval, then per arc its
 * start abscissa, start ordinate interval, target x-interval (or target
 * abscissa and an unused number) and target ordinate interval; ints: per
 * arc its direction, mode and end mode; crit: the polynomial in x of the
 * critical abscissas; max_steps < 1: 20000. */
SARN_EXPORT vemo_track_t *vemo_tci_track(int nterms, const int *exps, mpz_srcptr const *coeffs, mpz_srcptr const *crit,
                                         int crit_len, mpz_srcptr const *dm, const int *de, const int *ints,
                                         int nforbidden, int narcs, int max_steps, int threads, int *status);
/* The lines of view v; -3 for a null handle or v outside 0..1. */
SARN_EXPORT int vemo_tci_nb(const vemo_tci_t *h, int v);
/* The left (hi = 0) or right end of the abscissa interval of line i of view
 * v; null out of range. */
SARN_EXPORT mpfr_ptr vemo_tci_x_ptr(vemo_tci_t *h, int v, int i, int hi);
/* The crossings in the window on line i of view v; -3 out of range. */
SARN_EXPORT int vemo_tci_ny(const vemo_tci_t *h, int v, int i);
/* The crossings below the window on line i of view v; -3 out of range. */
SARN_EXPORT int vemo_tci_below(const vemo_tci_t *h, int v, int i);
/* An end of crossing j on line i of view v; null out of range. */
SARN_EXPORT mpfr_ptr vemo_tci_y_ptr(vemo_tci_t *h, int v, int i, int j, int hi);
/* Releases a slice handle. */
SARN_EXPORT void vemo_tci_free(vemo_tci_t *h);
/* The points of an arc; -3 out of range. */
SARN_EXPORT int vemo_tci_track_n(const vemo_track_t *h, int arc);
/* The status of an arc; -3 out of range. */
SARN_EXPORT int vemo_tci_track_status(const vemo_track_t *h, int arc);
/* The steps of an arc; -3 out of range. */
SARN_EXPORT int vemo_tci_track_steps(const vemo_track_t *h, int arc);
/* The abscissas of an arc's points; null out of range. */
SARN_EXPORT const double *vemo_tci_track_x(const vemo_track_t *h, int arc);
/* The ordinates of an arc's points; null out of range. */
SARN_EXPORT const double *vemo_tci_track_y(const vemo_track_t *h, int arc);
/* z = m and returns e for the last point m 2^e of a failed arc (0 and 0
 * for an arc that reached its end); out of range: z = 0 and INT_MIN. */
SARN_EXPORT int vemo_tci_track_last(const vemo_track_t *h, int arc, mpz_ptr z);
/* Releases a tracking handle; null is accepted. */
SARN_EXPORT void vemo_tci_track_free(vemo_track_t *h);

/* ----- modular families: computations modulo one prime
 *
 * Residue systems are the integer system's layout with uint32 residues in
 * place of the integers: nvars, npolys, the term counts, nvars exponents per
 * term and one residue per term, every residue below the prime (-3 naming
 * the term otherwise).  The entries lay the engines' packed system over the
 * caller's exponent and residue arrays (read during the call only).  Primes
 * outside 2..2^30-1 are refused with -4 and the message "<entry>: prime %u
 * outside 2..2^30-1" before anything is allocated. */

/* A vector of residues as a handle holds it. */
typedef struct vemo_u32vec_t {
  int length;
  int capacity;
  uint32_t *data;
} vemo_u32vec_t;

/* A list of residue vectors. */
typedef struct vemo_u32vecs_t {
  int length;
  int capacity;
  vemo_u32vec_t *data;
} vemo_u32vecs_t;

/* A vector of ints. */
typedef struct vemo_intvec_t {
  int length;
  int capacity;
  int *data;
} vemo_intvec_t;

/* A RUR modulo a prime: f, then one numerator per variable (t f' for the
 * separating variable), constant term first; the separating form (nvars
 * ints, all 0 when the engine failed); the multiplicity factors and their
 * exponents; sepvar the separating variable from 1, 0 for a linear form;
 * the engine's status and the quotient dimension it reported. */
typedef struct vemo_rur_modp_t {
  vemo_u32vecs_t polys;
  vemo_intvec_t form;
  vemo_u32vecs_t mult;
  vemo_intvec_t mult_exps;
  int nvars;
  int sepvar;
  int status;
  int dim;
} vemo_rur_modp_t;

/* The RUR modulo prime of a reduced DRL basis given as a residue system:
 * with search set, the separating-element search by plan (0..9) ignoring
 * sepvar; otherwise the RUR of variable sepvar (from 1; <= 0: the last).
 * Returns the handle also when the engine fails (status, dim and the zero
 * form are then what it holds); null with -4 for a prime outside
 * 2..2^30-1, null with -3 for a malformed system, null with -6 when the
 * handle itself cannot be allocated. */
SARN_EXPORT vemo_rur_modp_t *vemo_rur_modp(int nvars, int npolys, const int *nterms, const int *exps,
                                           const uint32_t *residues, unsigned prime, int sepvar, int search, int plan,
                                           int *status);
/* The number of residue polynomials (nvars + 1 after success). */
SARN_EXPORT int vemo_rur_nvecs(const vemo_rur_modp_t *h);
/* The length of residue polynomial i. */
SARN_EXPORT int vemo_rur_veclen(const vemo_rur_modp_t *h, int i);
/* Copies residue polynomial i into out; nothing for a null out or an empty
 * polynomial. */
SARN_EXPORT void vemo_rur_getvec(const vemo_rur_modp_t *h, int i, uint32_t *out);
/* The separating variable from 1, 0 for a linear form. */
SARN_EXPORT int vemo_rur_sepvar(const vemo_rur_modp_t *h);
/* The quotient dimension the engine reported. */
SARN_EXPORT int vemo_rur_dim(const vemo_rur_modp_t *h);
/* The number of multiplicity factors (0 unless multiplicities are on). */
SARN_EXPORT int vemo_rur_nmult(const vemo_rur_modp_t *h);
/* The exponent of multiplicity factor i. */
SARN_EXPORT int vemo_rur_mult_exp(const vemo_rur_modp_t *h, int i);
/* The length of multiplicity factor i. */
SARN_EXPORT int vemo_rur_mult_len(const vemo_rur_modp_t *h, int i);
/* Copies multiplicity factor i into out; nothing for a null out or an empty
 * factor. */
SARN_EXPORT void vemo_rur_mult_getvec(const vemo_rur_modp_t *h, int i, uint32_t *out);
/* Copies the nvars coefficients of the separating form into out. */
SARN_EXPORT void vemo_rur_seplin(const vemo_rur_modp_t *h, int *out);
/* Releases a RUR modulo a prime (not null). */
SARN_EXPORT void vemo_rur_free(vemo_rur_modp_t *h);

/* A reduced DRL Groebner basis modulo a prime: npolys polynomials, monic,
 * terms decreasing; offsets are npolys + 1 prefix sums of the term counts,
 * nvars exponents per term. */
typedef struct vemo_gb_t {
  int nvars;
  int npolys;
  vemo_intvec_t offsets;
  vemo_intvec_t exps;
  vemo_u32vec_t residues;
} vemo_gb_t;

/* The reduced DRL basis modulo the odd prime p < 2^31 of the integer system
 * (nvars, npolys, term counts, nvars exponents per term, one pointer to a
 * GMP integer per term); the handle only when the status is 1, else null. */
SARN_EXPORT vemo_gb_t *vemo_gb_f4c_modp(int nvars, int npolys, const int *nterms, const int *exps,
                                        mpz_srcptr const *coeffs, int prime, int *status);
/* The number of basis polynomials. */
SARN_EXPORT int vemo_gb_npolys(const vemo_gb_t *h);
/* The number of terms of the whole basis. */
SARN_EXPORT int vemo_gb_nterms_total(const vemo_gb_t *h);
/* Copies the term counts, the exponent rows and the residues (arrays of
 * npolys, nvars times total and total entries). */
SARN_EXPORT void vemo_gb_get(const vemo_gb_t *h, int *nterms, int *exps, uint32_t *residues);
/* Releases a basis; null is accepted. */
SARN_EXPORT void vemo_gb_free(vemo_gb_t *h);

/* The RUR modulo a prime of a fixed basis support, prepared once and
 * applied at many primes.  Its lists live on the paged heap of the thread
 * that made it, outside any heap mark, as a table's do (same rules: that
 * thread only, -3 elsewhere, a release elsewhere frees the record only). */
typedef struct vemo_rur_eng_t {
  rur_eng_zp32 eng;
  const void *owner; /* the making thread */
} vemo_rur_eng_t;

/* Prepares the engine for a basis support (the residue system's layout
 * without residues): sepvar from 1 (<= 0: the last variable), option passed
 * to the engine (1: drop the variables the basis gives linearly).  Null
 * unless the preparation gives 1 (the status is then its result). */
SARN_EXPORT vemo_rur_eng_t *vemo_rur_eng_new(int nvars, int npolys, const int *nterms, const int *exps, int sepvar,
                                             int option, int *status);
/* The quotient dimension D. */
SARN_EXPORT int vemo_rur_eng_dim(const vemo_rur_eng_t *e);
/* The number of output vectors (f and the numerators). */
SARN_EXPORT int vemo_rur_eng_nvecs(const vemo_rur_eng_t *e);
/* The stride D + 1 of the output vectors. */
SARN_EXPORT int vemo_rur_eng_stride(const vemo_rur_eng_t *e);
/* The RUR at prime of the basis with the support's residues (each below the
 * prime): nvecs vectors of stride words into values, their lengths into
 * lengths (written for every vector); the engine's result (1, 0, or a
 * failure's code), -4 for a prime outside 2..2^30-1 or a composite one, -3
 * for null arrays, a residue not below the prime or another thread;
 * want_degree is passed to the engine. */
SARN_EXPORT int vemo_rur_eng_apply(const vemo_rur_eng_t *e, unsigned prime, const uint32_t *residues, int want_degree,
                                   uint32_t *values, int *lengths);
/* Releases an engine; null is accepted. */
SARN_EXPORT void vemo_rur_eng_free(vemo_rur_eng_t *e);

/* The multiplication table of the quotient of a reduced DRL basis modulo a
 * prime, with its Krylov, bivariate-level and characteristic-polynomial
 * state.  Its data lives on the paged heap of the thread that opened it,
 * outside any heap mark: a host must not open a table inside a
 * vemo_gmp_alloc_push level whose heap it restores before the release.
 * Every table function is used on that thread only; from another thread a
 * call returns -3 "<function>: used on a thread other than the one that
 * opened it" and touches nothing, and vemo_table_free there frees the
 * malloc'd record only (the heap part goes with the opening thread's
 * heap). */
typedef struct vemo_table_t {
  quotient q;
  table_zp32 table;
  krylov_zp32 krylov;
  bivlex_zp32 levels;
  vec_zp32 minpoly; /* of the charpoly variable, leading 1 included */
  vec_zp32 charpoly;
  int nvars;
  int dim;
  int krylov_set; /* the Krylov record holds a variable */
  int krylov_var; /* from 0, -1 none */
  int levels_set;
  int charpoly_var; /* from 0, -1 none */
  int charpoly_done;
  chiech_zp32 *chains; /* of the charpoly variable, or null */
  const void *owner;   /* the opening thread */
} vemo_table_t;

/* Opens the table of a reduced basis (residue system) modulo prime: complete
 * for every variable with full set, otherwise for variable var (from 1; <= 0
 * the last) only.  Null with the status -4, -3, -1 (the whole ring), -2
 * (not zero-dimensional) or the code of a failure. */
SARN_EXPORT vemo_table_t *vemo_table_open(int nvars, int npolys, const int *nterms, const int *exps,
                                          const uint32_t *residues, unsigned prime, int var, int full, int *status);
/* The quotient dimension D. */
SARN_EXPORT int vemo_table_dim(const vemo_table_t *t);
/* The number of variables. */
SARN_EXPORT int vemo_table_nvars(const vemo_table_t *t);
/* Copies the D normal monomials (nvars exponents each, ascending DRL). */
SARN_EXPORT void vemo_table_quotient(const vemo_table_t *t, int *out);
/* Completes the table for every variable; 1 or the code of a failure. */
SARN_EXPORT int vemo_table_complete(vemo_table_t *t);
/* 1 + the normal position of variable var (from 1) when it is a normal
 * monomial, else 0; -3 for a variable outside 1..nvars. */
SARN_EXPORT int vemo_table_var_position(const vemo_table_t *t, int var);
/* The length of the stored row of variable var, copied into out when out is
 * not null and capacity >= length > 0. */
SARN_EXPORT int vemo_table_var_row(const vemo_table_t *t, int var, uint32_t *out, int capacity);
/* The degree d of the minimal polynomial of variable var; its d coefficients
 * below the leading 1 go to out when out is not null, capacity >= d > 0. */
SARN_EXPORT int vemo_table_minpoly(vemo_table_t *t, int var, uint32_t *out, int capacity);
/* The bivariate lexicographic levels of (var, var2); their number (0 when
 * D < 2). */
SARN_EXPORT int vemo_table_bivlex(vemo_table_t *t, int var, int var2);
/* The number of coefficient polynomials of the generator of a level; -1
 * without levels or out of range. */
SARN_EXPORT int vemo_table_bivlex_deg(const vemo_table_t *t, int level);
/* The length of coefficient polynomial j of a level's generator, copied into
 * out when capacity >= length > 0; -1 out of range. */
SARN_EXPORT int vemo_table_bivlex_level(const vemo_table_t *t, int level, int j, uint32_t *out, int capacity);
/* Prepares the characteristic polynomial of variable var; 1, or -3. */
SARN_EXPORT int vemo_table_charpoly_begin(vemo_table_t *t, int var);
/* The characteristic polynomial of the variable prepared by
 * vemo_table_charpoly_begin (monic, D + 1 coefficients): its length, copied
 * when capacity allows; -3 for another variable. */
SARN_EXPORT int vemo_table_charpoly(vemo_table_t *t, int var, uint32_t *out, int capacity);
/* Releases a table; null is accepted. */
SARN_EXPORT void vemo_table_free(vemo_table_t *t);

/* The numerator of a coordinate modulo prime from the eliminant f (flen
 * residues) and bivariate lexicographic levels: nlevels generators, degs[l]
 * + 1 coefficient polynomials for level l of lens[...] residues each, all
 * residues one after another in coeffs; var is passed to the engine as its
 * separation test.  Returns the engine's result (1, 0, -1), -4 for a prime
 * outside 2..2^30-1, -3 for malformed input; *outlen is the length written
 * to out (when not null) on 1, else 0. */
SARN_EXPORT int rur_c_coord_from_bivlex(unsigned prime, const uint32_t *f, int flen, int nlevels, const int *degs,
                                        const int *lens, const uint32_t *coeffs, int var, uint32_t *out, int *outlen);

/* ----- settings of the RUR */

/* The plan index of a separating-element plan name (case-sensitive), -1
 * for null or an unknown name. */
SARN_EXPORT int vemo_sep_strategy(const char *name);
/* The name of plan i (0..9), null otherwise. */
SARN_EXPORT const char *vemo_sep_strategy_name(int i);
/* Computes multiplicities in the RUR modulo a prime (flag as 0/1, returned). */
SARN_EXPORT int vemo_set_multiplicities(int on);
/* The per-prime RUR engine: 0 the table with Krylov chains, 1 an FGLM run;
 * returns 1; any other value changes nothing and returns 0. */
SARN_EXPORT int vemo_rur_set_modp_engine(int engine);
/* The engine in force: the thread's, else the process's, else the
 * environment's choice. */
SARN_EXPORT int vemo_rur_modp_engine(void);
/* RUR over the rationals: drop the variables the basis gives linearly
 * first (flag as 0/1, returned). */
SARN_EXPORT int vemo_set_eliminate_linear(int on);
/* The multi-modular driver's worker count adapts (on != 0) or stays fixed
 * (0); returns the fixed-count flag, 1 exactly when on is 0. */
SARN_EXPORT int vemo_set_adaptive_workers(int on);
/* The multi-modular driver prefetches the next batch of images (flag as
 * 0/1, returned). */
SARN_EXPORT int vemo_set_prefetch_images(int on);
/* The quotient dimension of the calling thread's last RUR over the
 * rationals. */
SARN_EXPORT int vemo_rur_qq_last_dim(void);

SARN_END_DECLS

#endif
