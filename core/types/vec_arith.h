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

SARN_VEC_ARITH_DECLARE(bfr)
SARN_VEC_ARITH_DECLARE(bfi)
SARN_VEC_ARITH_DECLARE(dbl)
SARN_VEC_ARITH_DECLARE(intgr)
SARN_VEC_ARITH_DECLARE(bz)

SARN_END_DECLS

#endif
