/* Certified arc tracking on a real plane curve P(x, y) = 0: the arc record,
 * the run context, and the validation of a box.
 *
 * trk_box (ctx, [x_a, x_b] x [y_lo, y_hi] as dyads, precision) decides by
 * interval arithmetic whether the curve crosses the box as one graph y(x):
 * the y-derivative of P keeps one sign on the box and P does not vanish on
 * the bottom and top edges.  Returns TRK_BOX_VALID (0), TRK_BOX_UNDECIDED
 * (1: the y-derivative at the centre may vanish, an edge value at the centre
 * abscissa holds zero and is wider than the tolerance band, an enclosure has
 * an infinite bound), TRK_BOX_TURNS (2: the y-derivative's enclosure over the
 * box holds zero) or TRK_BOX_EDGE (3: the branch may reach the top or bottom
 * edge).  At 64 bits, when every coefficient image fits doubles, the test
 * runs on double intervals rounded toward +inf (the calling thread's mode is
 * restored, also when a raise unwinds); otherwise on MPFI intervals at the
 * given precision.  Widths are absolute; the tolerance band
 * mig(P_y) diam(Y) / 64 is rounded down.
 *
 * fi64_horner_y (out, c, n, Y, order): sum of c_j y^j over the double
 * interval Y by Horner's rule, order 0 the value, 1 the first derivative, 2
 * the second; an infinite or NaN intermediate bound gives the whole line;
 * a degree n - 1 below the order leaves out untouched.  The caller holds
 * rounding toward +inf.  fi64_horner_y1 is the same for order 1. */
#ifndef SARN_BIVARIATE_TRK_H
#define SARN_BIVARIATE_TRK_H

#include <stddef.h>
#include <stdint.h>

#include "poly/bup.h"
#include "realroots/dsc_poly.h"
#include "runtime/sarn_export.h"
#include "types/dyad.h"
#include "types/fi.h"
#include "types/scalar.h"

SARN_BEGIN_DECLS

enum { TRK_BOX_VALID = 0, TRK_BOX_UNDECIDED = 1, TRK_BOX_TURNS = 2, TRK_BOX_EDGE = 3 };

/* One arc to track and its outcome (owned by the caller, zero-initialised). */
typedef struct trk_arc_rec {
  dyad x;                    /* start abscissa */
  dyad y_lo, y_hi;           /* start ordinate interval */
  dyad target_lo;            /* mode 1: lower end of the target x-interval; else the target abscissa */
  dyad target_hi;            /* mode 1: upper end of the target x-interval */
  dyad target_y_lo, target_y_hi; /* end mode 0: the target point's ordinate interval */
  int direction;             /* > 0: increasing x; <= 0: decreasing x */
  int mode;                  /* 1: a target x-interval; else a target abscissa */
  int end_mode;              /* mode 1: 2 midpoint, 0 join the box, < 0 asymptote down, > 0 up */
  int npoints;               /* points stored */
  int capacity;              /* room in xs and ys */
  int status;                /* 1 reached its end, 0 failed */
  double *xs;                /* malloc'd abscissas of the points */
  double *ys;                /* malloc'd midpoints of the ordinate intervals */
  int steps;                 /* loop iterations used */
  unsigned char *last_bytes; /* on failure: |mantissa| of the last abscissa, big-endian (malloc'd) */
  size_t last_size;          /* number of those bytes */
  int last_sign;             /* 1 when the last abscissa is negative */
  int last_exponent;         /* the last abscissa is +-(bytes) 2^exponent */
} trk_arc_rec;

/* One tracking run. */
typedef struct trk_ctx {
  const bup_bz *P;
  int degx;                  /* degree of P in x */
  int n;                     /* number of y-coefficients */
  int fi64_ok;               /* every non-zero P_j and P_j' has a usable double image */
  dsc_poly *pj;              /* n records of the P_j(x) */
  dsc_poly *dpj;             /* n records of the P_j'(x) */
  dup_bz *dP;                /* the n x-derivatives */
  const dup_bz *crit;        /* the critical polynomial in x (borrowed) */
  dyad window[4];            /* x range, then y range; the y ends are consulted */
  bfr h2;                    /* h^2, 64 bits, rounded down */
  int64_t e0;                /* 2^e0 <= 3h/5 < 2^(e0 + 1) */
  int64_t t0;                /* 2^-t0 <= tolerance */
  int64_t max_prec;          /* largest working precision */
  int step_limit;
  int nforbidden;
  dyad *forbidden_lo;
  dyad *forbidden_hi;
  trk_arc_rec *arcs;
  int count;
} trk_ctx;

/* Tracks every arc (see the arc record); returns 1 or the code of a caught
 * error.  window: four dyads (x range, then y range); h: the largest step;
 * tol: the ordinate tolerance; forbidden: 2 nforbidden dyad pointers (lower,
 * upper) of x-intervals an arc may not join its target across.  h <= 0, tol
 * <= 0 or tol < 2^-(2^20): -3 "tci_track: the step and the tolerance must
 * be positive", the records untouched.  step_limit < 1: 20000; threads <= 0:
 * SARN_NB_THREADS.  A record tracked again starts over. */
SARN_EXPORT int tci_track(trk_arc_rec *arcs, int count, const bup_bz *P, const dup_bz *crit, const dyad *window,
                          const dyad *h, const dyad *tol, int nforbidden, const dyad *const *forbidden,
                          int step_limit, int threads);
/* One arc of a run. */
SARN_EXPORT void trk_arc(trk_ctx *ctx, trk_arc_rec *arc);
/* Refines the single root of P(x, y) in (y_lo, y_hi) to width 2^-bits,
 * writing the ends back only on success; returns the success flag. */
SARN_EXPORT int trk_root(trk_ctx *ctx, const dyad *x, dyad *y_lo, dyad *y_hi, int64_t bits);
/* Appends x and the midpoint of [y_lo, y_hi] as doubles, growing the arrays
 * (256, then doubling); a refused allocation raises -6. */
SARN_EXPORT void trk_push(trk_arc_rec *arc, const dyad *x, const dyad *y_lo, const dyad *y_hi);
SARN_EXPORT int trk_box(trk_ctx *ctx, const dyad *x_a, const dyad *x_b, const dyad *y_lo, const dyad *y_hi, int prec);
SARN_EXPORT void fi64_horner_y(fi64 *out, const fi64 *c, int n, fi64 Y, int order);
SARN_EXPORT void fi64_horner_y1(fi64 *out, const fi64 *c, int n, fi64 Y);

SARN_END_DECLS

#endif
