/* Arithmetic on the vectors of the five numeric domains (bfr, bfi, dbl,
 * intgr, bz): sums and scaled sums, the scalar product, conversions, maxima,
 * equality and tables of powers.  A dimension mismatch ends the process with
 * status 1 after a message on standard output. */
#ifndef SARN_VEC_ARITH_H
#define SARN_VEC_ARITH_H

#include "types/vec.h"

SARN_BEGIN_DECLS

#define SARN_VEC_ARITH_DECLARE(dom)                                                              \
  typedef int (*dom##_set_fn)(dom * out, const dom *in);                                         \
  SARN_EXPORT void vec_##dom##_add(vec_##dom *dst, const vec_##dom *x, const vec_##dom *y);      \
  SARN_EXPORT void vec_##dom##_scalar_mul(vec_##dom *dst, const vec_##dom *x, const dom *c);     \
  SARN_EXPORT void vec_##dom##_scalar_mul_d(vec_##dom *dst, const vec_##dom *x, double d);       \
  SARN_EXPORT void vec_##dom##_scalar_prod(dom *r, const vec_##dom *x, const vec_##dom *y);      \
  SARN_EXPORT void vec_##dom##_scalar_mul_add(vec_##dom *dst, const vec_##dom *x, const vec_##dom *y, \
                                              const dom *c);                                     \
  SARN_EXPORT void vec_##dom##_scalar_mul_add_d(vec_##dom *dst, const vec_##dom *x,              \
                                                const vec_##dom *y, double d);                   \
  SARN_EXPORT void vec_##dom##_sub_at(vec_##dom *dst, const vec_##dom *x, const dom *c, int i);  \
  SARN_EXPORT void vec_##dom##_set_intgr(vec_##dom *v, const int *a);                            \
  SARN_EXPORT void vec_##dom##_set_d(vec_##dom *v, const double *a);                             \
  SARN_EXPORT void vec_##dom##_set_str(vec_##dom *v, const char *const *s);                      \
  SARN_EXPORT void vec_##dom##_set_el(vec_##dom *v, double d, int i);                            \
  SARN_EXPORT void vec_##dom##_get_all_max(vec_##dom *dst, const vec_##dom *x, const vec_##dom *y); \
  SARN_EXPORT void vec_##dom##_get_max_el(dom *r, const vec_##dom *x);                           \
  SARN_EXPORT int vec_##dom##_equal(const vec_##dom *x, const vec_##dom *y);                     \
  SARN_EXPORT void dom##_pow_eval(vec_##dom *v, const dom *arg, dom##_set_fn set, int k);        \
  SARN_EXPORT void dom##_pow(vec_##dom *v, const dom *c, int k);

/* Notes on single operations:
 * vec_<dom>_add, _scalar_mul, _scalar_mul_d, _scalar_mul_add,
 *   _scalar_mul_add_d: dst may be x or y; the scalar c is read at every
 *   element and must not lie in dst.  An empty dst is first made with x's
 *   dimension at MPFR's default precision (an old buffer is abandoned);
 *   otherwise dst keeps its precisions, and a dimension differing from x's
 *   (or y's) ends the process.  The scaled sums of bfr and bfi round as
 *   bfr_mul_add and bfi_mul_add do, element by element.
 * vec_<dom>_scalar_prod: r is an initialised number outside x and y; it
 *   runs under a heap mark of its own and keeps only r.
 * vec_<dom>_sub_at: no check of the index or the dimensions.
 * vec_<dom>_set_intgr, _set_d, _set_str: the array holds v.dim entries; the
 *   conversions are not inspected (a malformed string gives whatever the
 *   number library makes of it).
 * vec_<dom>_get_all_max: dst and y hold at least x.dim elements; dst may be
 *   x or y.
 * vec_<dom>_get_max_el: x is not empty; r is an initialised number outside x.
 * vec_<dom>_equal: looks at the first x.dim elements of y only.
 * <dom>_pow, <dom>_pow_eval: v holds max(k, 1) elements; c may be v[0]. */

SARN_VEC_ARITH_DECLARE(bfr)
SARN_VEC_ARITH_DECLARE(bfi)
SARN_VEC_ARITH_DECLARE(dbl)
SARN_VEC_ARITH_DECLARE(intgr)
SARN_VEC_ARITH_DECLARE(bz)

SARN_END_DECLS

#endif
