/* The regular gcd modulo the calling thread's prime: the common solutions of
 * two bivariate polynomials split by the degree of their gcd in y
 * (bup_zp64_regular_gcd with bivlex_zp64 on the 64-bit modulus,
 * bup_zp32_regular_gcd with bivlex_zp32 on the 32-bit one).
 *
 * Operands as in the sweep (poly/bup_zp.h): F is the operand with more
 * y-coefficients (A when both have the same number), G the other, dF >= dG
 * their degrees in y.  R = Res_y(F, G); s_j the principal subresultant
 * coefficients (s_0 = R).
 *
 * A strata record holds ngens generators, generator k of degree n_k in y with
 * n_0 < n_1 < ..., in an array on the calling thread's heap; var is the index
 * of the variable of the generators (1 here).  Lists of polynomials in x (the
 * stratum factors, the principal coefficients) are bup records used as
 * vectors of dup records: element k is the k-th polynomial.
 *
 * bup_<dom>_regular_gcd(res, sqf, factors, strata, A, B, limit, lcfac, psc,
 * npsc, deg):
 *   res (or null) receives R; with factors null (resultant mode) only res and
 *   psc are written.  limit: the highest gcd degree that forms a stratum (<= 0
 *   or >= dG means dG).  psc (or null) receives s_0 .. s_(npsc-1) (npsc < 0
 *   or > dG means dG; emptied when dG <= 0).
 *   Strata mode (factors given): sqf = the squarefree part of R (monic), deg
 *   (or null) its degree; with lcfac given, lcfac = gcd(sqf, lc_y(F)), which
 *   is divided out of sqf, times gcd(sqf, lc_y(G)) when dG >= 1 (kept in
 *   sqf).  Then for n = 1 .. limit (the single level dF when dG = 0) the roots
 *   of the remaining part of sqf at which s_n (lc_y(G) for n = dG, lc_y(F)
 *   when dG = 0) does not vanish form factor k (monic, squarefree, appended
 *   to factors) with generator S_n (G for n = dG, F when dG = 0).  strata is
 *   overwritten (ngens 0, var 1) without being cleared first.  One sweep
 *   table serves the resultant, the principal coefficients and every
 *   generator.
 *   Returns 1 when every root has a stratum (always in the resultant mode),
 *   -1 when the levels up to the limit left some (the strata found are
 *   valid).  Raises -3 "neither polynomial involves the variable to
 *   eliminate" when both operands have degree <= 0 in y; in strata mode -2
 *   "the resultant vanishes: the two polynomials have a common factor" for
 *   R = 0, and -1 "the resultant is a constant" for a non-zero constant R
 *   unless psc is given (then the call returns 1 with no strata); the errors
 *   of the sweep and of the exact divisions pass through.
 * bivlex_<dom>_clear: clears the ngens generators, frees the array, sets gens
 *   null and ngens 0; var stays. */
#ifndef SARN_BUP_RGCD_H
#define SARN_BUP_RGCD_H

#include "poly/bup.h"

SARN_BEGIN_DECLS

/* What bup_<dom>_regular_gcd returns. */
enum {
  BUP_RGCD_COMPLETE = 1,  /* every root has a stratum */
  BUP_RGCD_PARTIAL = -1   /* the levels up to the limit left some roots */
};

typedef struct bivlex_zp64 {
  int ngens;
  int var;
  bup_zp64 *gens;
} bivlex_zp64;

typedef struct bivlex_zp32 {
  int ngens;
  int var;
  bup_zp32 *gens;
} bivlex_zp32;

#define SARN_BUP_RGCD_DECLARE(dom)                                                                             \
  SARN_EXPORT void bivlex_##dom##_clear(bivlex_##dom *strata);                                                 \
  SARN_EXPORT int bup_##dom##_regular_gcd(dup_##dom *res, dup_##dom *sqf, bup_##dom *factors,                  \
                                          bivlex_##dom *strata, const bup_##dom *A, const bup_##dom *B,        \
                                          int limit, dup_##dom *lcfac, bup_##dom *psc, int npsc, int *deg);

SARN_BUP_RGCD_DECLARE(zp64)
SARN_BUP_RGCD_DECLARE(zp32)

SARN_END_DECLS

#endif
