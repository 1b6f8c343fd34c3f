/* Dense matrices of MPFI intervals (mat_bfi) and MPFR numbers (mat_bfr):
 * products, Gaussian elimination with partial pivoting, back substitution,
 * inversion by Gauss-Jordan elimination and rows of powers.
 *
 * A matrix is an array of row vectors on the calling thread's default heap.
 * Rows are exchanged as records, never copied, so a row keeps its storage
 * when its position changes.  The products, the eliminations and the back
 * substitution work under a heap mark of their own: scratch is reclaimed and
 * their results move to compact storage.  A singular matrix is no error: the
 * eliminations return 0 (after "matrix not invertible" through sarn_printf
 * when sarn_alg_verbose is above 0).  Dimensions are the caller's contract;
 * the vector operations end the process on a dimension mismatch. */
#ifndef SARN_MAT_H
#define SARN_MAT_H

#include "runtime/sarn_export.h"
#include "types/vec.h"
#include "types/vec_arith.h"

SARN_BEGIN_DECLS

#define SARN_MAT_DECLARE(dom)                                                                   \
  typedef struct mat_##dom {                                                                    \
    int nrows;                                                                                  \
    int ncols;                                                                                  \
    int prec;           /* bits of the entries; 0 or less: MPFR's default precision */         \
    vec_##dom *rows;    /* nrows rows of ncols entries */                                       \
  } mat_##dom;                                                                                  \
  SARN_EXPORT void mat_##dom##_init(mat_##dom *m, int nrows, int ncols, int prec);              \
  SARN_EXPORT void mat_##dom##_clear(mat_##dom *m);                                             \
  SARN_EXPORT void mat_##dom##_set_root(mat_##dom *m);                                          \
  SARN_EXPORT void mat_##dom##_set(mat_##dom *out, const mat_##dom *in);                        \
  SARN_EXPORT void mat_##dom##_swap(mat_##dom *m, int i, int j);                                \
  SARN_EXPORT void mat_##dom##_out(const mat_##dom *m);                                         \
  SARN_EXPORT void mat_##dom##_vec_mul(vec_##dom *out, const mat_##dom *a, const vec_##dom *v); \
  SARN_EXPORT void mat_##dom##_mul(mat_##dom *c, const mat_##dom *a, const mat_##dom *b);       \
  SARN_EXPORT int max_##dom##_pivot_row_indx(const mat_##dom *m, int k);                        \
  SARN_EXPORT int gred_##dom##_v2(mat_##dom *a, vec_##dom *b);                                  \
  SARN_EXPORT void mat_##dom##_back_subs(const mat_##dom *u, const vec_##dom *b, vec_##dom *x); \
  SARN_EXPORT int gred_##dom##_get_inv_v2(mat_##dom *a, mat_##dom *b, mat_##dom *x);            \
  SARN_EXPORT void vec_##dom##_pow(mat_##dom *p, const vec_##dom *v, const vec_intgr *k);       \
  SARN_EXPORT void vec_##dom##_pow_eval(mat_##dom *p, const vec_##dom *v, const dom##_set_fn *f, \
                                        const int *k);

/* mat_<dom>_init: rows at prec (0 or less: MPFR's default precision).
 * mat_<dom>_clear: frees rows and row array; the counts stay, so the record
 *   may only be initialised again (a second clear does nothing).
 * mat_<dom>_set_root: registers the row array and every row as roots.
 * mat_<dom>_set: row i of out := row i of in, for every row of out.
 * mat_<dom>_swap: exchanges the row records i and j.
 * mat_<dom>_out: per row, every entry followed by a blank, then a newline.
 * mat_<dom>_vec_mul: out := a.v (a square); out may be v.
 * mat_<dom>_mul: c := a.b, sums and products at MPFR's default precision;
 *   c may be a or b.
 * max_<dom>_pivot_row_indx: the row r >= k whose entry in column k has the
 *   largest magnitude, the earliest among ties (intervals: a later row wins
 *   only when its magnitude lies entirely above).
 * gred_<dom>_v2: forward elimination of the square a (and b alike, b may be
 *   null) to upper triangular form; 1 when every pivot is usable (bfi: does
 *   not contain 0; bfr: not 0), else 0 with a and b as far as it got.
 * mat_<dom>_back_subs: solves u.x = b for x (n = b's dimension; x holds n
 *   initialised entries).
 * gred_<dom>_get_inv_v2: x := a^-1.b (b the identity: the inverse), a and b
 *   transformed on the way; 1 on success, 0 when a is found singular (x
 *   untouched).  With b null only the forward elimination of a runs and x is
 *   untouched: the result tells whether a is invertible.  x may be b.
 * vec_<dom>_pow: row i of p := v_i, v_i^2, ..., k_i entries (v_i at least).
 * vec_<dom>_pow_eval: the same from f_i(v_i). */

SARN_MAT_DECLARE(bfi)
SARN_MAT_DECLARE(bfr)

SARN_END_DECLS

#endif
