/* The RUR modulo a prime of two bivariate polynomials A(x, y), B(x, y)
 * (bup records: element j is the coefficient of y^j as a polynomial in x),
 * straight from their regular gcd (poly/bup_rgcd.h), without Groebner bases:
 * f(t) is the squarefree part of the resultant in y of the pair sheared by
 * x -> x - a y, the separating element is t = x + a y, and x = g_x(t)/f'(t),
 * y = g_y(t)/f'(t).  Shears are tried in the order a = 0, -1, 1, -2, 2, ...
 * until every stratum of the decomposition is separated.  zp32 computes
 * modulo the calling thread's 32-bit prime, zp64 modulo its 64-bit prime. */
#ifndef SARN_RUR_BIV_H
#define SARN_RUR_BIV_H

#include "poly/bup.h"
#include "poly/bup_rgcd.h"
#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* The bivariate RUR over dom (zp32 or zp64). */
#define SARN_RUR_BIV_DECLARE(dom)                                                                                      \
  /* 1 when every level's generator is separated over its stratum factor, else 0. */                                   \
  SARN_EXPORT int rur_biv_##dom##_separated(const bivlex_##dom *biv, const bup_##dom *strata);                         \
  /* f and g_y of the unsheared pair (separation tested when test > 0): 1, 0, or the regular gcd's -1. */              \
  SARN_EXPORT int rur_biv_##dom##_rur(dup_##dom *f, dup_##dom *g_y, const bup_##dom *A, const bup_##dom *B, int test); \
  /* g_x = t f' - a g_y modulo f (x = t - a y). */                                                                     \
  SARN_EXPORT void rur_biv_##dom##_numx(dup_##dom *g_x, const dup_##dom *f, const dup_##dom *g_y, dom a);              \
  /* Searches a shear (0, -1, 1, -2, ...; tries <= 0: no limit): 1 with f, g_x, g_y and a, 0, or a raised code. */     \
  SARN_EXPORT int rur_biv_##dom##_solve(dup_##dom *f, dup_##dom *g_x, dup_##dom *g_y, dom *a, const bup_##dom *A,      \
                                        const bup_##dom *B, int tries);                                                \
  /* 1 when F(g_x / d, g_y / d) vanishes modulo f, else 0. */                                                          \
  SARN_EXPORT int rur_biv_##dom##_check(const bup_##dom *F, const dup_##dom *g_x, const dup_##dom *g_y,                \
                                        const dup_##dom *d, const dup_##dom *f);

SARN_RUR_BIV_DECLARE(zp32)
SARN_RUR_BIV_DECLARE(zp64)

SARN_END_DECLS

#endif
