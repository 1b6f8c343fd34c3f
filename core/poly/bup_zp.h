/* Bivariate polynomials modulo the calling thread's prime (bup_zp64 with the
 * 64-bit modulus, bup_zp32 with the 32-bit one): evaluation in x,
 * coefficient access by exponents, degree in x, the shear F(x - a y, y), and
 * the subresultants and resultant in y by evaluation and interpolation.
 *
 * Operands: of the two inputs A and B, F is the one with more
 * y-coefficients (A when both have the same number) and G the other; dF >= dG
 * are their degrees in y (stored length - 1; inputs are taken as
 * normalised).  Every result refers to the pair (F, G) in this order.  S_j is
 * the j-th subresultant in y by the determinant definition (S_0 the
 * resultant; G^dF when dG = 0; 1 when dF = dG = 0), s_j its coefficient of
 * y^j.
 *
 * The sweep chooses N points x = xi at which neither leading coefficient in
 * y vanishes (from 17 mod p upward, p - 1 followed by 0), N one more than a
 * bound on the x-degree of every coefficient it keeps, runs the subresultant
 * chain of F(xi, y) and G(xi, y) at all points in lockstep (one modular
 * inversion per pass for all points together), stores the coefficients of
 * S_0 .. S_kmax at every point in a table and interpolates any of them on
 * request with one precomputation over the points.
 *
 * A table record is owned by the caller.  bup_<dom>_sweep_init fills it and
 * pushes the clean-up record embedded in it on the thread's clean-up stack:
 * the record must not be moved or copied until bup_<dom>_sweep_clear, and
 * every clean-up pushed after the init is popped before that clear.  An error
 * raised while the table is open frees its interpolation precomputation (held
 * in FLINT's memory); points and values are heap blocks that the error
 * frame's heap mark reclaims.
 *
 * values[(j * stride + i) * npoints + k] is the coefficient of y^i in
 * S_j(points[k], y) for 0 <= i <= j <= kmax, every other entry 0.
 *
 * Functions (A, B, F bivariate, x-exponent i >= 0, y-exponent j >= 0):
 * eval_x: out = F(xi, y), normalised; returns its degree (-1 for zero).
 * get_coeff_xy: the coefficient of x^i y^j, 0 beyond the stored lengths.
 * set_coeff_xy: sets it to c, growing the y-length to j + 1 (new
 *   y-coefficients empty) and the x-length of F_j to i + 1; no normalisation.
 * degx: the largest (length - 1) over the y-coefficients, -1 when none.
 * shear: out = F(x - a y, y), normalised in y and in x; out may be F.
 * sweep_init: the table of S_0 .. S_kmax.  With want_res set, kmax < 0 means
 *   0.  Raises -3 "subresultants of index up to %d of polynomials of degrees
 *   %d and %d" (kmax, dF, dG) when G has no y-coefficient, when 0 < kmax and
 *   kmax >= dG, when kmax < 0 without want_res, and when the point count would
 *   be 0 or less (dG = 0 and kmax = 0 without want_res); -6 "sweep table of
 *   %llu bytes exceeds the largest heap block" before anything is allocated;
 *   -4 "not enough evaluation points modulo %llu" (p) when fewer than N of the
 *   p candidates avoid the roots of the leading coefficients.  Without
 *   want_res only S_1 .. S_kmax are exact (level 0 is not asked for).
 * sweep_res, sweep_lc, sweep_level: r = S_0, r = s_j, out = S_j (normalised
 *   in y; returns its degree in y), for 0 <= j <= kmax (not checked).
 * sweep_clear: pops the clean-up record, frees the precomputation, points and
 *   values, and leaves npoints 0 and both pointers null; a cleared table may
 *   be cleared again.
 * subres_sweep: res (unless null) = S_0, S[j - 1] = S_j for j = 1 .. kmax,
 *   each record initialised afresh (not cleared: pass empty records), through
 *   a table of its own opened and closed within the call.
 * resultant: r = Res_y(F, G); 0 when A or B has no y-coefficient, without a
 *   table. */
#ifndef SARN_BUP_ZP_H
#define SARN_BUP_ZP_H

#include "poly/bup.h"
#include "poly/dup_zp.h"
#include "runtime/sarn_error.h"

SARN_BEGIN_DECLS

typedef struct bup_zp64_sweep {
  int npoints;
  int kmax;
  int stride;
  zp64 *points;
  zp64 *values;
  dup_zp64_interp interp;
  sarn_cleanup node;
} bup_zp64_sweep;

typedef struct bup_zp32_sweep {
  int npoints;
  int kmax;
  int stride;
  zp32 *points;
  zp32 *values;
  dup_zp32_interp interp;
  sarn_cleanup node;
} bup_zp32_sweep;

#define SARN_BUP_ZP_DECLARE(dom)                                                                                   \
  SARN_EXPORT int bup_##dom##_eval_x(dup_##dom *out, const bup_##dom *F, dom xi);                                  \
  SARN_EXPORT dom bup_##dom##_get_coeff_xy(const bup_##dom *F, int i, int j);                                      \
  SARN_EXPORT void bup_##dom##_set_coeff_xy(bup_##dom *F, int i, int j, dom c);                                    \
  SARN_EXPORT int bup_##dom##_degx(const bup_##dom *F);                                                            \
  SARN_EXPORT void bup_##dom##_shear(bup_##dom *out, const bup_##dom *F, dom a);                                   \
  SARN_EXPORT void bup_##dom##_sweep_init(bup_##dom##_sweep *sw, const bup_##dom *A, const bup_##dom *B, int kmax, \
                                          int want_res);                                                           \
  SARN_EXPORT void bup_##dom##_sweep_res(dup_##dom *r, const bup_##dom##_sweep *sw);                               \
  SARN_EXPORT void bup_##dom##_sweep_lc(dup_##dom *r, const bup_##dom##_sweep *sw, int j);                         \
  SARN_EXPORT int bup_##dom##_sweep_level(bup_##dom *out, const bup_##dom##_sweep *sw, int j);                     \
  SARN_EXPORT void bup_##dom##_sweep_clear(bup_##dom##_sweep *sw);                                                 \
  SARN_EXPORT void bup_##dom##_subres_sweep(dup_##dom *res, bup_##dom *S, int kmax, const bup_##dom *A,            \
                                            const bup_##dom *B);                                                   \
  SARN_EXPORT void bup_##dom##_resultant(dup_##dom *r, const bup_##dom *A, const bup_##dom *B);

SARN_BUP_ZP_DECLARE(zp64)
SARN_BUP_ZP_DECLARE(zp32)

SARN_END_DECLS

#endif
