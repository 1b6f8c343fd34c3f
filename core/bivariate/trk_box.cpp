// Box validation for the arc tracker: a mean-value enclosure of P_y on the
// box and enclosures of P on its bottom and top edges, on double intervals
// at 64 bits and on MPFI intervals above.
#include <float.h>
#include <math.h>
#include <mpfi.h>
#include <stdlib.h>
#include <string.h>

#include "bivariate/tuning.h"
#include "bivariate/trk.h"
#include "bivariate/trk_impl.h"
#include "poly/dup.h"
#include "poly/dup_fi_impl.h"
#include "poly/fi64_ops_impl.h"
#include "poly/fi_round.h"
#include "realroots/dsc_poly.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_heap.h"
#include "types/dyad.h"

namespace {

// Decides whether P_y keeps one sign on a box and whether P stays away from zero on its bottom and
// top edges. trk_box computes the centre and passes it, with the box, to box_fi64 or box_mpfi,
// which run the same test in two arithmetics and must keep the same meaning for each result. Both
// first evaluate the coefficient polynomials in x, over the x-range and at the centre abscissa,
// and from then on work with polynomials in y alone. The double path needs upward rounding in
// force and keeps its coefficients in a per-thread buffer; the MPFI path works between a heap mark
// and its restore.
constexpr double kInf = HUGE_VAL;

// An fi64 holds the negated lower bound in w1 and the upper bound in w2, so rounding up widens
// both ends. [2, 3] is {-2, 3}, and the whole line is {inf, inf}.
inline fi64 whole_line() { return fi64{kInf, kInf}; }
inline bool finite_fi(fi64 a) { return isfinite(a.w1) && isfinite(a.w2); }
// A NaN bound fails these comparisons and would read as "no zero", so finite_fi has to be asked
// first.
inline bool has_zero(fi64 a) { return a.w1 >= 0.0 && a.w2 >= 0.0; }
inline fi64 point(double v) { return fi64{-v, v}; }

// Outward double enclosure [lo, hi] of the dyad d, without MPFR.
void dyad_enclose(double *lo, double *hi, const dyad *d) {
  if (mpz_sgn(d->m) == 0) {
    *lo = *hi = 0.0;
    return;
  }
  double t = mpz_get_d(d->m);  // truncated toward zero
  bool exact = mpz_sizeinbase(d->m, 2) <= 53;
  double a = t, b = t;
  // Truncation leaves the true value on the far side of t from zero, so only that end moves. The
  // mantissa 2^53 + 1 has 54 bits and truncates to 2^53; with e = 0 the enclosure is [2^53, 2^53 +
  // 2].
  if (!exact) {
    if (t > 0)
      b = nextafter(t, kInf);
    else
      a = nextafter(t, -kInf);
  }
  int e = d->e;
  double la = ldexp(a, e), lb = ldexp(b, e);
  // ldexp is exact for normal results; otherwise step outward once more.
  if (!(fabs(la) >= DBL_MIN) || !isfinite(la)) la = nextafter(la, -kInf);
  if (!(fabs(lb) >= DBL_MIN) || !isfinite(lb)) lb = nextafter(lb, kInf);
  if (isnan(la)) la = -kInf;
  if (isnan(lb)) lb = kInf;
  *lo = la;
  *hi = lb;
}

inline fi64 dyads_fi(const dyad *lo, const dyad *hi) {
  double a, b, c, d;
  dyad_enclose(&a, &b, lo);
  dyad_enclose(&c, &d, hi);
  return fi64{-a, d};
}

// The per-thread buffer of 3n double intervals, grown on demand.
thread_local fi64 *t_buf = nullptr;
thread_local int t_cap = 0;

// Growing may move the block, so pointers from an earlier call on this thread die here. For n = 30
// the request is 90 and the capacity becomes 180. When realloc fails, t_buf and t_cap still
// describe the old block.
fi64 *buffer(int n3) {
  if (n3 > t_cap) {
    int cap = n3 < 64 ? 64 : 2 * n3;
    fi64 *p = (fi64 *)realloc(t_buf, sizeof(fi64) * (size_t)cap);
    if (!p) sarn_raise(SARN_ENOMEM, "trk_box: no memory for %d intervals", n3);
    t_buf = p;
    t_cap = cap;
  }
  return t_buf;
}

// The double-interval test; the caller holds rounding toward +inf.
int box_fi64(trk_ctx *ctx, const dyad *xa, const dyad *xb, const dyad *ylo, const dyad *yhi, const dyad *xm,
             const dyad *ym) {
  int n = ctx->n;
  // Without a power of y the y-derivative is identically zero, so no sign can be shown.
  if (n <= 1) return TRK_BOX_UNDECIDED;
  fi64 X = dyads_fi(xa, xb), Xm = dyads_fi(xm, xm), Y = dyads_fi(ylo, yhi), Ym = dyads_fi(ym, ym);
  fi64 G0 = dyads_fi(ylo, ylo), G1 = dyads_fi(yhi, yhi);
  fi64 dX = fi64_sub(X, Xm), dY = fi64_sub(Y, Ym);
  // A holds P_j over X, B holds P_j at the centre abscissa and C holds P_j' over X. Each entry is
  // written below before it is read, so old buffer contents do not matter.
  fi64 *A = buffer(3 * n), *B = A + n, *C = B + n;
  for (int j = 0; j < n; j++) {
    dsc_poly *pj = &ctx->pj[j], *dpj = &ctx->dpj[j];
    if (pj->f->dim == 0) {
      A[j] = B[j] = point(0.0);
    } else {
      dup_fi64_eval(&A[j], &pj->fi64, &X);
      dup_fi64_eval(&B[j], &pj->fi64, &Xm);
    }
    if (dpj->f->dim == 0)
      C[j] = point(0.0);
    else
      dup_fi64_eval(&C[j], &dpj->fi64, &X);
  }
  fi64 E = point(0.0);
  fi64_horner_y1(&E, B, n, Ym);
  if (!finite_fi(E)) return TRK_BOX_UNDECIDED;
  if (has_zero(E)) return TRK_BOX_UNDECIDED;
  // The zero start matters for n = 2: fi64_horner_y then returns without writing A2, and zero is
  // the right second derivative of a linear polynomial.
  fi64 C1 = point(0.0), A2 = point(0.0);
  fi64_horner_y1(&C1, C, n, Y);
  fi64_horner_y(&A2, A, n, Y, 2);
  // Mean-value form: P_y on the box lies in P_y(centre) + P_xy(X, Y) dX + P_yy(X, Y) dY. This
  // holds because the segment from the centre to a box point stays inside the box.
  E = fi64_add(E, fi64_add(fi64_mul(C1, dX), fi64_mul(A2, dY)));
  if (!finite_fi(E)) return TRK_BOX_UNDECIDED;
  if (has_zero(E)) return TRK_BOX_TURNS;
  // mig(E) diam(Y) / 64, rounded down (upward rounding on the negated value).
  double mig = E.w1 < 0.0 ? -E.w1 : -E.w2;
  // The sum is lower minus upper rounded up, so its negation is the diameter rounded down. With E
  // = [8, 10] and Y = [0, 1] the band is 8 * 1 / 64 = 0.125.
  double diam = -((-Y.w1) + (-Y.w2));
  double tau = -(((-mig) * diam) / (double)(1 << sarn::TRK_BAND_SHIFT));
  const fi64 *edges[2] = {&G0, &G1};
  for (int k = 0; k < 2; k++) {
    fi64 V = point(0.0), Cg = point(0.0);
    fi64_horner_y(&V, B, n, *edges[k], 0);
    if (!finite_fi(V)) return TRK_BOX_UNDECIDED;
    if (has_zero(V)) {
      double width = V.w2 + V.w1;
      // A narrow enclosure holding zero means P is really small at the edge, so the box is at
      // fault; a wide one may only reflect lack of precision.
      return width <= tau ? TRK_BOX_EDGE : TRK_BOX_UNDECIDED;
    }
    fi64_horner_y(&Cg, C, n, *edges[k], 0);
    // Mean-value step in x: V at the centre abscissa plus P_x on this edge times dX covers P along
    // the whole edge.
    fi64 W = fi64_mul_acc(V, Cg, dX);
    if (!finite_fi(W)) return TRK_BOX_UNDECIDED;
    if (has_zero(W)) return TRK_BOX_EDGE;
  }
  // The signs at the two edges are not compared, so a caller must already know a curve point in
  // the box. For P = y and Y = [1, 2] both edges are positive and the result is still VALID.
  return TRK_BOX_VALID;
}

bool bfi_finite(const bfi *a) { return mpfr_number_p(&a->left) && mpfr_number_p(&a->right); }

// The MPFI test at prec bits, on the calling thread's heap.
int box_mpfi(trk_ctx *ctx, const dyad *xa, const dyad *xb, const dyad *ylo, const dyad *yhi, const dyad *xm,
             const dyad *ym, int prec) {
  int n = ctx->n;
  if (n <= 1) return TRK_BOX_UNDECIDED;
  vemo_heap *h = sarn_default_heap();
  // From here to restore_heap there must be no return: the intervals are not cleared one by one,
  // and the mark has to be undone. The failing tests below therefore break out of a one-pass loop.
  mark_heap(h);
  bfi X[1], Xm[1], Y[1], Ym[1], G[2], dX[1], dY[1], E[1], T[1], tau[1];
  mpfi_init2(X, prec);
  mpfi_init2(Xm, prec);
  mpfi_init2(Y, prec);
  mpfi_init2(Ym, prec);
  dsc_bfi_from_dyads(X, xa, xb, prec);
  dsc_bfi_from_dyads(Xm, xm, xm, prec);
  dsc_bfi_from_dyads(Y, ylo, yhi, prec);
  dsc_bfi_from_dyads(Ym, ym, ym, prec);
  mpfi_init2(&G[0], prec);
  mpfi_init2(&G[1], prec);
  dsc_bfi_from_dyads(&G[0], ylo, ylo, prec);
  dsc_bfi_from_dyads(&G[1], yhi, yhi, prec);
  mpfi_init2(dX, prec);
  mpfi_init2(dY, prec);
  mpfi_init2(E, prec);
  mpfi_init2(T, prec);
  mpfi_init2(tau, prec);
  mpfi_sub(dX, X, Xm);
  mpfi_sub(dY, Y, Ym);
  dup_bfi A, B, C, D1, D2;
  vec_bfi_init(&A);
  vec_bfi_init(&B);
  vec_bfi_init(&C);
  vec_bfi_init(&D1);
  vec_bfi_init(&D2);
  vec_bfi_resize(&A, n, prec);
  vec_bfi_resize(&B, n, prec);
  vec_bfi_resize(&C, n, prec);
  for (int j = 0; j < n; j++) {
    if (ctx->pj[j].f->dim == 0) {
      mpfi_set_ui(&A.data[j], 0);
      mpfi_set_ui(&B.data[j], 0);
    } else {
      dsc_poly_eval(&A.data[j], X, &ctx->pj[j]);
      dsc_poly_eval(&B.data[j], Xm, &ctx->pj[j]);
    }
    if (ctx->dpj[j].f->dim == 0)
      mpfi_set_ui(&C.data[j], 0);
    else
      dsc_poly_eval(&C.data[j], X, &ctx->dpj[j]);
  }
  int result = TRK_BOX_VALID;
  do {
    dup_bfi_derivative(&D1, &B);
    dup_bfi_eval(E, &D1, Ym);
    if (!bfi_finite(E)) { result = TRK_BOX_UNDECIDED; break; }
    if (mpfi_has_zero(E)) { result = TRK_BOX_UNDECIDED; break; }
    dup_bfi_derivative(&D1, &C);
    dup_bfi_eval(T, &D1, Y);
    mpfi_mul(T, T, dX);
    mpfi_add(E, E, T);
    dup_bfi_derivative(&D1, &A);
    dup_bfi_derivative(&D2, &D1);
    // D2 is empty when P is linear in y; the P_yy term is then zero and is left out.
    if (D2.dim > 0) {
      dup_bfi_eval(T, &D2, Y);
      mpfi_mul(T, T, dY);
      mpfi_add(E, E, T);
    }
    if (!bfi_finite(E)) { result = TRK_BOX_UNDECIDED; break; }
    if (mpfi_has_zero(E)) { result = TRK_BOX_TURNS; break; }
    bfr m[1], d[1];
    mpfr_init2(m, prec);
    mpfr_init2(d, prec);
    mpfi_mig(m, E);  // rounded down
    mpfr_sub(d, &Y->right, &Y->left, MPFR_RNDD);
    mpfr_mul(m, m, d, MPFR_RNDD);
    // From here m is the tolerance band, which frees E and d for reuse in the edge loop.
    mpfr_div_2ui(m, m, sarn::TRK_BAND_SHIFT, MPFR_RNDD);
    for (int k = 0; k < 2 && result == TRK_BOX_VALID; k++) {
      dup_bfi_eval(T, &B, &G[k]);
      if (!bfi_finite(T)) { result = TRK_BOX_UNDECIDED; break; }
      if (mpfi_has_zero(T)) {
        mpfr_sub(d, &T->right, &T->left, MPFR_RNDU);
        result = mpfr_lessequal_p(d, m) ? TRK_BOX_EDGE : TRK_BOX_UNDECIDED;
        break;
      }
      dup_bfi_eval(E, &C, &G[k]);
      mpfi_mul(E, E, dX);
      mpfi_add(E, E, T);
      if (!bfi_finite(E)) { result = TRK_BOX_UNDECIDED; break; }
      if (mpfi_has_zero(E)) result = TRK_BOX_EDGE;
    }
  } while (false);
  restore_heap(h);
  unmark_heap(h);
  return result;
}

}  // namespace

