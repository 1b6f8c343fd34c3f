// Refinement of isolating intervals: a fast path of Newton steps at
// doubling precision closed by a certifying interval Newton step; where it
// declines, secant steps on a dyadic grid with bisection as the fallback, a
// Kantorovich gate and interval Newton iteration for high targets; the
// parallel refinement of many roots, and two refiners of MPFI intervals.
//
// No frame here holds an object with a destructor: a raise (an interrupt
// polled by a heap) unwinds by longjmp.  Temporaries are plain GMP, MPFR and
// MPFI records on the calling thread's heap, which the caller's mark
// reclaims; what the heap does not own (the images' malloc'd slots) is freed
// by clean-up records.
#include "realroots/dsc_refine.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "realroots/dsc_poly_impl.h"
#include "realroots/tuning.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_pool_impl.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"

namespace {

// The width target of a certification, 2^-(2^28 - 1): out of reach, so that
// the Kantorovich test (or the loop's budget, or a collapse onto the root)
// ends the loop, and small enough for the sizes made from it (bits + 4,
// 2 bits + tau + 64) to stay in range.
constexpr int CERTIFY_BITS = (1 << 28) - 1;

struct Images {
  dsc_poly *f, *df, *ddf;
};

// ----- dyadic helpers

// size(v) = bit length of m + e; 0 for v = 0.
long dsize(const dyad *v) {
  if (mpz_sgn(v->m) == 0) return 0;
  return (long)mpz_sizeinbase(v->m, 2) + v->e;
}

// (hi - lo) 2^bits <= 1, by exponents.
bool narrow_enough(const dyad *lo, const dyad *hi, long bits) {
  dyad w;
  dyad_init(&w);
  dyad_sub(&w, hi, lo);
  bool ok;
  if (mpz_sgn(w.m) <= 0) {
    ok = true;
  } else {
    long t = -((long)w.e + bits);  // need m <= 2^t
    ok = mpz_cmp_ui(w.m, 1) == 0 ? t >= 0 : (long)mpz_sizeinbase(w.m, 2) <= t;
  }
  dyad_clear(&w);
  return ok;
}

long clamp(long v, long lo, long hi) { return v < lo ? lo : v > hi ? hi : v; }

// I = [lo, hi] exactly, at precision at least p.
void exact_interval(bfi *I, const dyad *lo, const dyad *hi, long p) {
  dsc_bfi_from_dyads(I, lo, hi, (int)(p > 2 ? p : 2));
}

// ----- the Kantorovich test and interval Newton

// The radius r of the Kantorovich ball around a point x0, from eta bounding
// |f(x0) / f'(x0)|, beta bounding |1 / f'(x0)|, C = eta beta and M >= |f''|
// over the region the ball may take: 0 when C is exactly zero (x0 is the
// root), eta's upper end when M is zero (f is linear there), else
// (1 - sqrt(1 - 2 C M)) / (beta M) rounded up.  False when 2 C M < 1 is not
// shown: the test fails.  h and t are scratch intervals.
bool kanto_radius(mpfr_ptr r, mpfi_srcptr eta, mpfi_srcptr beta, mpfi_srcptr C, mpfr_srcptr M, mpfi_ptr h, mpfi_ptr t) {
  if (mpfi_is_zero(C)) {
    mpfr_set_ui(r, 0, MPFR_RNDN);
  } else if (mpfr_zero_p(M)) {
    mpfr_set(r, &eta->right, MPFR_RNDU);
  } else {
    mpfi_mul_fr(h, C, M);
    mpfi_mul_2ui(h, h, 1);
    if (!(mpfr_cmp_ui(&h->right, 1) < 0)) return false;
    mpfi_ui_sub(h, 1, h);
    mpfi_sqrt(h, h);
    mpfi_ui_sub(h, 1, h);
    mpfi_mul_fr(t, beta, M);
    mpfi_div(h, h, t);
    mpfr_set(r, &h->right, MPFR_RNDU);
  }
  return true;
}

// The outcomes of the Kantorovich test of an interval.
enum Kanto { KANTO_PASS = 0, KANTO_NARROW = 1, KANTO_NA = 2 };

// KANTO_PASS when the test passes at x0 for I: the Newton iteration from x0
// converges to a root in the ball of radius r around x0, and that ball lies
// in I (r <= width(I)/2, so that the bound M of |f''| taken over I serves);
// KANTO_NARROW when I is too narrow for the ball; KANTO_NA when the test does
// not apply.  All at prec bits.
Kanto kanto(const bfi *x0, const bfi *I, long prec, const Images &im) {
  mpfi_t J, F0, D0, G, eta, beta, C, h, t;
  for (mpfi_ptr x : {J, F0, D0, G, eta, beta, C, h, t}) mpfi_init2(x, prec);
  mpfr_t w, M, r;
  mpfr_inits2(prec, w, M, r, (mpfr_ptr) nullptr);
  Kanto out = KANTO_NA;
  do {
    if (dsc_poly_eval(J, I, im.df) == 0) break;
    mpfr_sub(w, &I->right, &I->left, MPFR_RNDD);
    if (!mpfr_number_p(w) || mpfr_sgn(w) <= 0) break;
    mpfr_div_2ui(w, w, 1, MPFR_RNDD);  // the largest radius the ball may have
    dsc_poly_eval(t, I, im.ddf);
    mpfi_mag(M, t);
    dsc_poly_eval(F0, x0, im.f);
    if (dsc_poly_eval(D0, x0, im.df) == 0) break;
    mpfi_inv(G, D0);
    mpfi_abs(beta, G);
    mpfi_mul(eta, F0, G);
    mpfi_abs(eta, eta);
    mpfi_mul(C, eta, beta);
    if (!kanto_radius(r, eta, beta, C, M, h, t)) break;
    out = mpfr_number_p(r) && mpfr_lessequal_p(r, w) ? KANTO_PASS : KANTO_NARROW;
  } while (false);
  mpfr_clears(w, M, r, (mpfr_ptr) nullptr);
  for (mpfi_ptr x : {t, h, C, beta, eta, G, D0, F0, J}) mpfi_clear(x);
  return out;
}

// The precision of the enclosure of f' on I in a Newton step at prec bits:
// tau + 64 bits plus the bits by which I's width w lies below the magnitude
// of its ends (at most bits), kept between prec / 2 and prec.  A step's new
// width is about the distance to the root times the relative width of
// f'(I), so f'(I) needs about as many correct bits as w has, not the twice
// as many that f at the midpoint needs.
long derivative_prec(const bfi *I, mpfr_srcptr w, long prec, long bits, long tau) {
  if (mpfr_zero_p(w) || !mpfr_number_p(w)) return prec;
  long mu = 0;
  for (mpfr_srcptr e : {&I->left, &I->right})
    if (mpfr_regular_p(e) && mpfr_get_exp(e) > mu) mu = mpfr_get_exp(e);
  long rel = clamp(mu - (long)mpfr_get_exp(w), 0, bits);
  return clamp(tau + 64 + rel, std::max(prec / 2, (long)MPFR_PREC_MIN), prec);
}

// 1 when y > 0, -1 when y < 0, else 0 (also for an end that is not a number).
int sign_of_interval(const bfi *y) {
  if (mpfr_number_p(&y->left) && mpfr_sgn(&y->left) > 0 && mpfr_number_p(&y->right)) return 1;
  if (mpfr_number_p(&y->right) && mpfr_sgn(&y->right) < 0 && mpfr_number_p(&y->left)) return -1;
  return 0;
}

// A non-negative bound s 2^e kept as a double s in [1/2, 1) (or 0) and a
// long exponent, for magnitudes beyond the double range.  Each operation
// rounds to nearest; point_eval covers those roundings by a final factor.
struct Mag {
  double s;
  long e;
};

Mag mag_norm(double s, long e) {
  int k;
  s = frexp(s, &k);
  return Mag{s, s == 0 ? 0 : e + k};
}

// 2^EXP(v) > |v| for a regular v, 0 for v = 0.
Mag mag_above(mpfr_srcptr v) { return mpfr_zero_p(v) ? Mag{0, 0} : Mag{0.5, (long)mpfr_get_exp(v) + 1}; }

Mag mag_mul(Mag a, Mag b) { return a.s == 0 || b.s == 0 ? Mag{0, 0} : mag_norm(a.s * b.s, a.e + b.e); }

Mag mag_add(Mag a, Mag b) {
  if (a.s == 0) return b;
  if (b.s == 0) return a;
  if (a.e < b.e) std::swap(a, b);
  // A term more than 60 binades below is counted as 2^-60 of the larger:
  // more than it is, so the sum stays a bound.
  long d = std::min(a.e - b.e, 60L);
  return mag_norm(a.s + ldexp(b.s, -(int)d), a.e);
}

// y (at prec + 16 bits) encloses f(m): Horner's rule in MPFR at that precision
// rounding to nearest, each integer coefficient added exactly before its one
// rounding, widened by a running bound of the rounding errors: a rounding to
// nearest moves a result r by at most u |r|, u = 2^(1 - prec) taken with a
// factor 2 to spare, and an error E carried into the next product becomes
// |m| E, so E' = |m| E + u (|t| + |y'|) for the product t and the sum y' of a
// step.  The magnitudes are taken as the powers of two above them and summed
// in doubles with an exponent (Mag), at most 4 roundings to nearest per
// coefficient, covered by the factor 1 + n 2^-45 at the end.  When no
// operation rounded the sum is exact (a dyadic root then gives the point 0).
// One MPFR product per coefficient where an MPFI Horner sum takes two.
// Returns 0 (y untouched) when something is not finite.
int point_eval(bfi *y, mpfr_srcptr m, const dup_bz *f, long prec) {
  const int n = f->dim;
  if (n < 1 || !mpfr_number_p(m) || prec < 2) return 0;
  // Sixteen bits more than asked: the bound sums every possible rounding
  // where an MPFI sum's width follows the roundings that happen; with these
  // bits the ball is no wider than the MPFI sum at prec bits.
  prec += 16;
  mpfr_t v, E;
  mpfr_init2(v, prec);
  mpfr_init2(E, 64);
  const Mag a = mag_above(m);
  int inexact = mpfr_set_z(v, &f->data[n - 1], MPFR_RNDN);
  Mag S = mag_above(v);
  for (int i = n - 2; i >= 0; i--) {
    inexact |= mpfr_mul(v, v, m, MPFR_RNDN);
    S = mag_add(mag_mul(S, a), mag_above(v));
    inexact |= mpfr_add_z(v, v, &f->data[i], MPFR_RNDN);
    S = mag_add(S, mag_above(v));
  }
  // S sums the magnitudes; the bound is u times that.
  int ok = mpfr_number_p(v);
  if (!inexact) {
    mpfr_set_zero(E, 1);
  } else {
    mpfr_set_d(E, S.s, MPFR_RNDU);
    mpfr_mul_d(E, E, 1.0 + ldexp((double)n, -45), MPFR_RNDU);
    mpfr_mul_2si(E, E, S.e + 1 - prec, MPFR_RNDU);
    ok = ok && mpfr_number_p(E);
  }
  if (ok) {
    mpfi_set_prec(y, prec);
    mpfr_sub(&y->left, v, E, MPFR_RNDD);
    mpfr_add(&y->right, v, E, MPFR_RNDU);
  }
  mpfr_clear(E);
  mpfr_clear(v);
  return ok;
}

// D (at pd bits) encloses f' on I by the mean value form around m in I:
// f'(x) lies in f'(m) + f''(I) (x - m), so D = the enclosure of f'(m) by
// point_eval widened by |f''(I)| max(hi - m, m - lo), with f''(I) taken at
// tau + 64 bits.  One MPFR product per coefficient at pd bits where an MPFI
// Horner sum over I takes two.  Returns 0 when that does not apply.
int centered_derivative(bfi *D, const bfi *I, mpfr_srcptr m, long pd, long tau, const Images &im) {
  if (!point_eval(D, m, im.df->f, pd)) return 0;
  mpfi_t H;
  mpfi_init2(H, std::max(64L, tau + 64));
  dsc_poly_eval(H, I, im.ddf);
  mpfr_t mag, r, t;
  mpfr_inits2(64, mag, r, t, (mpfr_ptr) nullptr);
  mpfi_mag(mag, H);
  mpfr_sub(r, &I->right, m, MPFR_RNDU);
  mpfr_sub(t, m, &I->left, MPFR_RNDU);
  if (mpfr_less_p(r, t)) mpfr_set(r, t, MPFR_RNDU);
  mpfr_mul(mag, mag, r, MPFR_RNDU);
  int ok = mpfr_number_p(mag);
  if (ok) {
    mpfr_sub(&D->left, &D->left, mag, MPFR_RNDD);
    mpfr_add(&D->right, &D->right, mag, MPFR_RNDU);
    ok = mpfr_number_p(&D->left) && mpfr_number_p(&D->right);
  }
  mpfr_clears(mag, r, t, (mpfr_ptr) nullptr);
  mpfi_clear(H);
  return ok;
}

// Interval Newton steps on I at prec bits until its width is at most
// 2^-bits, f' may vanish on it, or a step no longer halves it.  With tau
// (the coefficients' largest bit size) not negative, f'(I) is enclosed at
// derivative_prec bits only, by centered_derivative, until a step fails to
// halve I, and f at the midpoint by point_eval; each step
// is still an interval Newton step on enclosures, so only the contraction
// depends on these choices.
void newton_pure(bfi *I, long prec, long bits, const Images &im, long tau = -1) {
  mpfr_t eps, w, w2, m;
  mpfr_init2(eps, 32);
  mpfr_set_ui_2exp(eps, 1, -bits, MPFR_RNDD);
  mpfr_inits2(prec, w, w2, m, (mpfr_ptr) nullptr);
  mpfi_t D, X, N;
  mpfi_init2(D, prec);
  mpfi_init2(X, prec);
  mpfi_init2(N, prec);
  bool full = tau < 0;  // f'(I) at prec bits, by the MPFI sum
  for (int step = 0; step < DSC_REFINE_NEWTON_STEPS; step++) {
    mpfr_sub(w, &I->right, &I->left, MPFR_RNDU);
    if (mpfr_lessequal_p(w, eps)) break;
    mpfi_mid(m, I);
    // The Newton operator needs its point inside I.
    if (mpfr_less_p(m, &I->left) || mpfr_greater_p(m, &I->right)) break;
    if (!full) {
      // The mean value form at the reduced precision first; when it does
      // not exclude 0 (or does not apply), the MPFI sum at prec bits.
      long pd = derivative_prec(I, w, prec, bits, tau);
      if (!centered_derivative(D, I, m, pd, tau, im) || sign_of_interval(D) == 0) {
        mpfi_set_prec(D, prec);
        if (dsc_poly_eval(D, I, im.df) == 0) break;
      }
    } else {
      mpfi_set_prec(D, prec);
      if (dsc_poly_eval(D, I, im.df) == 0) break;
    }
    mpfi_set_fr(X, m);
    if (tau < 0 || !point_eval(N, m, im.f->f, prec)) {
      mpfi_set_prec(N, prec);
      dsc_poly_eval(N, X, im.f);
    }
    mpfi_div(N, N, D);
    mpfi_sub(N, X, N);
    if (mpfr_greater_p(&N->left, &I->left)) mpfr_set(&I->left, &N->left, MPFR_RNDD);
    if (mpfr_less_p(&N->right, &I->right)) mpfr_set(&I->right, &N->right, MPFR_RNDU);
    if (mpfr_greater_p(&I->left, &I->right)) break;
    mpfr_sub(w2, &I->right, &I->left, MPFR_RNDU);
    mpfr_mul_2ui(w2, w2, 1, MPFR_RNDU);
    if (!mpfr_less_p(w2, w)) {
      // A step that did not halve I: once more with f'(I) at prec bits by
      // the MPFI sum (cancellation in f' can exceed what derivative_prec
      // allows), then stop as before.
      if (full) break;
      full = true;
    }
  }
  mpfi_clear(N);
  mpfi_clear(X);
  mpfi_clear(D);
  mpfr_clears(eps, w, w2, m, (mpfr_ptr) nullptr);
}

// The sign of f at the point v held at q bits (an enclosure when v needs
// more), evaluated at prec bits.
int sign_at_point(const bfr *v, long q, long prec, dsc_poly *f) {
  mpfi_t X, y;
  mpfi_init2(X, q);
  mpfi_set_fr(X, v);
  mpfi_init2(y, prec);
  int s = dsc_poly_eval(y, X, f);
  mpfi_clear(y);
  mpfi_clear(X);
  return s;
}

// Up to DSC_REFINE_HALVINGS halvings of I by the signs of f at midpoints;
// the number made.
int bisect(bfi *I, long prec, const Images &im) {
  int b = sign_at_point(&I->left, prec + 1, prec, im.f);
  if (b == 0) b = -sign_at_point(&I->right, prec + 1, prec, im.f);
  if (b == 0) return 0;
  mpfr_t m, w, w2;
  mpfr_init2(m, prec + 1);
  mpfr_inits2(prec, w, w2, (mpfr_ptr) nullptr);
  int count = 0;
  for (int k = 0; k < DSC_REFINE_HALVINGS; k++) {
    mpfr_sub(w, &I->right, &I->left, MPFR_RNDU);
    mpfr_add(m, &I->left, &I->right, MPFR_RNDN);
    mpfr_div_2ui(m, m, 1, MPFR_RNDN);
    int c = sign_at_point(m, prec + 1, prec, im.f);
    if (c == 0) break;
    if (c == b)
      mpfr_set(&I->left, m, MPFR_RNDD);
    else
      mpfr_set(&I->right, m, MPFR_RNDU);
    mpfr_sub(w2, &I->right, &I->left, MPFR_RNDU);
    if (!mpfr_less_p(w2, w)) break;
    count++;
  }
  mpfr_clears(m, w, w2, (mpfr_ptr) nullptr);
  return count;
}

// ----- one interval

struct Body {
  dsc_refine_ctx *ctx;
  Images im;
  vec_bz scratch;
  dsc_sgn_ctx sc;
  dsc_refine_stats *st;
};

int sign_f(Body *b, const dyad *x) { return sgn_at_dyad(&b->ctx->img_f, x, &b->scratch, &b->sc); }

// The Newton phase from (lo, hi) after a passing test: the result of the
// width test at its end.
int newton_phase(Body *b, dyad *lo, dyad *hi, long bits, long cap) {
  long tau = b->ctx->max_bits;
  dyad w;
  dyad_init(&w);
  dyad_sub(&w, hi, lo);
  long lambda = dsize(&w);
  long mu = std::max(0L, std::max(dsize(lo), dsize(hi)));
  long R = tau + 64 + clamp(2 * (mu - lambda), 0, bits), ceiling = 2 * cap;
  mpfi_t I;
  mpfi_init2(I, 64);
  int done = 0;
  for (int step = 0; step < DSC_REFINE_NEWTON_STEPS; step++) {
    exact_interval(I, lo, hi, R);
    newton_pure(I, R, bits, b->im, tau);
    dyad_set_mpfr(lo, &I->left);
    dyad_set_mpfr(hi, &I->right);
    b->st->iterations++;
    b->st->fast_steps++;
    if (narrow_enough(lo, hi, bits)) {
      done = 1;
      break;
    }
    dyad_sub(&w, hi, lo);
    long l2 = dsize(&w);
    if (l2 >= lambda) {
      R = 2 * R;
    } else {
      long R2 = tau + 64 + std::min(bits, -2 * l2);
      // The width shrank but the precision its size calls for is not above
      // R: cancellation in f needs more, so R doubles (adding one bit at a
      // time could spend every step on tiny gains).
      R = R2 > R ? R2 : 2 * R;
    }
    lambda = l2;
    if (R > ceiling) break;
  }
  mpfi_clear(I);
  dyad_clear(&w);
  return done || narrow_enough(lo, hi, bits);
}

// The state a refinement carries between secant steps: the extra bits of
// the approximate evaluation and the widening of the grid.
struct Secant {
  long extra = 0;
  int widen = 4;
};

// A secant step: MOVED when it narrowed the interval, AT_ROOT when an end
// collapsed onto the root, BISECT when it could not be made (the caller
// bisects).
enum Step { BISECT, MOVED, AT_ROOT };

Step secant(Body *b, dyad *lo, dyad *hi, int *s_lo, long p0, long bits, long omega, long mu, const dyad *w0,
            Secant *sec) {
  long p = p0 + sec->extra, pv = p;
  mpfr_t xl, xh, Fl, Fh, D, x, t;
  mpfr_inits2(p, xl, xh, Fl, Fh, (mpfr_ptr) nullptr);
  for (int k = 0; k < 4; k++) {
    for (mpfr_ptr v : {xl, xh, Fl, Fh}) mpfr_set_prec(v, p);
    dyad_get_mpfr(xl, lo, MPFR_RNDN);
    dyad_get_mpfr(xh, hi, MPFR_RNDN);
    dsc_poly_approx_eval(Fl, xl, &b->ctx->img_f);
    dsc_poly_approx_eval(Fh, xh, &b->ctx->img_f);
    pv = p;
    if (mpfr_sgn(Fl) == *s_lo && mpfr_sgn(Fh) == -*s_lo && !mpfr_nan_p(Fl) && !mpfr_nan_p(Fh)) {
      sec->extra = p - p0;
      if (k == 0 && sec->extra > 0) sec->extra = sec->extra - sec->extra / 4 - 1;
      break;
    }
    p *= 2;
  }
  mpfr_inits2(pv, D, x, t, (mpfr_ptr) nullptr);
  Step out = BISECT;
  dyad cl, ch;
  dyad_init(&cl);
  dyad_init(&ch);
  mpz_t z;
  mpz_init(z);
  do {
    mpfr_sub(D, Fh, Fl, MPFR_RNDN);
    if (mpfr_zero_p(D) || mpfr_nan_p(D) || mpfr_nan_p(Fl)) break;
    mpfr_sub(t, xh, xl, MPFR_RNDN);
    mpfr_mul(t, t, Fl, MPFR_RNDN);
    mpfr_div(t, t, D, MPFR_RNDN);
    mpfr_sub(x, xl, t, MPFR_RNDN);
    if (mpfr_nan_p(x) || mpfr_less_p(x, xl) || mpfr_greater_p(x, xh)) break;
    long k = std::min(bits + 4, std::max(2 - omega - mu, (long)sec->widen - 2 * omega - mu));
    if (2 - omega - mu > k) break;
    mpfr_mul_2si(t, x, k, MPFR_RNDD);
    if (!mpfr_number_p(t)) break;
    mpfr_get_z(z, t, MPFR_RNDD);
    dyad_set_z_2exp(&cl, z, (int)-k);
    mpz_add_ui(z, z, 1);
    dyad_set_z_2exp(&ch, z, (int)-k);
    if (dyad_cmp(&cl, lo) < 0 || dyad_cmp(&ch, hi) > 0) break;
    int s1 = sign_f(b, &cl);
    if (s1 == 0) {
      if (dyad_cmp(&cl, lo) > 0) {
        dyad_set(lo, &cl);
        dyad_set(hi, &cl);
        out = AT_ROOT;
        break;
      }
      s1 = *s_lo;
    }
    int s2 = sign_f(b, &ch);
    if (s2 == 0) {
      if (dyad_cmp(&ch, hi) < 0) {
        dyad_set(lo, &ch);
        dyad_set(hi, &ch);
        out = AT_ROOT;
        break;
      }
      s2 = -*s_lo;
    }
    int s;
    if (s1 != s2) {
      dyad_set(lo, &cl);
      dyad_set(hi, &ch);
      b->st->fast_steps++;
      if (sec->widen < 4) sec->widen += 2;
      s = s1;
    } else {
      sec->widen -= 4;
      if (s1 == *s_lo)
        dyad_set(lo, &ch);
      else
        dyad_set(hi, &cl);
      s = *s_lo;
      b->st->bisections++;
      if (b->st->fast_steps == 0) b->st->early_bisections++;
    }
    out = MOVED;
    // A step that did not halve the interval: one bisection more.
    dyad_sub(&cl, hi, lo);
    dyad_mul_2exp(&cl, &cl, 1);
    if (dyad_cmp(&cl, w0) > 0) {
      dyad_midpoint(&ch, lo, hi);
      int tm = sign_f(b, &ch);
      b->st->bisections++;
      if (tm == 0) {
        dyad_set(lo, &ch);
        dyad_set(hi, &ch);
        out = AT_ROOT;
        break;
      }
      if (tm == s)
        dyad_set(lo, &ch);
      else
        dyad_set(hi, &ch);
    }
    *s_lo = s;
  } while (false);
  mpz_clear(z);
  dyad_clear(&ch);
  dyad_clear(&cl);
  mpfr_clears(xl, xh, Fl, Fh, D, x, t, (mpfr_ptr) nullptr);
  return out;
}

// ----- the fast path: Newton's iteration at doubling precision

// D (at pd bits) encloses f' on I = [m - r, m + r] by Taylor's formula
// around m: f'(y) = f'(m) + f''(z) (y - m) with |f''(z)| <= |f''(m)| +
// r max |f'''| on I, the last bounded by the magnitude sum
// sum i (i-1) (i-2) |c_i| (|m| + r)^(i-3).  Point values only, so that
// no Horner sum over an interval (whose width follows the partial sums,
// far above the values when f's coefficients cancel) enters.  Returns 0
// when something is not finite.
// An upper bound of sum i (i-1) (i-2) |c_i| t^(i-3) (t >= 0) into s (64 bits).
void third_mass(mpfr_ptr s, mpfr_srcptr t, const dup_bz *f) {
  mpfr_t c;
  mpfr_init2(c, 64);
  mpfr_set_ui(s, 0, MPFR_RNDU);
  for (int i = f->dim - 1; i >= 3; i--) {
    mpfr_mul(s, s, t, MPFR_RNDU);
    mpfr_set_z(c, &f->data[i], MPFR_RNDA);
    mpfr_abs(c, c, MPFR_RNDU);
    mpfr_mul_ui(c, c, (unsigned long)i * (unsigned long)(i - 1), MPFR_RNDU);
    mpfr_mul_ui(c, c, (unsigned long)(i - 2), MPFR_RNDU);
    mpfr_add(s, s, c, MPFR_RNDU);
  }
  mpfr_clear(c);
}

int taylor_derivative(bfi *D, mpfr_srcptr m, mpfr_srcptr r, long pd, long ph, const dsc_refine_ctx *ctx,
                      const bfi *df_at_m = nullptr) {
  // f'(m): the enclosure given (made by point_eval at m), else made here.
  if (df_at_m) {
    mpfi_set_prec(D, mpfi_get_prec(df_at_m));
    mpfi_set(D, df_at_m);
  } else if (!point_eval(D, m, &ctx->df, pd)) {
    return 0;
  }
  mpfi_t H;
  mpfi_init2(H, 64);
  int ok = point_eval(H, m, &ctx->ddf, ph);
  mpfr_t mag, t, s, c;
  mpfr_inits2(64, mag, t, s, c, (mpfr_ptr) nullptr);
  if (ok) {
    mpfi_mag(mag, H);
    mpfr_abs(t, m, MPFR_RNDU);
    mpfr_add(t, t, r, MPFR_RNDU);
    third_mass(s, t, ctx->f);
    mpfr_mul(s, s, r, MPFR_RNDU);
    mpfr_add(mag, mag, s, MPFR_RNDU);
    mpfr_mul(mag, mag, r, MPFR_RNDU);
    ok = mpfr_number_p(mag);
  }
  if (ok) {
    mpfr_sub(&D->left, &D->left, mag, MPFR_RNDD);
    mpfr_add(&D->right, &D->right, mag, MPFR_RNDU);
    ok = mpfr_number_p(&D->left) && mpfr_number_p(&D->right);
  }
  mpfr_clears(mag, t, s, c, (mpfr_ptr) nullptr);
  mpfi_clear(H);
  return ok;
}

// log2 of |v| rounded down, for a finite non-zero v.
long lg(mpfr_srcptr v) { return (long)mpfr_get_exp(v) - 1; }

// log2 of the magnitude sum behind a ball made by point_eval at prec bits
// (its radius is about 2^(-15 - prec) times that sum), or `fallback` when
// the ball is a point (no rounding happened) or not finite.
long ball_mass(const bfi *y, long prec, long fallback) {
  mpfr_t r;
  mpfr_init2(r, 64);
  mpfr_sub(r, &y->right, &y->left, MPFR_RNDU);
  long out = fallback;
  if (mpfr_regular_p(r)) out = lg(r) + prec + 15;
  mpfr_clear(r);
  return out;
}

// The end of a grid of spacing 2^-k strictly below (dir < 0) or above
// (dir > 0) the number v: floor(v 2^k) 2^-k, one step lower when that is v
// itself; the same upward.
void grid_end(dyad *out, mpfr_srcptr v, long k, int dir, mpz_ptr z) {
  mpfr_t t;
  mpfr_init2(t, mpfr_get_prec(v));
  mpfr_mul_2si(t, v, k, MPFR_RNDN);  // exact
  bool on_grid = mpfr_integer_p(t);
  mpfr_get_z(z, t, dir < 0 ? MPFR_RNDD : MPFR_RNDU);
  if (on_grid) {
    if (dir < 0)
      mpz_sub_ui(z, z, 1);
    else
      mpz_add_ui(z, z, 1);
  }
  dyad_set_z_2exp(out, z, (int)-k);
  mpfr_clear(t);
}

// False when the dyad v cannot be a root of f by the rational root test:
// v = m 2^e with m odd is a root of f / x^j (c_j the lowest non-zero
// coefficient) only when 2^-e divides the leading coefficient (e < 0) and
// m 2^max(e, 0) divides c_j.
bool dyadic_root_possible(const dup_bz *f, const dyad *v) {
  int n = f->dim;
  if (n < 1) return true;
  if (mpz_sgn(v->m) == 0) return mpz_sgn(&f->data[0]) == 0;
  int j = 0;
  while (j < n && mpz_sgn(&f->data[j]) == 0) j++;
  if (j >= n - 1) return j < n;  // f = c x^j has no non-zero root
  mp_bitcnt_t tz = mpz_scan1(v->m, 0);
  long e = (long)v->e + (long)tz;
  if (e < 0 && (long)mpz_scan1(&f->data[n - 1], 0) < -e) return false;
  mpz_t q;
  mpz_init(q);
  mpz_tdiv_q_2exp(q, v->m, tz);
  if (e > 0) mpz_mul_2exp(q, q, (mp_bitcnt_t)e);
  bool ok = mpz_divisible_p(&f->data[j], q) != 0;
  mpz_clear(q);
  return ok;
}

// A rational root p/q of f near x, |x - p/q| <= 2^-acc, with q^2 below
// 2^(acc - 8), is a convergent of x's continued fraction (|x - p/q| <
// 1/(2 q^2)).  Finds such a convergent that passes the rational root test
// (q divides the leading coefficient, p the lowest non-zero one) and is a
// root of f by exact evaluation: returns 1 with p/q in (p, q), q > 0.
// n_exact counts the exact evaluations.
int rational_root_near(mpz_ptr p, mpz_ptr q, mpfr_srcptr x, long acc, const dup_bz *f, int *n_exact) {
  const int n = f->dim;
  if (n < 2 || acc < 16 || !mpfr_regular_p(x)) return 0;
  int j = 0;
  while (j < n && mpz_sgn(&f->data[j]) == 0) j++;
  if (j >= n - 1) return 0;
  // x = a / b exactly.
  mpz_t a, b, r, p0, p1, q0, q1, t, v, qp;
  for (mpz_ptr z : {a, b, r, p0, p1, q0, q1, t, v, qp}) mpz_init(z);
  mpfr_exp_t e = mpfr_get_z_2exp(a, x);
  mpz_set_ui(b, 1);
  if (e >= 0)
    mpz_mul_2exp(a, a, (mp_bitcnt_t)e);
  else
    mpz_mul_2exp(b, b, (mp_bitcnt_t)-e);
  mpz_t A, B;  // x = A / B, kept
  mpz_init_set(A, a);
  mpz_init_set(B, b);
  // Convergents p1/q1 (p0/q0 the previous one).
  mpz_set_ui(p0, 0);
  mpz_set_ui(q0, 1);
  mpz_set_ui(p1, 1);
  mpz_set_ui(q1, 0);
  int found = 0;
  const long qbits = (acc - 8) / 2;
  while (mpz_sgn(b) != 0 && !found) {
    mpz_fdiv_qr(t, r, a, b);
    // p2 = t p1 + p0, q2 = t q1 + q0.
    mpz_addmul(p0, t, p1);
    mpz_addmul(q0, t, q1);
    mpz_swap(p0, p1);
    mpz_swap(q0, q1);
    mpz_swap(a, b);
    mpz_swap(b, r);
    if ((long)mpz_sizeinbase(q1, 2) > qbits) break;
    // The root test and the exact evaluation decide alone; the bound on q
    // keeps the candidates few.
    // Only a candidate within x's accuracy: |A q - p B| 2^(acc - 4) <= |q| B.
    mpz_mul(t, A, q1);
    mpz_submul(t, p1, B);
    mpz_abs(t, t);
    mpz_mul_2exp(t, t, (mp_bitcnt_t)(acc - 4));
    mpz_mul(v, q1, B);
    mpz_abs(v, v);
    if (mpz_cmp(t, v) > 0) continue;
    if (!mpz_divisible_p(&f->data[n - 1], q1) || (mpz_sgn(p1) != 0 && !mpz_divisible_p(&f->data[j], p1))) continue;
    if (mpz_sgn(p1) == 0) {
      found = mpz_sgn(&f->data[0]) == 0;
      continue;
    }
    // q^(n-1) f(p/q) = sum c_i p^i q^(n-1-i), by Horner's rule.
    (*n_exact)++;
    mpz_set(v, &f->data[n - 1]);
    mpz_set_ui(qp, 1);
    for (int i = n - 2; i >= 0; i--) {
      mpz_mul(qp, qp, q1);
      mpz_mul(v, v, p1);
      mpz_addmul(v, &f->data[i], qp);
    }
    found = mpz_sgn(v) == 0;
  }
  if (found) {
    mpz_set(p, p1);
    mpz_set(q, q1);
    if (mpz_sgn(q) < 0) {
      mpz_neg(p, p);
      mpz_neg(q, q);
    }
  }
  mpz_clear(B);
  mpz_clear(A);
  for (mpz_ptr z : {qp, v, t, q1, q0, p1, p0, r, b, a}) mpz_clear(z);
  return found;
}

// The fast path of a refinement to 2^-bits: Newton's iteration on f from
// the midpoint, each step evaluating f and f' at the point in MPFR with a
// certified error ball (point_eval) at the precision the step needs: twice
// the bits the point already has plus the bits that cancellation costs,
// measured from the balls themselves.  Once the sign of f just right of lo
// is known, a ball of f that excludes 0 is a certified sign and moves an end
// of (lo, hi) to the point; a step that leaves (lo, hi) is replaced by a
// bisection (which takes that sign by the ladder when still unknown).  Steps
// shrinking linearly (a cluster of m roots) are made m times longer, and
// after a few such steps the path declines; the first time the steps
// shrink by half (a pair of close roots), the point moves instead to the
// pair's root inside (lo, hi), estimated from the critical point between
// the two (pair_start).  Twice on the way a rational
// root near the point is looked for (rational_root_near); found inside
// (lo, hi), it gives the interval exactly.  Once the point is close enough,
// one interval Newton step on a small interval I around it, with f at the
// point at the full precision and f' on I by Taylor's formula
// (taylor_derivative), proves the root inside N = x - f(x)/f'(I) when N
// lies in I and inside (lo, hi) (a root of f in I, unique there as f' keeps
// its sign; inside (lo, hi) it is the isolated root); the ends become the
// grid points of spacing 2^-(bits + 2) just outside N.  Where f's magnitude
// sums would ask that step for a point far closer than the target, the
// signs of f at two grid points around the point (sign_pair) prove the root
// instead.  A dyadic root in the final interval is found as the loop would
// find it, and the interval collapses onto it.  Returns 1 when (lo, hi) is
// that narrow or collapsed onto the root, else 0; either way (lo, hi) still
// isolates the root.
int fast_refine(Body *b, dyad *lo, dyad *hi, long bits) {
  // The sign of f just right of lo, learnt from the first interval step
  // that proves the root: until then no end moves.
  int s_lo = 0;
  const dsc_refine_ctx *ctx = b->ctx;
  const dup_bz *f = ctx->f;
  const dup_bz *df = &ctx->df;
  const long tau = ctx->max_bits;
  dsc_refine_stats *st = b->st;
  mpfr_t x, xn, dx, fm, dm;
  mpfr_init2(x, 64);
  mpfr_init2(xn, 64);
  mpfr_inits2(64, dx, fm, dm, (mpfr_ptr) nullptr);
  mpfr_t dxprev;  // the previous Newton step (0: none to compare with)
  mpfr_init2(dxprev, 64);
  mpfr_set_ui(dxprev, 0, MPFR_RNDN);
  mpfi_t F, D, I, N;
  for (mpfi_ptr v : {F, D, I, N}) mpfi_init2(v, 64);
  dyad xd, w, e1, e2, cand;
  for (dyad *v : {&xd, &w, &e1, &e2, &cand}) dyad_init(v);
  mpz_t z;
  mpz_init(z);

  // The point x is always strictly inside (lo, hi); acc: about how many
  // bits of absolute accuracy it has (|x - r| <= 2^-acc).
  auto restart = [&](long *acc) {
    dyad_midpoint(&xd, lo, hi);
    mpfr_set_prec(x, std::max(2, dyad_prec_needed(&xd)));
    dyad_get_mpfr(x, &xd, MPFR_RNDN);
    dyad_sub(&w, hi, lo);
    *acc = -dsize(&w) + 1;
  };
  long acc;
  restart(&acc);
  long mass_f = -1, mass_d = -1;  // log2 of the magnitude sums of f and f' at x (-1: not known yet)
  long lgD = 0;                   // log2 |f'(x)|
  long quad = 0;                  // log2 of the constant of the quadratic convergence, as observed
  long dprev = LONG_MIN;
  long mag_x = 0;
  // The loop refuses an interval whose lo is a multiple root of f (f and
  // f' vanish there); so does this path, checking once before it first
  // moves lo: by a ball at lo, else exactly.
  bool lo_checked = false;
  long rational_at = DSC_REFINE_FAST_RATIONAL_BITS;  // the accuracy of the next look for a rational root
  auto lo_refused = [&]() {
    if (lo_checked) return false;
    lo_checked = true;
    if (!dyadic_root_possible(f, lo)) return false;
    mpfr_t pt;
    mpfr_init2(pt, std::max(2, dyad_prec_needed(lo)));
    dyad_get_mpfr(pt, lo, MPFR_RNDN);
    b->sc.n_interval++;
    bool nonzero = point_eval(N, pt, f, std::max(64L, mass_f + 64)) && sign_of_interval(N) != 0;
    mpfr_clear(pt);
    if (nonzero) return false;
    b->sc.n_exact++;
    return dsc_bz_sgn_dyad_exact(f, lo, &b->scratch) == 0 && sgn_at_dyad(&b->ctx->img_df, lo, &b->scratch, &b->sc) == 0;
  };
  // The sign of f just right of lo when not known yet: by the sign ladder
  // (exact when the intervals do not decide); 0 when f and f' vanish at lo.
  auto learn_s_lo = [&]() {
    if (s_lo == 0) {
      s_lo = sign_f(b, lo);
      if (s_lo == 0) s_lo = sgn_at_dyad(&b->ctx->img_df, lo, &b->scratch, &b->sc);
    }
    return s_lo;
  };
  // A dyadic root of f has a denominator dividing the leading coefficient's
  // power of two, 2^k0: the one such dyad nearest x, when it lies in
  // [a, b] (inside (lo, hi), so it would be the isolated root), is tested
  // exactly, and the interval collapses onto it when it is the root, as the
  // loop's grid would have found it.  Only for k0 <= bits + 4, the finest
  // grid of the loop.
  const long k0 = (long)mpz_scan1(&f->data[f->dim - 1], 0);
  auto collapse_onto_dyadic_root = [&](const dyad *a, const dyad *bb) {
    if (k0 > bits + 4) return false;
    mpfr_t t;
    mpfr_init2(t, mpfr_get_prec(x) + 2);
    mpfr_mul_2si(t, x, k0, MPFR_RNDN);  // exact
    mpfr_get_z(z, t, MPFR_RNDN);
    mpfr_clear(t);
    dyad_set_z_2exp(&cand, z, (int)-k0);
    if (dyad_cmp(&cand, a) < 0 || dyad_cmp(&cand, bb) > 0 || dyad_cmp(&cand, lo) <= 0 || dyad_cmp(&cand, hi) >= 0)
      return false;
    if (!dyadic_root_possible(f, &cand)) return false;
    b->sc.n_exact++;
    if (dsc_bz_sgn_dyad_exact(f, &cand, &b->scratch) != 0) return false;
    dyad_set(lo, &cand);
    dyad_set(hi, &cand);
    return true;
  };
  // When a rational root p/q of f near x lies strictly inside (lo, hi), it
  // is the isolated root: (lo, hi) collapses onto it when it is a dyad, else
  // becomes the cell of the grid of spacing 2^-bits holding it.  1 done, 0
  // no such root, -1 when f and f' vanish at lo.
  auto rational_interval = [&]() {
    mpz_t p, q;
    mpz_init(p);
    mpz_init(q);
    int out = 0;
    if (rational_root_near(p, q, x, acc, f, &b->sc.n_exact)) {
      mpq_t r, c;
      mpq_init(r);
      mpq_init(c);
      mpq_set_num(r, p);
      mpq_set_den(r, q);
      mpq_canonicalize(r);
      bool inside = true;
      for (int side = 0; side < 2 && inside; side++) {
        const dyad *v = side ? hi : lo;
        mpq_set_z(c, v->m);
        if (v->e >= 0)
          mpq_mul_2exp(c, c, (mp_bitcnt_t)v->e);
        else
          mpq_div_2exp(c, c, (mp_bitcnt_t)-v->e);
        inside = side ? mpq_cmp(r, c) < 0 : mpq_cmp(r, c) > 0;
      }
      if (inside) {
        if (lo_refused()) {
          out = -1;
        } else {
          out = 1;
          const mpz_ptr den = mpq_denref(r);
          mp_bitcnt_t tz = mpz_scan1(den, 0);
          if (mpz_sizeinbase(den, 2) == tz + 1) {
            // A dyadic root: the point itself.
            dyad_set_z_2exp(lo, mpq_numref(r), -(int)tz);
            dyad_set(hi, lo);
          } else {
            mpz_mul_2exp(z, mpq_numref(r), (mp_bitcnt_t)bits);
            mpz_fdiv_q(z, z, den);
            dyad_set_z_2exp(&e1, z, (int)-bits);
            mpz_add_ui(z, z, 1);
            dyad_set_z_2exp(&e2, z, (int)-bits);
            if (dyad_cmp(&e1, lo) > 0) dyad_set(lo, &e1);
            if (dyad_cmp(&e2, hi) < 0) dyad_set(hi, &e2);
          }
        }
      }
      mpq_clear(c);
      mpq_clear(r);
    }
    mpz_clear(q);
    mpz_clear(p);
    return out;
  };
  // The certified sign of f at the dyad e by a ball at P bits: -1, 1, 0 for
  // an exact zero, 2 when the ball does not decide.
  auto ball_sign = [&](const dyad *e, long P) {
    mpfr_t pt;
    mpfr_init2(pt, std::max(2, dyad_prec_needed(e)));
    dyad_get_mpfr(pt, e, MPFR_RNDN);
    b->sc.n_interval++;
    int out = 2;
    if (point_eval(N, pt, f, P)) {
      if (mpfr_zero_p(&N->left) && mpfr_zero_p(&N->right))
        out = 0;
      else if (sign_of_interval(N) != 0)
        out = sign_of_interval(N);
    }
    mpfr_clear(pt);
    return out;
  };
  // Signs at the grid points e1 < x < e2 of spacing 2^-k around x, the
  // nearer one at least a quarter of the spacing away (an end of (lo, hi)
  // stands for a point beyond it): 1 when they prove the root in (e1, e2)
  // and (lo, hi) became that (or collapsed onto a grid point that is the
  // root), 0 when they do not (the ends they decide still move), -1 when
  // f and f' vanish at lo.
  auto sign_pair = [&](mpfr_srcptr xv, long k, long P) {
    mpfr_t t;
    mpfr_init2(t, mpfr_get_prec(xv) + 2);
    mpfr_mul_2si(t, xv, k, MPFR_RNDN);  // exact
    mpfr_get_z(z, t, MPFR_RNDD);
    mpfr_sub_z(t, t, z, MPFR_RNDN);  // the fraction, exact
    bool low_half = mpfr_cmp_ui_2exp(t, 1, -1) < 0;
    mpfr_clear(t);
    if (low_half) mpz_sub_ui(z, z, 1);
    dyad_set_z_2exp(&e1, z, (int)-k);
    mpz_add_ui(z, z, 2);
    dyad_set_z_2exp(&e2, z, (int)-k);
    int s1, s2;
    if (dyad_cmp(&e1, lo) <= 0) {
      dyad_set(&e1, lo);
      if (learn_s_lo() == 0) return -1;
      s1 = s_lo;
    } else {
      s1 = ball_sign(&e1, P);
    }
    if (s1 == 0) {
      // e1 lies strictly inside (lo, hi): it is the root.
      if (lo_refused()) return -1;
      dyad_set(lo, &e1);
      dyad_set(hi, &e1);
      return 1;
    }
    if (dyad_cmp(&e2, hi) >= 0) {
      dyad_set(&e2, hi);
      if (learn_s_lo() == 0) return -1;
      s2 = -s_lo;
    } else {
      s2 = ball_sign(&e2, P);
    }
    if (s2 == 0) {
      if (lo_refused()) return -1;
      dyad_set(lo, &e2);
      dyad_set(hi, &e2);
      return 1;
    }
    if (s1 != 2 && s2 != 2 && s1 == -s2) {
      if (lo_refused()) return -1;
      if (collapse_onto_dyadic_root(&e1, &e2)) return 1;
      // No root in (lo, e1]: f keeps the sign it has at e1 just right of lo.
      s_lo = s1;
      dyad_set(lo, &e1);
      dyad_set(hi, &e2);
      return narrow_enough(lo, hi, bits) ? 1 : 0;
    }
    if (s_lo != 0) {
      if (s1 != 2 && dyad_cmp(&e1, lo) > 0) dyad_set(s1 == s_lo ? lo : hi, &e1);
      if (s2 != 2 && dyad_cmp(&e2, hi) < 0) dyad_set(s2 == s_lo ? lo : hi, &e2);
    }
    return 0;
  };
  long mass3 = LONG_MIN;  // log2 of the magnitude sum of f''' at x, taken once
  const long lg_n = 64 - __builtin_clzll((unsigned long long)f->dim);
  // The largest precision worth trying: far beyond what a simple root of f
  // within the sizes at hand needs.
  const long ceiling = 8 * (tau + 2 * bits + 64) + 64L * f->dim;
  // The ball y of g(t) at a precision from *p up, raised until the ball's
  // relative width is at most 2^-rel (an exact ball serves): log2 |g(t)|
  // rounded down, or LONG_MIN when no precision up to ceil_p gives that.
  // *p keeps the precision that served.
  auto eval_rel = [&](mpfi_ptr y, mpfr_srcptr t, const dup_bz *g, long rel, long *p, long ceil_p) {
    mpfr_t r;
    mpfr_init2(r, 64);
    long out = LONG_MIN;
    for (int k = 0; k < 24 && *p <= ceil_p && out == LONG_MIN; k++) {
      if (!point_eval(y, t, g, *p)) break;
      const long m = ball_mass(y, *p, -1);
      mpfr_sub(r, &y->right, &y->left, MPFR_RNDU);
      if (sign_of_interval(y) != 0) {
        const long lv = std::min(lg(&y->left), lg(&y->right));  // log2 |g(t)| rounded down, or less
        if (mpfr_zero_p(r) || lg(r) < lv - rel) {
          out = lv;
          break;
        }
        *p = std::max(*p + 32, m - lv + rel + 16);
      } else {
        *p = 2 * *p;
      }
    }
    mpfr_clear(r);
    return out;
  };
  // A pair of close simple roots (the Newton steps shrink by half): the
  // critical point c between them, a simple root of f', by Newton's steps
  // on f', then the roots' offset d from it by f(c) + f''(c) d^2 / 2 = 0.
  // When exactly one of c - d, c + d lies inside (lo, hi), it becomes the
  // point, about 2^-20 d from the root (the pair's asymmetry is of the
  // order of d^2 times the third derivative over the second), where
  // Newton's steps on f converge quadratically with a constant of about
  // 1/(2d).  Only the point moves: the root is still proved by the interval
  // step or the signs.  False, with x untouched, when f' or f'' gives no
  // ball that decides, the steps do not converge, the pair is not real, or
  // not exactly one candidate lies inside.
  auto pair_start = [&](long d0, long *acc_out, long *quad_out) {
    mpfi_t V, S;
    mpfi_init2(V, 64);
    mpfi_init2(S, 64);
    mpfr_t y, s, t, dq;
    mpfr_init2(y, mpfr_get_prec(x));
    mpfr_set(y, x, MPFR_RNDN);
    mpfr_inits2(64, s, t, dq, (mpfr_ptr) nullptr);
    long pd = std::max(64L, mass_d + 2 * acc), pdd = std::max(64L, mass_d + acc), pf = std::max(64L, mass_f + 2 * acc);
    long ay = d0 - 2;  // about -log2 |y - c|, the Newton step on f being about half of y - c
    long dsprev = LONG_MIN;
    bool ok = false;
    for (int i = 0; i < DSC_REFINE_FAST_PAIR_STEPS && !ok; i++) {
      // c known far beyond the target and still no real pair around it:
      // a complex pair, or a pair too close to matter here.
      if (ay > 2 * bits + 64) break;
      const long rel = std::max(64L, ay + 32);
      if (eval_rel(V, y, df, rel, &pd, ceiling) == LONG_MIN) break;
      if (eval_rel(S, y, &ctx->ddf, rel, &pdd, ceiling) == LONG_MIN) break;
      b->sc.n_interval += 2;
      const long mag_y = mpfr_zero_p(y) ? 0 : std::max(0L, lg(y) + 1);
      mpfr_set_prec(s, rel);
      mpfr_set_prec(t, rel);
      mpfi_mid(s, V);
      mpfi_mid(t, S);
      mpfr_div(s, s, t, MPFR_RNDN);  // the Newton step on f'
      if (!mpfr_regular_p(s)) break;
      const long ds = -lg(s);
      // A step away from c, or steps not shrinking: no pair's critical point near.
      if (ds < ay - 8 || (dsprev != LONG_MIN && ds <= dsprev)) break;
      dsprev = ds;
      mpfr_t yn;
      mpfr_init2(yn, std::max(2L, mag_y + 2 * ds + 64));
      mpfr_sub(yn, y, s, MPFR_RNDN);
      mpfr_swap(y, yn);
      mpfr_clear(yn);
      ay = 2 * ds - 8;
      // The offset: d^2 = -2 f(y) / f''(y); 40 bits are plenty.
      if (eval_rel(V, y, f, 40, &pf, ceiling) == LONG_MIN) break;
      b->sc.n_interval++;
      mpfr_set_prec(dq, 64);
      mpfi_mid(dq, V);
      mpfr_div(dq, dq, t, MPFR_RNDN);
      mpfr_mul_si(dq, dq, -2, MPFR_RNDN);
      if (mpfr_sgn(dq) <= 0 || !mpfr_number_p(dq)) continue;  // y still outside the pair, or no real pair
      mpfr_sqrt(dq, dq, MPFR_RNDN);
      const long dd = -lg(dq);
      // Done once the step was below d 2^-24: y is then far closer to c.
      if (ds < dd + 24) continue;
      mpfr_t c2, u;
      mpfr_init2(c2, std::max(2L, mag_y + dd + 64));
      mpfr_init2(u, mpfr_get_prec(c2));
      int inside = 0;
      for (int side = -1; side <= 1; side += 2) {
        if (side < 0)
          mpfr_sub(u, y, dq, MPFR_RNDN);
        else
          mpfr_add(u, y, dq, MPFR_RNDN);
        dyad_set_mpfr(&xd, u);
        if (dyad_cmp(&xd, lo) > 0 && dyad_cmp(&xd, hi) < 0) {
          inside++;
          mpfr_set(c2, u, MPFR_RNDN);
        }
      }
      if (inside == 1) {
        mpfr_swap(x, c2);
        *acc_out = dd + 8;
        *quad_out = clamp(dd - 1, 0, bits);
        ok = true;
      }
      mpfr_clear(u);
      mpfr_clear(c2);
      break;
    }
    mpfr_clears(s, t, dq, (mpfr_ptr) nullptr);
    mpfr_clear(y);
    mpfi_clear(S);
    mpfi_clear(V);
    return ok;
  };
  int done = 0, fails = 0, cluster = 0;
  bool pair_tried = false;
  for (int step = 0; step < DSC_REFINE_FAST_STEPS && !done; step++) {
    if (narrow_enough(lo, hi, bits)) {
      done = 1;
      break;
    }
    st->iterations++;
    mag_x = mpfr_zero_p(x) ? 0 : std::max(0L, lg(x) + 1);
    if (acc >= rational_at && !mpfr_zero_p(x)) {
      // A rational root needs no evaluation at the target precision: its
      // interval follows from p/q exactly.  Looked for twice, the second
      // time with denominators four times as long.
      rational_at = rational_at == DSC_REFINE_FAST_RATIONAL_BITS ? 4 * rational_at : LONG_MAX;
      int r = rational_interval();
      if (r < 0) break;
      if (r > 0) {
        done = 1;
        break;
      }
    }
    // Once x is about bits/2 bits close, f(x) is taken at the full
    // precision, and the interval step is tried.
    const bool final_stage = mass_d >= 0 && 2 * acc >= bits + 8;
    if (final_stage && mass3 == LONG_MIN) {
      mpfr_t ax, s3;
      mpfr_inits2(64, ax, s3, (mpfr_ptr) nullptr);
      mpfr_abs(ax, x, MPFR_RNDU);
      third_mass(s3, ax, f);
      mass3 = mpfr_regular_p(s3) ? lg(s3) + 1 : 0;
      mpfr_clears(ax, s3, (mpfr_ptr) nullptr);
    }
    // The radius of the interval step must be below 2^-near (see below);
    // f(x) is taken precisely enough for that.
    const long near =
        final_stage
            ? std::max({(bits + 6 + 2 * lg_n) / 2 + 1, (mass3 - lgD + 2) / 2 + 1, (bits + 6 + mass3 - lgD) / 3 + 1})
            : 0;
    // Beyond bits + 8 the interval step costs more than two signs.
    const bool by_signs = final_stage && near > bits + 8;
    const long want = !final_stage            ? std::max(16L, 2 * acc + 16)
                      : by_signs              ? bits + 16
                      : near + 16 > bits + 16 ? near + 16
                                              : bits + 16;
    // f'(x): the relative accuracy the step needs, plus the bits its
    // cancellation costs.
    long pd = mass_d < 0 ? 64 : std::max(64L, want / 2 + mass_d - lgD + 32);
    bool have_d = false;
    for (int t = 0; t < 4 && pd <= ceiling; t++) {
      if (!point_eval(D, x, df, pd)) break;
      mass_d = ball_mass(D, pd, mass_d);
      if (sign_of_interval(D) != 0) {
        have_d = true;
        break;
      }
      pd = std::max(2 * pd, mass_d + 64);
    }
    if (!have_d) {
      // f' may vanish near x: a bisection step on the sign of f there.
      if (++fails > 4) break;
      if (mass_f < 0) mass_f = (mass_d < 0 ? tau : mass_d) + mag_x;
    } else {
      mpfr_set_prec(dm, std::max(64L, want));
      mpfi_mid(dm, D);
      lgD = lg(dm);
    }
    if (mass_f < 0) mass_f = mass_d + mag_x;
    long P = want + std::max(0L, mass_f - (have_d ? lgD : mass_d - 64)) + 32;
    if (P > ceiling) break;
    if (!point_eval(F, x, f, P)) break;
    b->sc.n_interval++;
    mass_f = ball_mass(F, P, mass_f);
    if (mpfr_zero_p(&F->left) && mpfr_zero_p(&F->right)) {
      // x is the root (the ball is exact).
      if (lo_refused()) break;
      dyad_set_mpfr(lo, x);
      dyad_set(hi, lo);
      done = 1;
      break;
    }
    int sf = sign_of_interval(F);
    if (sf != 0 && s_lo != 0) {
      dyad_set_mpfr(&xd, x);
      dyad_set(sf == s_lo ? lo : hi, &xd);
      if (narrow_enough(lo, hi, bits)) {
        done = 1;
        break;
      }
    }
    if (have_d) {
      mpfr_set_prec(dx, std::max(64L, want));
      mpfr_set_prec(fm, std::max(64L, want));
      mpfi_mid(fm, F);
      mpfr_div(dx, fm, dm, MPFR_RNDN);
    }
    // The interval step: |x - r| is about |dx| (up to the noise of F), so
    // I of twice that radius holds the root unless the estimate is off,
    // which the test N in I catches.  It needs |dx| small enough for
    // f(x)/f'(I) to pin the root to 2^-bits, and for the interval sum of f'
    // on I to stay within |f'| (the width of I squared times the magnitude
    // sum of the third derivative, about that of f' times n^2, below
    // |f'(x)|).
    long dd = !have_d || !mpfr_number_p(dx) ? LONG_MIN : mpfr_zero_p(dx) ? bits + 64 : -lg(dx);
    if (final_stage && !by_signs && dd != LONG_MIN && dd >= near) {
      mpfr_t rr, t2;
      mpfr_inits2(64, rr, t2, (mpfr_ptr) nullptr);
      mpfr_abs(rr, dx, MPFR_RNDU);
      mpfr_sub(t2, &F->right, &F->left, MPFR_RNDU);
      mpfr_div(t2, t2, dm, MPFR_RNDU);
      mpfr_abs(t2, t2, MPFR_RNDU);
      mpfr_add(rr, rr, t2, MPFR_RNDU);
      mpfr_mul_2ui(rr, rr, 1, MPFR_RNDU);
      mpfr_set_ui_2exp(t2, 1, -std::max(bits + 6, near + 4), MPFR_RNDU);
      mpfr_add(rr, rr, t2, MPFR_RNDU);
      mpfr_set_prec(&I->left, mpfr_get_prec(x) + 64);
      mpfr_set_prec(&I->right, mpfr_get_prec(x) + 64);
      mpfr_sub(&I->left, x, rr, MPFR_RNDD);
      mpfr_add(&I->right, x, rr, MPFR_RNDU);
      mpfr_clears(rr, t2, (mpfr_ptr) nullptr);
      // Inside [lo, hi]: exactly, at the precision the ends need.
      dyad_set_mpfr(&e1, &I->left);
      dyad_set_mpfr(&e2, &I->right);
      if (dyad_cmp(&e1, lo) < 0) dyad_set(&e1, lo);
      if (dyad_cmp(&e2, hi) > 0) dyad_set(&e2, hi);
      exact_interval(I, &e1, &e2, 2);
      long pc = std::max(32L, bits - dd) + mass_d - lgD + 32;
      // The radius of I around x (I may have been clipped: the larger side).
      mpfr_t rad;
      mpfr_init2(rad, 64);
      mpfr_sub(rad, &I->right, x, MPFR_RNDU);
      mpfr_sub(fm, x, &I->left, MPFR_RNDU);
      if (mpfr_less_p(rad, fm)) mpfr_set(rad, fm, MPFR_RNDU);
      // The enclosure of f'(x) made for the Newton step serves when it was
      // taken at pc bits or more (point_eval adds 16).
      const bool reuse = (long)mpfi_get_prec(D) - 16 >= pc;
      bool dok = taylor_derivative(N, x, rad, pc, mass_d + 2 * lg_n + 64, ctx, reuse ? D : nullptr);
      const int dsign = dok ? sign_of_interval(N) : 0;
      dok = dok && dsign != 0;
      mpfr_clear(rad);
      if (dok) {
        mpfi_set_prec(D, mpfi_get_prec(F) + 16);
        mpfi_div(D, F, N);
        mpfi_neg(D, D);
        mpfi_set_prec(N, mpfi_get_prec(D));
        mpfi_add_fr(N, D, x);
        if (mpfr_number_p(&N->left) && mpfr_number_p(&N->right) && mpfr_greaterequal_p(&N->left, &I->left) &&
            mpfr_lessequal_p(&N->right, &I->right)) {
          grid_end(&e1, &N->left, bits + 2, -1, z);
          grid_end(&e2, &N->right, bits + 2, 1, z);
          dyad_set_mpfr(&xd, &N->left);
          bool inside = dyad_cmp(&xd, lo) > 0;
          dyad_set_mpfr(&xd, &N->right);
          inside = inside && dyad_cmp(&xd, hi) < 0;
          if (inside && lo_refused()) break;
          if (inside) {
            dyad_set_mpfr(&w, &N->left);
            dyad_set_mpfr(&xd, &N->right);
            if (collapse_onto_dyadic_root(&w, &xd)) {
              done = 1;
              break;
            }
          }
          if (inside) {
            // The root lies in N, strictly inside (lo, hi) and (e1, e2);
            // f' keeps the sign of f'(I) across it, so f has the opposite
            // sign to the left of the root.
            s_lo = -dsign;
            if (dyad_cmp(&e1, lo) > 0) dyad_set(lo, &e1);
            if (dyad_cmp(&e2, hi) < 0) dyad_set(hi, &e2);
            st->fast_steps++;
            if (narrow_enough(lo, hi, bits)) {
              done = 1;
              break;
            }
          }
        }
      }
      if (++fails > 4) break;
    }
    // The Newton step (a bisection when f' is not known to be away from 0).
    bool moved = false;
    if (have_d) {
      if (mpfr_zero_p(dx)) {
        // The step is below the ball's noise: x is as close as it gets at
        // this precision.
        acc = std::max(acc + 1, (bits + 9 + quad + 1) / 2);
        dprev = LONG_MIN;
        continue;
      }
      if (mpfr_number_p(dx)) {
        long d = -lg(dx);
        // Steps shrinking by a steady ratio q near 1 - 1/m: x approaches a
        // cluster of about m roots (a near multiple root), where Newton's
        // steps only shrink linearly; m times the step heads for the
        // cluster's centre at quadratic speed, down to the roots' spacing.
        long mult = 1;
        if (dprev != LONG_MIN && mpfr_regular_p(dxprev)) {
          mpfr_div(dxprev, dx, dxprev, MPFR_RNDN);
          double q = fabs(mpfr_get_d(dxprev, MPFR_RNDN));
          if (q > 0.4 && q < 0.95) {
            mult = std::lround(1.0 / (1.0 - q));
            if (mult > 16) mult = 16;
          }
          if (mult < 2) mult = 1;
        }
        mpfr_set(dxprev, dx, MPFR_RNDN);
        if (mult == 2 && !pair_tried) {
          pair_tried = true;
          long pacc, pquad;
          if (pair_start(d, &pacc, &pquad)) {
            acc = pacc;
            quad = pquad;
            dprev = LONG_MIN;
            mpfr_set_ui(dxprev, 0, MPFR_RNDN);
            st->fast_steps++;
            continue;
          }
        }
        if (mult > 1) {
          mpfr_mul_ui(dx, dx, (unsigned long)mult, MPFR_RNDN);
          mpfr_set_ui(dxprev, 0, MPFR_RNDN);  // the next ratio is not comparable
        }
        if (dprev != LONG_MIN && mult == 1) quad = clamp(2 * dprev - d, 0, bits);
        dprev = d;
        // The new distance to the root is about 2^quad |dx|^2; eight bits
        // spare, as quad is only observed.  After a cluster step, only
        // about |dx| is known.
        long nacc = mult > 1 ? d : std::min(2 * d - quad - 8, 2 * bits + 64);
        mpfr_set_prec(xn, std::max(2L, mag_x + std::max(nacc, d) + 24));
        mpfr_sub(xn, x, dx, MPFR_RNDN);
        dyad_set_mpfr(&xd, xn);
        if (mult > 1 && ++cluster > DSC_REFINE_FAST_CLUSTER) break;
        if (mpfr_number_p(xn) && dyad_cmp(&xd, lo) > 0 && dyad_cmp(&xd, hi) < 0) {
          mpfr_swap(x, xn);
          acc = nacc;
          st->fast_steps++;
          moved = true;
        }
        if (moved && by_signs && acc >= bits + 4) {
          // The interval step would need x far closer than the target (f's
          // magnitude sums dwarf f' near the root): the signs of f at the
          // grid points of spacing 2^-(bits + 1) on either side of x
          // instead, a quarter of the spacing or more away from it.
          int r = sign_pair(x, bits + 1, want + mass_f - lgD + 40);
          if (r < 0) break;
          if (r > 0) {
            done = 1;
            break;
          }
          if (++fails > 4) break;
        }
      }
    }
    if (!moved) {
      // A bisection: it needs the sign at lo, taken now when not known yet
      // (by the sign ladder, exact when the intervals do not decide).
      if (learn_s_lo() == 0) break;
      if (sf == 0) {
        // x is not even on a known side of the root: the bisection could
        // only come back to it.
        if (++fails > 4) break;
      } else {
        dyad_set_mpfr(&xd, x);
        dyad_set(sf == s_lo ? lo : hi, &xd);
      }
      st->bisections++;
      if (st->fast_steps == 0) st->early_bisections++;
      restart(&acc);
      dprev = LONG_MIN;
      quad = 0;
    } else {
      // The ends may have moved past x by a certified sign: keep x inside.
      dyad_set_mpfr(&xd, x);
      if (dyad_cmp(&xd, lo) <= 0 || dyad_cmp(&xd, hi) >= 0) restart(&acc);
    }
  }
  mpz_clear(z);
  for (dyad *v : {&cand, &e2, &e1, &w, &xd}) dyad_clear(v);
  for (mpfi_ptr v : {N, I, D, F}) mpfi_clear(v);
  mpfr_clear(dxprev);
  mpfr_clears(dx, fm, dm, (mpfr_ptr) nullptr);
  mpfr_clear(xn);
  mpfr_clear(x);
  return done;
}

// (lo, hi) becomes (a, b) (a narrowing of it around its root) with the
// ends rounded outward to the grid of spacing 2^-k, k four bits below the
// size of b - a, and kept within (lo, hi).
void short_ends(const dyad *a, const dyad *b, dyad *lo, dyad *hi) {
  if (dyad_cmp(a, lo) <= 0 && dyad_cmp(b, hi) >= 0) return;
  dyad w, g;
  dyad_init(&w);
  dyad_init(&g);
  dyad_sub(&w, b, a);
  long k = 4 - dsize(&w);
  mpz_t z;
  mpz_init(z);
  // floor(a 2^k) and ceil(b 2^k) on the mantissas.
  for (int side = 0; side < 2; side++) {
    const dyad *v = side ? b : a;
    long sh = (long)v->e + k;
    if (sh >= 0) {
      mpz_mul_2exp(z, v->m, (mp_bitcnt_t)sh);
    } else if (side) {
      mpz_cdiv_q_2exp(z, v->m, (mp_bitcnt_t)-sh);
    } else {
      mpz_fdiv_q_2exp(z, v->m, (mp_bitcnt_t)-sh);
    }
    dyad_set_z_2exp(&g, z, (int)-k);
    if (side ? dyad_cmp(&g, hi) < 0 : dyad_cmp(&g, lo) > 0) dyad_set(side ? hi : lo, &g);
  }
  mpz_clear(z);
  dyad_clear(&g);
  dyad_clear(&w);
}

int refine_body_ctx(dyad *lo, dyad *hi, dsc_refine_ctx *ctx, long bits, dsc_refine_stats *stats, int certify) {
  dsc_refine_stats local;
  dsc_refine_stats *st = stats ? stats : &local;
  memset(st, 0, sizeof *st);
  if (dyad_cmp(lo, hi) == 0) return 1;
  if (ctx->f->dim < 2) return 0;
  Body b;
  b.ctx = ctx;
  b.im = Images{&ctx->img_f, &ctx->img_df, &ctx->img_ddf};
  b.st = st;
  vec_bz_init_copy(&b.scratch, ctx->f);
  dsc_sgn_ctx_init(&b.sc, 64);
  long tau = ctx->max_bits;

  // The fast path first, on copies of the ends: it needs no sign at lo,
  // which may cost an exact evaluation.  When it declines, the loop below
  // starts from its narrowing with the ends rounded outward to short dyads
  // (ends as long as the iteration's points make every later sign dearer:
  // measured on clusters of roots).
  if (!certify) {
    dyad flo, fhi;
    dyad_init_copy(&flo, lo);
    dyad_init_copy(&fhi, hi);
    int fast = fast_refine(&b, &flo, &fhi, bits);
    if (fast) {
      dyad_swap(&flo, lo);
      dyad_swap(&fhi, hi);
    } else {
      short_ends(&flo, &fhi, lo, hi);
    }
    dyad_clear(&fhi);
    dyad_clear(&flo);
    if (fast) {
      st->interval_signs = b.sc.n_interval;
      st->exact_signs = b.sc.n_exact;
      dsc_sgn_ctx_clear(&b.sc);
      vec_bz_clear(&b.scratch);
      return 1;
    }
  }
  int s_lo = sign_f(&b, lo);
  if (s_lo == 0) s_lo = sgn_at_dyad(&ctx->img_df, lo, &b.scratch, &b.sc);
  if (s_lo == 0) {
    st->interval_signs = b.sc.n_interval;
    st->exact_signs = b.sc.n_exact;
    dsc_sgn_ctx_clear(&b.sc);
    vec_bz_clear(&b.scratch);
    return 0;
  }
  long budget = DSC_REFINE_BUDGET, cap = tau + 2 * bits + 64;
  // Until a first test is made, one is made only where f' shows no zero on
  // the interval.
  bool screen_df = true;
  bool use_kanto = bits > DSC_REFINE_KANTO_BITS || certify;
  Secant sec;
  int result = -1;
  dyad mid, w0;
  dyad_init(&mid);
  dyad_init(&w0);
  mpfi_t I, J, x0;
  mpfi_init2(I, 64);
  mpfi_init2(J, 64);
  mpfi_init2(x0, 64);
  while (result < 0) {
    if (narrow_enough(lo, hi, bits)) {
      result = 1;
      break;
    }
    st->iterations++;
    dyad_midpoint(&mid, lo, hi);
    dyad_sub(&w0, hi, lo);
    long mu = std::max(0L, std::max(dsize(lo), dsize(hi)));
    long omega = dsize(&w0) - mu;
    long p0 = clamp(64 - 2 * omega, 64, std::max(64L, cap));
    if (use_kanto) {
      long kp = clamp(b.sc.guard - omega, 64, p0);
      exact_interval(I, lo, hi, kp);
      bool test = true;
      if (screen_df) {
        mpfi_set_prec(J, kp);
        if (dsc_poly_eval(J, I, &ctx->img_df) == 0) test = false;
      }
      if (test) {
        long q = std::max((long)mpfi_get_prec(I) + 1, (long)dyad_prec_needed(&mid));
        mpfi_set_prec(x0, q);
        dyad_get_mpfr(&x0->left, &mid, MPFR_RNDD);
        dyad_get_mpfr(&x0->right, &mid, MPFR_RNDU);
        if (kanto(x0, I, kp, b.im) == KANTO_PASS) {
          result = certify ? 1 : newton_phase(&b, lo, hi, bits, cap);
          break;
        }
        screen_df = false;
      }
    }
    Step s = secant(&b, lo, hi, &s_lo, p0, bits, omega, mu, &w0, &sec);
    if (s == AT_ROOT) {
      result = 1;
      break;
    }
    if (s == BISECT) {
      int t = sign_f(&b, &mid);
      if (t == 0) {
        dyad_set(lo, &mid);
        dyad_set(hi, &mid);
        result = 1;
        break;
      }
      if (t == s_lo)
        dyad_set(lo, &mid);
      else
        dyad_set(hi, &mid);
      st->bisections++;
      if (st->fast_steps == 0) st->early_bisections++;
    }
    if (--budget == 0) result = narrow_enough(lo, hi, bits);
  }
  mpfi_clear(x0);
  mpfi_clear(J);
  mpfi_clear(I);
  dyad_clear(&w0);
  dyad_clear(&mid);
  st->interval_signs = b.sc.n_interval;
  st->exact_signs = b.sc.n_exact;
  dsc_sgn_ctx_clear(&b.sc);
  vec_bz_clear(&b.scratch);
  return result;
}

// ----- many roots on the pool

struct Job {
  dsc_root *roots;
  dsc_refine_ctx *ctx;
  int bits;
  int *failures;             // per thread slot
  dsc_refine_stats *stats;   // per thread slot
  sarn_failure failure;      // the first error raised
};

void add_stats(dsc_refine_stats *to, const dsc_refine_stats *from) {
  to->iterations += from->iterations;
  to->fast_steps += from->fast_steps;
  to->bisections += from->bisections;
  to->early_bisections += from->early_bisections;
  to->interval_signs += from->interval_signs;
  to->exact_signs += from->exact_signs;
}

// One root, under the run's failure record (the body below).
struct One {
  Job *job;
  dsc_root *root;
  int t;
  int ok;
};

void refine_body(void *data) {
  One *one = static_cast<One *>(data);
  Job *job = one->job;
  dsc_root *root = one->root;
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  dyad lo, hi;
  dyad_init_copy(&lo, &root->lo);
  dyad_init_copy(&hi, &root->hi);
  dsc_refine_stats st;
  one->ok = refine_body_ctx(&lo, &hi, job->ctx, job->bits, &st, 0);
  dyad_swap(&lo, &root->lo);
  dyad_swap(&hi, &root->hi);
  dyad_clear(&hi);
  dyad_clear(&lo);
  dyad_set_root(&root->lo);
  dyad_set_root(&root->hi);
  collecte_heap(h);
  unmark_heap(h);
  add_stats(&job->stats[one->t], &st);
}

void refine_one(int i, int t, void *data) {
  Job *job = static_cast<Job *>(data);
  dsc_root *root = &job->roots[i];
  if (dyad_cmp(&root->lo, &root->hi) == 0) {
    root->exact = 1;
    return;
  }
  // A raise pops the mark and runs the clean-ups since the frame; the root
  // counts as failed and the other roots go on.
  One one = {job, root, t, 0};
  if (!sarn_failure_catch(&job->failure, refine_body, &one)) {
    job->failures[t]++;
    return;
  }
  if (!one.ok) job->failures[t]++;
  root->exact = dyad_cmp(&root->lo, &root->hi) == 0;
}

void ctx_cleanup(void *ctx) { dsc_refine_ctx_clear(static_cast<dsc_refine_ctx *>(ctx)); }

}  // namespace

