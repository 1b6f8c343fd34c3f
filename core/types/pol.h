/* Sparse multivariate polynomials as lists of terms, over MPFI intervals
 * (mon_bfi, pol_bfi, pols_bfi) and GMP integers (mon_bz, pol_bz, pols_bz).
 *
 * A term is a coefficient with its exponents: nbvars exponents for the
 * variables, then nbparams for the parameters of its polynomial.  A term
 * whose coefficient is exactly zero (bfi: both endpoints zero) is absent:
 * substitution, merging and evaluation skip it and compaction moves it
 * behind the present terms.  nterms counts term slots, present or absent; no
 * operation shrinks it, nothing sorts the terms, and two present terms may
 * share an exponent vector until pol_<dom>_collect merges them.  A fresh bfi
 * term has an unset coefficient (NaN), a fresh bz term the coefficient 0;
 * both have all exponents 0.
 *
 * Storage lives on the calling thread's default heap.  comp_subs, eval,
 * diff_eval, uni_eval, eval_wt_pow_mat, scalar_mul_d and divvar work under a
 * heap mark of their own and move their results to compact storage; subs,
 * collect and compress work in place.  A system (pols_<dom>) is a plain
 * array of polynomial records whose length the caller passes along.  Indices,
 * lengths, precisions and counts are the caller's contract; a substituted
 * variable outside a term's exponents ends the process. */
#ifndef SARN_POL_H
#define SARN_POL_H

#include "runtime/sarn_export.h"
#include "types/mat.h"
#include "types/vec.h"
#include "types/vec_arith.h"

SARN_BEGIN_DECLS

/* A matrix of integers with the layout of mat_bfi: row j holds the powers of
 * variable j for pol_bz_eval_wt_pow_mat.  Its operations are internal. */
typedef struct mat_bz {
  int nrows;
  int ncols;
  int prec;        /* unused */
  vec_bz *rows;
} mat_bz;