extern "C" {

void fi64_horner_y(fi64 *out, const fi64 *c, int n, fi64 Y, int order) {
  if (order == 1) {
    fi64_horner_y1(out, c, n, Y);
    return;
  }
  if (n - 1 < order) return;
  auto coef = [&](int j) -> fi64 {
    if (order == 0) return c[j];
    // Differentiating y^j twice gives j(j - 1) y^(j - 2). For n = 4 the loop starts at 6 c_3 and
    // ends with 2 c_2 + 6 c_3 y.
    return fi64_mul(c[j], point((double)j * (double)(j - 1)));
  };
  fi64 s = coef(n - 1);
  if (!finite_fi(s)) {
    *out = whole_line();
    return;
  }
  for (int j = n - 2; j >= order; j--) {
    s = fi64_mul_acc(coef(j), s, Y);
    if (!finite_fi(s)) {
      *out = whole_line();
      return;
    }
  }
  *out = s;
}

void fi64_horner_y1(fi64 *out, const fi64 *c, int n, fi64 Y) {
  if (n - 1 < 1) return;
  fi64 s = fi64_mul(c[n - 1], point((double)(n - 1)));
  if (!finite_fi(s)) {
    *out = whole_line();
    return;
  }
  for (int j = n - 2; j >= 1; j--) {
    s = fi64_mul_acc(fi64_mul(c[j], point((double)j)), s, Y);
    if (!finite_fi(s)) {
      *out = whole_line();
      return;
    }
  }
  *out = s;
}

int trk_box(trk_ctx *ctx, const dyad *x_a, const dyad *x_b, const dyad *y_lo, const dyad *y_hi, int prec) {
  const uint64_t t0 = trk_counts_on() ? trk_counts_clock() : 0;
  dyad xm, ym;
  dyad_init(&xm);
  dyad_init(&ym);
  dyad_midpoint(&xm, x_a, x_b);
  dyad_midpoint(&ym, y_lo, y_hi);
  int r;
  const bool fi64_path = prec == 64 && ctx->fi64_ok;
  if (fi64_path) {
    fi_round_guard g;
    // Only the double test runs under changed rounding; the midpoints are computed before it and
    // the counters are updated after it.
    fi_round_up_enter(&g);
    r = box_fi64(ctx, x_a, x_b, y_lo, y_hi, &xm, &ym);
    fi_round_leave(&g);
  } else {
    r = box_mpfi(ctx, x_a, x_b, y_lo, y_hi, &xm, &ym, prec);
  }
  dyad_clear(&xm);
  dyad_clear(&ym);
  if (t0) {
    const uint64_t ns = trk_counts_clock() - t0;
    trk_counts *c = &trk_counts_thread;
    c->boxes++;
    c->box_ns += ns;
    if (fi64_path) {
      c->fi64_boxes++;
      c->fi64_ns += ns;
      if (r != TRK_BOX_UNDECIDED) c->fi64_settled++;
    }
  }
  return r;
}

}  // extern "C"