extern "C" {

void dsc_refine_ctx_init(dsc_refine_ctx *ctx, const dup_bz *f) {
  ctx->f = f;
  vec_bz_init(&ctx->df);
  vec_bz_init(&ctx->ddf);
  dup_bz_derivative(&ctx->df, f);
  dup_bz_derivative(&ctx->ddf, &ctx->df);
  dsc_poly_init(&ctx->img_f, f);
  dsc_poly_init(&ctx->img_df, &ctx->df);
  dsc_poly_init(&ctx->img_ddf, &ctx->ddf);
  ctx->max_bits = ctx->img_f.max_bits;
}

void dsc_refine_ctx_clear(dsc_refine_ctx *ctx) {
  dsc_poly_clear(&ctx->img_ddf);
  dsc_poly_clear(&ctx->img_df);
  dsc_poly_clear(&ctx->img_f);
  vec_bz_clear(&ctx->ddf);
  vec_bz_clear(&ctx->df);
}

int dsc_refine_root_ctx(dyad *lo, dyad *hi, dsc_refine_ctx *ctx, int bits, dsc_refine_stats *stats) {
  return refine_body_ctx(lo, hi, ctx, bits, stats, 0);
}

int dsc_refine_root_certify_ctx(dyad *lo, dyad *hi, dsc_refine_ctx *ctx, dsc_refine_stats *stats) {
  return refine_body_ctx(lo, hi, ctx, CERTIFY_BITS, stats, 1);
}

int dsc_refine_roots(dsc_root *roots, int n, const dup_bz *f, int bits, int threads, dsc_refine_stats *stats) {
  if (stats) memset(stats, 0, sizeof *stats);
  if (n < 1) return 1;
  int k = std::min(n, std::max(threads, 1));
  dsc_refine_ctx ctx;
  dsc_refine_ctx_init(&ctx, f);
  Job job;
  job.roots = roots;
  job.ctx = &ctx;
  job.bits = bits;
  job.failures = static_cast<int *>(sarn_heap_alloc((size_t)k * sizeof(int)));
  job.stats = static_cast<dsc_refine_stats *>(sarn_heap_alloc((size_t)k * sizeof(dsc_refine_stats)));
  memset(job.failures, 0, (size_t)k * sizeof(int));
  memset(job.stats, 0, (size_t)k * sizeof(dsc_refine_stats));
  sarn_failure_init(&job.failure);
  sarn_cleanup c;
  sarn_cleanup_push(&c, ctx_cleanup, &ctx);
  sarn_threads_for(n, k, refine_one, &job);
  if (k != 1) {
    // The workers made the ends on their own heaps.
    for (int i = 0; i < n; i++) {
      dyad lo, hi;
      dyad_init_copy(&lo, &roots[i].lo);
      dyad_init_copy(&hi, &roots[i].hi);
      roots[i].lo = lo;
      roots[i].hi = hi;
    }
    sarn_threads_release_heaps();
  }
  sarn_cleanup_pop(&c);
  dsc_refine_ctx_clear(&ctx);
  int failed = 0;
  for (int t = 0; t < k; t++) {
    failed += job.failures[t];
    if (stats) add_stats(stats, &job.stats[t]);
  }
  sarn_failure_rethrow(&job.failure);
  vemo_heap *h = sarn_default_heap();
  vemo_free(job.stats, h);
  vemo_free(job.failures, h);
  return failed == 0;
}

void dsc_newton_kanto(bfi *I, const bfi *x0, dsc_poly *img_f, dsc_poly *img_df, dsc_poly *img_ddf, int prec) {
  Images im{img_f, img_df, img_ddf};
  const dup_bz *f = img_f->f;
  if (f->dim <= 1) {
    mpfi_set_prec(I, prec);
    mpfi_set_ui(I, 0);
    return;
  }
  if (f->dim == 2) {
    mpfi_t c1;
    mpfi_init2(c1, prec + 1);
    mpfi_set_z(c1, &f->data[1]);
    mpfi_set_prec(I, prec + 1);
    mpfi_set_z(I, &f->data[0]);
    mpfi_neg(I, I);
    mpfi_div(I, I, c1);
    mpfi_clear(c1);
    return;
  }
  if (!mpfr_less_p(&I->left, &I->right)) return;
  mpfi_t S, X, F, D, G, N, L, T, eta, beta, C, h;
  mpfi_init2(S, mpfi_get_prec(I));
  mpfi_set(S, I);
  mpfi_round_prec(I, prec);
  for (mpfi_ptr x : {F, D, G, N, L, T, eta, beta, C, h}) mpfi_init2(x, prec);
  mpfi_init2(X, prec + 1);
  mpfi_set(X, x0);
  mpfr_t rho, M, r, bl, bu, t, d, dprev, half, xp;
  mpfr_inits2(prec, rho, M, r, bl, bu, t, d, dprev, half, (mpfr_ptr) nullptr);
  mpfr_init2(xp, prec + 1);
  bool stop = false;
  for (int pass = 0; pass < 4 && !stop; pass++) {
    bool certified = false;
    for (int step = 0; step < DSC_REFINE_NEWTON_STEPS; step++) {
      dsc_poly_eval(F, X, im.f);
      dsc_poly_eval(D, X, im.df);
      if (mpfi_has_zero(D)) {
        if (certified) stop = true;
        break;
      }
      mpfi_inv(G, D);
      mpfi_mul(F, F, G);
      mpfi_sub(N, X, F);
      mpfi_mag(rho, F);
      mpfr_mul_2ui(rho, rho, 1, MPFR_RNDU);
      mpfr_sub(&L->left, &X->left, rho, MPFR_RNDD);
      mpfr_add(&L->right, &X->right, rho, MPFR_RNDU);
      dsc_poly_eval(T, L, im.ddf);
      mpfi_mag(M, T);
      mpfi_abs(eta, F);
      mpfi_abs(beta, G);
      mpfi_mul(C, eta, beta);
      bool has_r = kanto_radius(r, eta, beta, C, M, h, T);
      bool cert = false;
      if (has_r && mpfr_number_p(r) && mpfr_lessequal_p(r, rho)) {
        mpfr_sub(bl, &X->left, r, MPFR_RNDD);
        mpfr_add(bu, &X->right, r, MPFR_RNDU);
        bool in_s = mpfr_greaterequal_p(bl, &S->left) && mpfr_lessequal_p(bu, &S->right);
        mpfr_sub(t, &X->right, rho, MPFR_RNDD);
        mpfr_add(half, &X->left, rho, MPFR_RNDU);
        bool i_in = mpfr_greaterequal_p(&I->left, t) && mpfr_lessequal_p(&I->right, half);
        cert = in_s || i_in;
      }
      if (cert) {
        mpfr_div_2ui(half, rho, 1, MPFR_RNDD);
        mpfr_sub(t, r, half, MPFR_RNDU);
        if (mpfr_sgn(t) < 0) mpfr_set_ui(t, 0, MPFR_RNDN);
        mpfr_sub(half, &N->left, t, MPFR_RNDD);
        if (mpfr_greater_p(half, bl)) mpfr_set(bl, half, MPFR_RNDD);
        mpfr_add(half, &N->right, t, MPFR_RNDU);
        if (mpfr_less_p(half, bu)) mpfr_set(bu, half, MPFR_RNDU);
        if (mpfr_greater_p(bl, &I->left)) mpfr_set(&I->left, bl, MPFR_RNDD);
        if (mpfr_less_p(bu, &I->right)) mpfr_set(&I->right, bu, MPFR_RNDU);
        if (mpfr_greater_p(&I->left, &I->right))
          sarn_raise(SARN_EINTERNAL, "dsc_newton_kanto: the certified ball misses the interval");
        mpfr_sub(d, &I->right, &I->left, MPFR_RNDU);
        if (mpfr_zero_p(d)) {
          stop = true;
          break;
        }
        if (certified) {
          mpfr_mul_2ui(half, d, 1, MPFR_RNDD);
          if (mpfr_greater_p(half, dprev)) {
            stop = true;
            break;
          }
        }
        certified = true;
        mpfr_set(dprev, d, MPFR_RNDU);
        mpfi_mid(&X->left, I);
        mpfr_set(&X->right, &X->left, MPFR_RNDN);
        if (step == DSC_REFINE_NEWTON_STEPS - 1) stop = true;
        continue;
      }
      if (certified) {
        stop = true;
        break;
      }
      mpfr_add(xp, &N->left, &N->right, MPFR_RNDN);
      mpfr_div_2ui(xp, xp, 1, MPFR_RNDN);
      if (!mpfr_number_p(xp) || mpfr_less_p(xp, &I->left) || mpfr_greater_p(xp, &I->right)) break;
      mpfi_set_fr(X, xp);
    }
    if (stop || pass == 3) break;
    if (bisect(I, prec, im) == 0) break;
    mpfi_mid(&X->left, I);
    mpfr_set(&X->right, &X->left, MPFR_RNDN);
  }
  mpfr_clear(xp);
  mpfr_clears(rho, M, r, bl, bu, t, d, dprev, half, (mpfr_ptr) nullptr);
  mpfi_clear(X);
  for (mpfi_ptr x : {h, C, beta, eta, T, L, N, G, D, F}) mpfi_clear(x);
  mpfi_clear(S);
}

void dsc_newton_interval(bfi *I, dsc_poly *img_f, dsc_poly *img_df, dsc_poly *img_ddf, int prec) {
  Images im{img_f, img_df, img_ddf};
  if (img_f->f->dim <= 2) {
    dsc_newton_kanto(I, I, img_f, img_df, img_ddf, prec);
    return;
  }
  if (!mpfr_less_p(&I->left, &I->right)) return;
  mpfi_t W, x0;
  mpfi_init2(W, prec);
  mpfi_set(W, I);
  mpfi_init2(x0, prec + 1);
  for (int test = 0; test < 4; test++) {
    mpfi_mid(&x0->left, W);
    mpfr_set(&x0->right, &x0->left, MPFR_RNDN);
    if (kanto(x0, W, prec, im) == KANTO_PASS) {
      newton_pure(W, prec, prec, im);
      break;
    }
    if (test == 3 || bisect(W, prec, im) == 0) break;
  }
  mpfi_set_prec(I, prec);
  mpfi_set(I, W);
  mpfi_clear(x0);
  mpfi_clear(W);
}

}  // extern "C"