#define SARN_POL_DECLARE(dom)                                                                       \
  typedef struct mon_##dom {                                                                        \
    dom co;                                                                                         \
    vec_intgr exps;                                                                                 \
  } mon_##dom;                                                                                      \
  typedef struct pol_##dom {                                                                        \
    int nbvars;                                                                                     \
    int nbparams;                                                                                   \
    int nterms;                                                                                     \
    mon_##dom *terms;                                                                               \
  } pol_##dom;                                                                                      \
  SARN_EXPORT void mon_##dom##_init(mon_##dom *m, int n, int prec);                                 \
  SARN_EXPORT void mon_##dom##_clear(mon_##dom *m);                                                 \
  SARN_EXPORT void mon_##dom##_set_root(mon_##dom *m);                                              \
  SARN_EXPORT void mon_##dom##_unset_root(mon_##dom *m);                                            \
  SARN_EXPORT void mon_##dom##_set_co_d(mon_##dom *m, double d);                                    \
  SARN_EXPORT void mon_##dom##_set_co(mon_##dom *m, const dom *c);                                  \
  SARN_EXPORT void mon_##dom##_set_exps(mon_##dom *m, const int *e);                                \
  SARN_EXPORT void mon_##dom##_set_exp_i(mon_##dom *m, int value, int i);                           \
  SARN_EXPORT void mon_##dom##_set(mon_##dom *out, const mon_##dom *in);                            \
  SARN_EXPORT void mon_##dom##_copy(mon_##dom *out, const mon_##dom *in);                           \
  SARN_EXPORT void mon_##dom##_set2(mon_##dom *m, const dom *c, const int *e);                      \
  SARN_EXPORT void mon_##dom##_set_d(mon_##dom *m, double d, const int *e);                         \
  SARN_EXPORT void mon_##dom##_init_copy(mon_##dom *out, const mon_##dom *in);                      \
  SARN_EXPORT void mon_##dom##_scalar_mul_d(mon_##dom *out, const mon_##dom *in, double x);         \
  SARN_EXPORT void mon_##dom##_scalar_mul(mon_##dom *out, const mon_##dom *in, const dom *c);       \
  SARN_EXPORT void mon_##dom##_divvar(mon_##dom *out, const mon_##dom *in, int i, double k);        \
  SARN_EXPORT int mon_##dom##_tdeg(const mon_##dom *m);                                             \
  SARN_EXPORT void mon_##dom##_swap(mon_##dom *a, mon_##dom *b);                                    \
  SARN_EXPORT void mon_##dom##_out(const mon_##dom *m);                                             \
                                                                                                    \
  SARN_EXPORT void pol_##dom##_init(pol_##dom *p, int nbvars, int nbparams, int nterms, int prec);  \
  SARN_EXPORT pol_##dom *pol_##dom##_init_ptr(int nbvars, int nbparams, int nterms, int prec);      \
  SARN_EXPORT void pol_##dom##_init_copy(pol_##dom *out, const pol_##dom *in);                      \
  SARN_EXPORT pol_##dom *pol_##dom##_copy_ptr(const pol_##dom *in);                                 \
  SARN_EXPORT void pol_##dom##_set(pol_##dom *out, const pol_##dom *in);                            \
  SARN_EXPORT void pol_##dom##_clear(pol_##dom *p);                                                 \
  SARN_EXPORT void pol_##dom##_set_zero(pol_##dom *p);                                              \
  SARN_EXPORT mon_##dom *pol_##dom##_get_term_p(const pol_##dom *p, int i);                         \
  SARN_EXPORT void pol_##dom##_swap_terms(pol_##dom *p, int i, int j);                              \
  SARN_EXPORT void pol_##dom##_set_nbvars(pol_##dom *p, int n);                                     \
  SARN_EXPORT void pol_##dom##_set_nbparams(pol_##dom *p, int n);                                   \
  SARN_EXPORT void pol_##dom##_shift_vars(pol_##dom *p, int a, int b);                              \
  SARN_EXPORT void pol_##dom##_set_root(pol_##dom *p);                                              \
  SARN_EXPORT void pol_##dom##_unset_root(pol_##dom *p);                                            \
  SARN_EXPORT void pol_##dom##_out(const pol_##dom *p);                                             \
  SARN_EXPORT void pol_##dom##_collect(pol_##dom *p);                                               \
  SARN_EXPORT void pol_##dom##_compress(pol_##dom *p);                                              \
  SARN_EXPORT void pol_##dom##_subs(pol_##dom *p, const vec_##dom *values, int s, int e);           \
  SARN_EXPORT void pol_##dom##_comp_subs(pol_##dom *p, const vec_##dom *values,                     \
                                         const dom##_set_fn *f, int s, int e);                      \
  SARN_EXPORT void pol_##dom##_eval(const pol_##dom *p, const vec_##dom *values, dom *out);         \
  SARN_EXPORT void pol_##dom##_diff(pol_##dom *out, const pol_##dom *in, int c);                    \
  SARN_EXPORT void pol_##dom##_diff_eval(const pol_##dom *p, const vec_##dom *values, int c,        \
                                         dom *out, int s, int e);                                   \
  SARN_EXPORT void pol_##dom##_uni_pows(vec_##dom *out, const dom *x, int n);                       \
  SARN_EXPORT void pol_##dom##_uni_eval_pows(const pol_##dom *p, const vec_##dom *pows, dom *out);  \
  SARN_EXPORT void pol_##dom##_uni_eval(const pol_##dom *p, const dom *x, dom *out);                \
  SARN_EXPORT void pol_##dom##_eval_wt_pow_mat(dom *out, const pol_##dom *p, const mat_##dom *pw);  \
  SARN_EXPORT int pol_##dom##_max_power_i(const pol_##dom *p, int i);                               \
                                                                                                    \
  SARN_EXPORT pol_##dom *pols_##dom##_init_ptr(int n);                                              \
  SARN_EXPORT pol_##dom *pols_##dom##_get_pol_p(pol_##dom *ps, int i);                              \
  SARN_EXPORT void pols_##dom##_clear(pol_##dom *ps, int n);                                        \
  SARN_EXPORT void pols_##dom##_set_root(pol_##dom *ps, int n);                                     \
  SARN_EXPORT void pols_##dom##_unset_root(pol_##dom *ps, int n);                                   \
  SARN_EXPORT int pols_##dom##_max_power_i(const pol_##dom *ps, int i, int n);

SARN_POL_DECLARE(bfi)
SARN_POL_DECLARE(bz)

