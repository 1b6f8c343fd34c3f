/* Slices of a real plane curve P(x, y) = 0 on vertical lines.
 *
 * At count equally spaced rational abscissas x_i = x_0 + i (x_1 - x_0) / count
 * (x_1 itself is not sampled) the real roots of P(x_i, y) lying in the window
 * [y_lo, y_hi] are isolated exactly (on the exact integer polynomial
 * den^d P(num/den, y)), refined by exact bisection to width at most 2^-bits
 * and returned as MPFI intervals with exact dyadic ends, ascending; a root
 * found exactly is returned as a point interval.  On request the number of
 * roots below the window is counted too.  Lines are independent and run on
 * the pool.
 *
 * tci_init: count 0, empty abscissas, no arrays.  tci_clear: frees every
 *   ordinate vector, both arrays and the abscissas, back to the initial state.
 * tci_set_root: registers the abscissas, both arrays and every ordinate
 *   vector with the calling thread's collector.
 * tci_points_q: fills tci (cleared first) and returns 1, or the code of the
 *   error that ended the call, tci then cleared and the heap restored; the
 *   message is the calling thread's last one.  An unsound box (count < 1,
 *   x_0 >= x_1, y_lo > y_hi or a NaN, y_lo = +inf, y_hi = -inf) gives -3
 *   "tci: a box of nb >= 1 points is expected".  threads <= 0 means
 *   SARN_NB_THREADS.  Counting below holds only for a finite y_lo.
 *   squarefree promises that every P(x_i, y) is squarefree.
 * tci_points: x_0 and x_1 as doubles; an infinite or NaN one returns -3
 *   without touching the message; otherwise tci_points_q without counting
 *   and without the squarefree promise.
 * bup_bz_transpose: out = P with x and y exchanged, normalised; returns the
 *   degree of out in y.  out must not be P.
 * one_abscissa: one line of a run (tci_ctx below); raises on failure.
 * substitute_x: out = den^d P(num/den, y) for x = num/den, d the degree of
 *   P in x (d >= the largest x-degree of P), normalised. */
#ifndef SARN_BIVARIATE_TCI_H
#define SARN_BIVARIATE_TCI_H

#include <gmp.h>

#include "poly/bup.h"
#include "runtime/sarn_export.h"
#include "types/dyad.h"
#include "types/vec.h"

SARN_BEGIN_DECLS

typedef struct tci {
  int count;            /* number of abscissas */
  vec_bfi abscissas;    /* count intervals (64 bits) enclosing x_i */
  vec_bfi *ordinates;   /* count vectors: the kept roots of P(x_i, y), ascending */
  int *below;           /* count numbers of roots below the window */
} tci;

/* One run: the curve, its degree in x (bup_bz_degx), the origin and the step
 * (x_1 - x_0) / count, the window's ends as dyads (when finite) and as the
 * given doubles, the width in bits, the flags, and the arrays being filled. */
typedef struct tci_ctx {
  const bup_bz *P;
  int degx;
  mpq_t x0;
  mpq_t step;
  dyad y_lo, y_hi;
  double y_lo_d, y_hi_d;
  int bits;            /* width 2^-bits of the returned intervals */
  int count_below;
  int squarefree;
  bfi *abscissas;      /* count intervals being filled */
  vec_bfi *ordinates;  /* count vectors being filled */
  int *below;          /* count numbers being filled */
} tci_ctx;

SARN_EXPORT void tci_init(tci *t);
SARN_EXPORT void tci_clear(tci *t);
SARN_EXPORT void tci_set_root(tci *t);
SARN_EXPORT int tci_points_q(tci *t, const bup_bz *P, const mpq_t x0, const mpq_t x1, double y_lo, double y_hi,
                             int count, int bits, int count_below, int squarefree, int threads);
SARN_EXPORT int tci_points(tci *t, const bup_bz *P, double x0, double x1, double y_lo, double y_hi, int count,
                           int bits, int threads);
SARN_EXPORT int bup_bz_transpose(bup_bz *out, const bup_bz *P);
SARN_EXPORT void substitute_x(dup_bz *out, const bup_bz *P, int d, const mpq_t x);
/* Line i of a run: abscissa i, ordinate vector i and below i of ctx's
 * arrays, built on the calling thread's heap. */
SARN_EXPORT void one_abscissa(tci_ctx *ctx, int i);

SARN_END_DECLS

#endif