/* The constructors that take a precision for intervals and none for
 * integers.  Exponent arrays hold nbvars + nbparams ints per term, the rows
 * of the terms one after another. */
SARN_EXPORT void mon_bfi_set_init_d(mon_bfi *m, double d, const int *e, int n, int prec);
SARN_EXPORT void mon_bfi_set_init(mon_bfi *m, const bfi *c, const int *e, int n, int prec);
SARN_EXPORT void pol_bfi_set_init_d(pol_bfi *p, int nbvars, int nbparams, int nterms, const double *cos,
                                    const int *exps, int prec);
SARN_EXPORT void pol_bfi_set_init(pol_bfi *p, int nbvars, int nbparams, int nterms, bfi *const *cos,
                                  const int *exps, int prec);
SARN_EXPORT void mon_bz_set_init_d(mon_bz *m, double d, const int *e, int n);
SARN_EXPORT void mon_bz_set_init(mon_bz *m, const bz *c, const int *e, int n);
SARN_EXPORT void pol_bz_set_init_d(pol_bz *p, int nbvars, int nbparams, int nterms, const double *cos,
                                   const int *exps);
SARN_EXPORT void pol_bz_set_init(pol_bz *p, int nbvars, int nbparams, int nterms, bz *const *cos,
                                 const int *exps);

/* Notes on single operations (dom is bfi or bz):
 * - Precisions below 1 mean MPFR's default precision; bz ignores them.
 *   mon_<dom>_init_copy and pol_<dom>_init_copy take the precision of in's
 *   (first) coefficient.  From a double, bfi holds the double as an interval
 *   (rounded outward below 53 bits), bz truncates it toward zero.
 * - mon_<dom>_set_exps copies as many ints as the term has exponents;
 *   mon_<dom>_set and _copy give out in's exponent vector, length included.
 * - mon_<dom>_scalar_mul_d and _scalar_mul set out's coefficient to in's
 *   times the scalar and leave out's exponents; mon_<dom>_divvar sets out's
 *   exponents to in's with exponent i lowered by k (truncated to an int) and
 *   leaves out's coefficient.
 * - pol_<dom>_set needs out to hold at least in's number of initialised
 *   terms; pol_<dom>_clear frees the terms and keeps the counts (the record
 *   may only be initialised again; a second clear does nothing).
 * - pol_<dom>_set_nbvars cuts every exponent vector to n entries,
 *   pol_<dom>_set_nbparams to nbvars entries; pol_<dom>_shift_vars (a, b)
 *   moves exponents a..b to the front and sets nbvars to b - a + 1.
 * - pol_<dom>_subs substitutes values[i - s] for variable i, s <= i <= e, by
 *   repeated products, merging after each variable, then compacts.
 *   pol_<dom>_comp_subs substitutes f_{i-s}(values[i - s]).
 * - pol_<dom>_eval, _diff_eval: the coefficient of the first present term
 *   left after the substitution (the value when no parameter remains), or 0.
 *   pol_<dom>_eval and _uni_eval reset out (an initialised number) to MPFR's
 *   default precision (bz: to an integer 0 first).
 * - pol_<dom>_diff needs out to hold in's number of initialised terms; out's
 *   counts are not written.  A term without variable c gets coefficient 0.
 * - pol_<dom>_uni_pows initialises out (an uninitialised or cleared record)
 *   with the n powers x, x^2, ... at x's precision; empty for n <= 0.
 * - pol_<dom>_uni_eval_pows: the sum over the terms of co * pows[e - 1],
 *   e the term's exponent 0 (co alone when e <= 0).
 * - pol_<dom>_eval_wt_pow_mat: the sum over the present terms of co times
 *   pw.rows[j][e_j - 1] for every variable j with e_j > 0; parameters are
 *   ignored.
 * - pol_<dom>_max_power_i and pols_<dom>_max_power_i: the largest exponent i
 *   over all term slots (at least one term).
 * - pols_<dom>_init_ptr allocates n uninitialised polynomial records.
 *   pols_<dom>_set_root registers the terms of every polynomial; an array
 *   that itself lies above the heap's top mark is registered by its holder
 *   (set_object of the variable that holds it) before.  pols_<dom>_unset_root
 *   drops the array's entry and the polynomials' entries. */

SARN_END_DECLS

#endif
