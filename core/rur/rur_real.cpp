// The real solutions of a component: certified roots, values refined at
// precisions that grow by the missing bits, exact zeros by gcds with f, and
// the entries that isolate the roots and run the coordinate passes.
#include "rur/rur_real.h"

#include <mpfi.h>
#include <pthread.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "poly/dup_bz.h"
#include "realroots/dsc_bfi.h"
#include "realroots/dsc_bz.h"
#include "realroots/dsc_hyb.h"
#include "realroots/dsc_poly.h"
#include "realroots/dsc_refine.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_pool.h"
#include "runtime/sarn_pool_impl.h"
#include "runtime/sarn_sort.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"
#include "rur/rur_real_impl.h"
#include "rur/tuning.h"
#include "types/dyad.h"
#include "types/scalar.h"

namespace {

// The calling thread's timers (seconds).
thread_local double _t_sqfree, _t_isol, _t_coord;

constexpr int VERBOSE_DETAILS = 2;  // verbosity of the step lines

inline long round_up_64(long b) { return (b + 63) / 64 * 64; }

// An enclosure has a sign when both ends have the same one ([0, 0] included).
inline bool has_sign(const bfi *x) { return mpfr_sgn(&x->left) == mpfr_sgn(&x->right); }
inline bool is_point(const bfi *x) { return mpfr_equal_p(&x->left, &x->right) != 0; }

// One coordinate computation, shared read-mostly by the pool jobs.
struct coord_job {
  const dup_bz *f;
  const dup_bz *den;
  const bup_bz *nums;
  dsc_refine_ctx rctx;
  dsc_poly img_den;
  dsc_poly *img_nums;
  const bz *numdens;
  int n, m, opt17, opt18, wbits;
  dsc_root *roots;
  int *certified;
  bfi *rootI, *denv, *cells;
  dup_bz *gcds;
  int *gcd_done;
  int *prop;
  int *coprime;
  pthread_mutex_t lock;
  int live_ctx, live_den, live_nums, live_lock;  // what job_clear frees
  sarn_failure fail;
};

void job_clear(void *data) {
  coord_job *J = (coord_job *)data;
  for (int k = J->live_nums - 1; k >= 0; k--) dsc_poly_clear(&J->img_nums[k]);
  J->live_nums = 0;
  if (J->live_den) dsc_poly_clear(&J->img_den);
  J->live_den = 0;
  if (J->live_ctx) dsc_refine_ctx_clear(&J->rctx);
  J->live_ctx = 0;
  if (J->live_lock) pthread_mutex_destroy(&J->lock);
  J->live_lock = 0;
}

void unlock_job(void *data) { pthread_mutex_unlock(&((coord_job *)data)->lock); }

// Whether f and numerator k are surely coprime (1) or not proven so (0),
// tested once and shared.
int coprime_of(coord_job *J, int k) {
  sarn_cleanup cl;
  pthread_mutex_lock(&J->lock);
  sarn_cleanup_push(&cl, unlock_job, J);
  if (J->coprime[k] < 0) J->coprime[k] = dup_bz_coprime_mod_p(J->f, &J->nums->data[k]);
  int c = J->coprime[k];
  sarn_cleanup_pop(&cl);
  pthread_mutex_unlock(&J->lock);
  return c;
}

// gcd(f, numerator k), computed once under the job's mutex on the heap of
// the thread that needs it first.
const dup_bz *gcd_of(coord_job *J, int k) {
  sarn_cleanup cl;
  pthread_mutex_lock(&J->lock);
  sarn_cleanup_push(&cl, unlock_job, J);
  if (!J->gcd_done[k]) {
    vemo_heap *h = sarn_default_heap();
    mark_heap(h);
    dup_bz_gcd(&J->gcds[k], J->f, &J->nums->data[k]);
    vec_bz_set_root(&J->gcds[k]);
    collecte_heap(h);
    unmark_heap(h);
    J->gcd_done[k] = 1;
  }
  const dup_bz *g = &J->gcds[k];
  sarn_cleanup_pop(&cl);
  pthread_mutex_unlock(&J->lock);
  return g;
}

void ball_value(bfi *V, const bfi *T, dsc_poly *P, long B);

// V = P(T) (or T itself without P) at V's precision: through the double and
// double-double images up to 128 bits, above as a ball around a point of T.
inline void value_on(bfi *V, bfi *T, dsc_poly *P, long B) {
  if (!P)
    mpfi_set(V, T);
  else if (mpfi_get_prec(V) <= sarn::RUR_REAL_BALL_MIN_PREC)
    dsc_poly_eval(V, T, P);
  else
    ball_value(V, T, P, B);
}

// out = P(T) (or T itself without P) with at least B significant bits, T
// refined on the way; with early, a value without a sign at the starting
// precision is returned as it is.
void refine_kept(bfi *out, bfi *T, coord_job *J, dsc_poly *P, long B, int early) {
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  bfi Tc[1], V[1];
  mpfi_init2(Tc, mpfi_get_prec(T));
  mpfi_set(Tc, T);
  long hp = mpfi_get_prec(T);
  long tp = bfi_true_prec(T);
  if (tp > hp) hp = tp;
  hp = round_up_64(hp);
  bool exact = is_point(Tc);
  mpfi_init2(V, hp);
  bool done = false;
  if (P && exact) {
    dyad x;
    dyad_init(&x);
    dyad_set_mpfr(&x, &Tc->left);
    if (dsc_poly_sgn_dyad(P, &x, nullptr) == 0) {
      mpfi_set_ui(V, 0);
      done = true;
    }
  }
  if (!done) {
    value_on(V, Tc, P, B);
    long l = bfi_true_prec(V);
    if (!(early && !has_sign(V))) {
      int steps = 0;
      while (l < B) {
        if (steps == sarn::RUR_REAL_MAX_ROUNDS)
          sarn_raise(SARN_EINTERNAL, "the coordinate does not reach %ld bits (%ld after %d rounds)", B, l,
                     sarn::RUR_REAL_MAX_ROUNDS);
        steps++;
        hp += l > 0 ? round_up_64(B - l) : hp;
        if (!exact) {
          if (J->opt18) {
            dsc_newton_interval(Tc, &J->rctx.img_f, &J->rctx.img_df, &J->rctx.img_ddf, (int)hp);
          } else {
            bfi M[1];
            mpfi_init2(M, hp + 1);
            mpfr_add(&M->left, &Tc->left, &Tc->right, MPFR_RNDN);
            mpfr_div_2ui(&M->left, &M->left, 1, MPFR_RNDN);
            mpfr_set(&M->right, &M->left, MPFR_RNDN);
            dsc_newton_kanto(Tc, M, &J->rctx.img_f, &J->rctx.img_df, &J->rctx.img_ddf, (int)hp);
          }
          exact = is_point(Tc);
        }
        mpfi_set_prec(V, hp);
        value_on(V, Tc, P, B);
        l = bfi_true_prec(V);
      }
    }
  }
  mpfi_swap(T, Tc);
  mpfi_swap(out, V);
  bfi_set_root(T);
  bfi_set_root(out);
  collecte_heap(h);
  unmark_heap(h);
}

struct one_root {
  coord_job *J;
  int i;
};

// v = P(x) by Horner's rule at v's precision p, rounding to nearest; err (64
// bits) bounds |v - P(x)| and mag (64 bits) bounds the sum of |c_i| |x|^i.
// Every step rounds twice (the product, then the sum with the integer
// coefficient), so the error is at most gamma_{2d} = 2d u / (1 - 2d u), u =
// 2^-p, times that sum, which the double images bound (|c_i| <= dbl_mag[i],
// |x| rounded up, every double operation widened by a relative 2^-52 at the
// end: 4n of them).  Where the doubles do not serve (huge coefficients or
// sums) the bound is carried in MPFR at 64 bits, rounding up.
void horner_ball(mpfr_ptr v, mpfr_ptr err, mpfr_ptr mag, mpfr_srcptr x, dsc_poly *img) {
  const dup_bz *P = img->f;
  int n = P->dim;
  if (n == 0) {
    mpfr_set_zero(v, 1);
    mpfr_set_zero(err, 1);
    mpfr_set_zero(mag, 1);
    return;
  }
  double s = -1;
  double a = mpfr_get_d(x, MPFR_RNDU);
  double b = mpfr_get_d(x, MPFR_RNDD);
  a = std::max(std::fabs(a), std::fabs(b));
  if (img->dbl_ok && a < 1e300) {
    s = img->dbl_mag[n - 1];
    for (int i = n - 2; i >= 0; i--) s = s * a + img->dbl_mag[i];
    s = s * (1 + 4.0 * n * 0x1p-52) + 0x1p-1000;  // the last term covers underflow
    if (!(s < 1e300)) s = -1;
  }
  // The coefficients as MPFR numbers once, from the image whose precision
  // holds them exactly (the left end of a point interval), so that no sum
  // converts an integer.
  const bfi *S = dsc_poly_image(img, std::max(img->max_bits, 2));
  mpfr_set(v, &S[n - 1].left, MPFR_RNDN);
  for (int i = n - 2; i >= 0; i--) {
    mpfr_mul(v, v, x, MPFR_RNDN);
    mpfr_add(v, v, &S[i].left, MPFR_RNDN);
  }
  if (s < 0) {
    mpfr_t am, t;
    mpfr_inits2(64, am, t, (mpfr_ptr) nullptr);
    mpfr_abs(am, x, MPFR_RNDU);
    mpfr_set_z(mag, &P->data[n - 1], MPFR_RNDU);
    mpfr_abs(mag, mag, MPFR_RNDU);
    for (int i = n - 2; i >= 0; i--) {
      mpfr_mul(mag, mag, am, MPFR_RNDU);
      mpfr_set_z(t, &P->data[i], MPFR_RNDA);
      mpfr_abs(t, t, MPFR_RNDU);
      mpfr_add(mag, mag, t, MPFR_RNDU);
    }
    mpfr_clears(am, t, (mpfr_ptr) nullptr);
  } else {
    mpfr_set_d(mag, s, MPFR_RNDU);
  }
  // gamma_{2d} <= 4d u while 2d u <= 1/2.
  long p = (long)mpfr_get_prec(v);
  mpfr_mul_ui(err, mag, (unsigned long)(4 * (n > 1 ? n - 1 : 1)), MPFR_RNDU);
  mpfr_mul_2si(err, err, -p, MPFR_RNDU);
}

// mag >= sum i |c_i| a^(i-1) (64 bits) for the polynomial of img: a bound
// on |P'(t)| wherever |t| <= a.  In doubles from the coefficients' bounds
// (a rounded up, three roundings per step covered by the relative term),
// else in MPFR at 64 bits rounding up.
void deriv_mag(mpfr_ptr mag, mpfr_srcptr a, dsc_poly *img) {
  const dup_bz *P = img->f;
  int n = P->dim;
  mpfr_set_zero(mag, 1);
  if (n < 2) return;
  double s = -1, ad = mpfr_get_d(a, MPFR_RNDU);
  if (img->dbl_ok && ad < 1e300) {
    s = (n - 1) * img->dbl_mag[n - 1];
    for (int i = n - 2; i >= 1; i--) s = s * ad + i * img->dbl_mag[i];
    s = s * (1 + 8.0 * n * 0x1p-52) + 0x1p-1000;  // the last term covers underflow
    if (!(s < 1e300)) s = -1;
  }
  if (s >= 0) {
    mpfr_set_d(mag, s, MPFR_RNDU);
    return;
  }
  mpfr_t t;
  mpfr_init2(t, 64);
  mpfr_set_z(mag, &P->data[n - 1], MPFR_RNDA);
  mpfr_abs(mag, mag, MPFR_RNDU);
  mpfr_mul_ui(mag, mag, (unsigned long)(n - 1), MPFR_RNDU);
  for (int i = n - 2; i >= 1; i--) {
    mpfr_mul(mag, mag, a, MPFR_RNDU);
    mpfr_set_z(t, &P->data[i], MPFR_RNDA);
    mpfr_abs(t, t, MPFR_RNDU);
    mpfr_mul_ui(t, t, (unsigned long)i, MPFR_RNDU);
    mpfr_add(mag, mag, t, MPFR_RNDU);
  }
  mpfr_clear(t);
}

// log2 of a positive finite number, rounded down; about -2^62 for 0.
long log2_of(mpfr_srcptr x) { return mpfr_zero_p(x) ? LONG_MIN / 4 : (long)mpfr_get_exp(x) - 1; }

// V = P(T) at V's precision: Horner's rule in MPFR at a point m of T
// (horner_ball, one product per coefficient where the interval sum takes
// two and its bookkeeping), widened by the largest distance from m to T's
// ends times a bound on |P'| over T; every t in T has |P(t) - P(m)| below
// that.  The sum runs at the bits the target B asks, not V's precision:
// a first sum at 128 bits measures how far P's magnitudes cancel at the
// root, and B plus that (plus the rounding's growth with the degree) is
// the precision of the second, its point m rounded to it; when that leaves
// the value short of B the sum runs again at V's precision.
void ball_value(bfi *V, const bfi *T, dsc_poly *P, long B) {
  long hp = (long)mpfi_get_prec(V);
  int n = P->f->dim;
  mpfr_t a, dmag, v, err, mag, m, rx, t;
  mpfr_inits2(64, a, dmag, err, mag, rx, t, (mpfr_ptr) nullptr);
  mpfr_abs(a, &T->left, MPFR_RNDU);
  mpfr_abs(t, &T->right, MPFR_RNDU);
  if (mpfr_less_p(a, t)) mpfr_set(a, t, MPFR_RNDU);
  // m, rounded to nearest from T's midpoint at 128 bits or more, may lie
  // just outside T: |m| <= a (1 + 2^-128), which one more unit covers.
  mpfr_nextabove(a);
  deriv_mag(dmag, a, P);
  long probe = sarn::RUR_REAL_BALL_PROBE_PREC;
  long e = hp;
  if (hp > 2 * probe && B < hp) {
    mpfr_inits2(probe, v, m, (mpfr_ptr) nullptr);
    mpfr_add(m, &T->left, &T->right, MPFR_RNDN);
    mpfr_div_2ui(m, m, 1, MPFR_RNDN);
    horner_ball(v, err, mag, m, P);
    mpfr_abs(t, v, MPFR_RNDD);
    mpfr_mul_2ui(err, err, 2, MPFR_RNDU);
    if (mpfr_number_p(v) && mpfr_number_p(mag) && mpfr_greater_p(t, err)) {
      long lv = log2_of(t);
      // Bits the sum loses to the magnitudes, and those the point's
      // rounding to e bits costs through |P'| (|m| 2^-e |P'| against |v|).
      long cancel = log2_of(mag) + 1 - lv;
      mpfr_mul(rx, a, dmag, MPFR_RNDU);
      long shift = mpfr_zero_p(rx) ? 0 : log2_of(rx) + 1 - lv;
      long grow = 2;
      while ((1L << grow) < 4L * n) grow++;
      long want = round_up_64(std::max(B, 2L) + std::max(std::max(cancel, shift), 0L) + grow + 32);
      e = std::min(hp, std::max(want, 2 * probe));
    }
    mpfr_clears(v, m, (mpfr_ptr) nullptr);
  }
  for (;;) {
    mpfr_inits2(e, v, m, (mpfr_ptr) nullptr);
    mpfr_add(m, &T->left, &T->right, MPFR_RNDN);
    mpfr_div_2ui(m, m, 1, MPFR_RNDN);
    mpfr_sub(rx, &T->right, m, MPFR_RNDU);
    mpfr_sub(t, m, &T->left, MPFR_RNDU);
    if (mpfr_less_p(rx, t)) mpfr_set(rx, t, MPFR_RNDU);
    horner_ball(v, err, mag, m, P);
    mpfr_mul(rx, rx, dmag, MPFR_RNDU);
    mpfr_add(err, err, rx, MPFR_RNDU);
    mpfr_sub(&V->left, v, err, MPFR_RNDD);
    mpfr_add(&V->right, v, err, MPFR_RNDU);
    // Zero ends signed as the interval routines keep them: +0 left, -0 right.
    if (mpfr_zero_p(&V->left)) mpfr_set_zero(&V->left, 1);
    if (mpfr_zero_p(&V->right)) mpfr_set_zero(&V->right, -1);
    mpfr_clears(v, m, (mpfr_ptr) nullptr);
    if (e >= hp || bfi_true_prec(V) >= B) break;
    e = hp;
  }
  mpfr_clears(a, dmag, err, mag, rx, t, (mpfr_ptr) nullptr);
}

// Whether the double images show at once, at x, that f's magnitudes cancel
// by at most the threshold against f' (the iteration then does not pay):
// the sum of |c_i| |x|^i of f, and f'(x) by the double Horner sum when its
// error bound (the one of the dyadic signs' double test) leaves it a sign
// with a bit to spare.
bool low_cancel_in_doubles(coord_job *J, double x) {
  dsc_poly *If = &J->rctx.img_f, *Id = &J->rctx.img_df;
  int n = If->f->dim, nd = Id->f->dim;
  if (!If->dbl_ok || !Id->dbl_ok || n < 2 || nd < 1 || !(std::fabs(x) < 1e300)) return false;
  double a = std::fabs(x), mf = If->dbl_mag[n - 1];
  for (int i = n - 2; i >= 0; i--) mf = mf * a + If->dbl_mag[i];
  double v = Id->dbl[nd - 1], m = Id->dbl_mag[nd - 1];
  for (int i = nd - 2; i >= 0; i--) {
    v = v * x + Id->dbl[i];
    m = m * a + Id->dbl_mag[i];
  }
  double b = (2.0 * (nd - 1) + 2) * 0x1p-53 * m * 1.0000001 + 1e-290;
  if (!(std::fabs(v) > 2 * b) || !std::isfinite(mf) || !std::isfinite(v)) return false;
  return std::log2(mf) - std::log2(std::fabs(v)) <= (double)sarn::RUR_REAL_NEWTON_MIN_CANCEL;
}

// The sign of P at the dyadic x: first from one error-bounded Horner sum at
// p bits (a sign where the value's magnitude exceeds the rounding's bound),
// else by the signs' own escalation.
int sign_by_ball(dsc_poly *img, const dyad *x, long p, int *guard) {
  mpfr_t xm, v, err, mag;
  mpfr_init2(xm, std::max(dyad_prec_needed(x), 2));
  dyad_get_mpfr(xm, x, MPFR_RNDN);  // exact at that precision
  mpfr_init2(v, p);
  mpfr_inits2(64, err, mag, (mpfr_ptr) nullptr);
  horner_ball(v, err, mag, xm, img);
  int s = 2;
  if (mpfr_number_p(v) && mpfr_cmpabs(v, err) > 0) s = mpfr_sgn(v);
  mpfr_clears(xm, v, err, mag, (mpfr_ptr) nullptr);
  return s != 2 ? s : dsc_poly_sgn_dyad(img, x, guard);
}

// Narrows the isolating interval (lo, hi) of root i to a bracket around the
// limit of Newton's iteration in MPFR, at the precision that leaves about
// wbits correct bits of den over the bracket: the iteration proposes, and
// the signs of f at the bracket's two dyadic ends decide (a sign change
// inside (lo, hi), which holds one root only, holds that root).  Far cheaper
// than refining by signs alone where the coefficients cancel by hundreds of
// bits near the roots.  Returns the precision of the bracket, or 0 (lo and
// hi untouched) when the magnitudes cancel too little for the iteration to
// pay (unless always), when it leaves the interval or stalls, or when the
// signs do not confirm the bracket.
long newton_bracket(coord_job *J, dsc_root *r, bool always) {
  dyad mid;
  dyad_init(&mid);
  dyad_midpoint(&mid, &r->lo, &r->hi);
  if (!always && low_cancel_in_doubles(J, dyad_get_d(&mid))) return 0;
  long p = round_up_64(std::max(dyad_prec_needed(&mid), dyad_prec_needed(&r->lo)) + 64);
  p = std::max(p, round_up_64(dyad_prec_needed(&r->hi) + 64));
  mpfr_t x, xe, F, D, d, eF, eD, mF, mD, lo, hi;
  mpfr_inits2(p, x, xe, F, D, d, (mpfr_ptr) nullptr);
  mpfr_inits2(64, eF, eD, mF, mD, (mpfr_ptr) nullptr);
  mpfr_inits2(std::max(2, std::max(dyad_prec_needed(&r->lo), dyad_prec_needed(&r->hi))), lo, hi, (mpfr_ptr) nullptr);
  dyad_get_mpfr(lo, &r->lo, MPFR_RNDN);
  dyad_get_mpfr(hi, &r->hi, MPFR_RNDN);
  dyad_get_mpfr(x, &mid, MPFR_RNDN);
  long result = 0, need_w = 0, pw = p, ld = 0, lmF_last = 0, lD_last = 0;
  bool sized = false, converged = false;
  long rho_e = 0;
  for (int it = 0; it < sarn::RUR_REAL_NEWTON_STEPS && p <= sarn::RUR_REAL_MAX_BITS; it++) {
    mpfr_set_prec(F, pw);
    mpfr_set_prec(D, pw);
    // The step runs from x rounded to pw bits: the products of the sums
    // then cost pw by pw bits, not pw by p.
    mpfr_set_prec(xe, pw);
    mpfr_set(xe, x, MPFR_RNDN);
    horner_ball(F, eF, mF, xe, &J->rctx.img_f);
    horner_ball(D, eD, mD, xe, &J->rctx.img_df);
    if (mpfr_cmpabs(D, eD) <= 0) {
      // f' drowns in the rounding: more bits.
      if (pw < p) {
        pw = p;
        continue;
      }
      p *= 2;
      pw = p;
      mpfr_prec_round(x, p, MPFR_RNDN);
      continue;
    }
    long lD = log2_of(D), lmF = log2_of(mF) + 2;
    lmF_last = lmF;
    lD_last = lD;
    if (!sized) {
      // Where f's magnitudes cancel by few bits against f' the signs refine
      // the interval at double or double-double precision, which the
      // iteration from afar (linear while the root's neighbours pull) does
      // not beat.
      if (!always && lmF - lD <= sarn::RUR_REAL_NEWTON_MIN_CANCEL) break;
      // The bracket's width that leaves wbits of den(T): den's magnitude sum
      // over |den(t)|; the precision that makes f's rounding that small.
      sized = true;
      need_w = log2_of(mD) + 2 - lD + J->wbits + 32;
      long want = round_up_64(need_w + lmF - lD + 64);
      if (want > p) {
        // The steps far from the root go on at the bits they need.
        p = want;
        mpfr_prec_round(x, p, MPFR_RNDN);
      }
    }
    // The distance to the root is about |F / D|; the rounding of F alone
    // moves the limit by up to eF / |D|.
    mpfr_set_prec(d, pw);
    mpfr_div(d, F, D, MPFR_RNDN);
    mpfr_t noise;
    mpfr_init2(noise, 64);
    mpfr_div(noise, eF, D, MPFR_RNDU);
    mpfr_abs(noise, noise, MPFR_RNDU);
    ld = mpfr_zero_p(d) ? LONG_MIN / 4 : log2_of(d);
    long ln = mpfr_zero_p(noise) ? LONG_MIN / 4 : log2_of(noise);
    mpfr_clear(noise);
    if (pw == p && (ld <= ln + 2 || ld < -need_w - 2)) {
      // At the rounding's floor, or close enough: the step would move x by
      // about |d|^2 only.
      mpfr_sub(x, xe, d, MPFR_RNDN);
      rho_e = std::max(ld, ln) + 3;
      converged = mpfr_number_p(x) && mpfr_cmp(x, lo) > 0 && mpfr_cmp(x, hi) < 0;
      break;
    }
    // A step that leaves (lo, hi) is halved until it stays inside.
    int halvings = 0;
    for (;;) {
      mpfr_sub(F, xe, d, MPFR_RNDN);
      if (mpfr_number_p(F) && mpfr_cmp(F, lo) > 0 && mpfr_cmp(F, hi) < 0) break;
      if (++halvings > sarn::RUR_REAL_NEWTON_HALVINGS) break;
      mpfr_div_2ui(d, d, 1, MPFR_RNDN);
    }
    if (halvings > sarn::RUR_REAL_NEWTON_HALVINGS) break;
    mpfr_set(x, F, MPFR_RNDN);
    // x is now about d^2 from the root, and the next step's distance d'
    // should come out with about |d'|^2 = |d|^4 correct: f at x to four
    // times the bits of |d| above the rounding of the magnitudes (twice
    // would leave d' only 64 bits and convergence of order 1.5).
    pw = halvings ? p : std::min(p, std::max(128L, round_up_64(lmF - lD - 4 * std::max(ld, -p) + 64)));
  }
  if (converged) {
    dyad c, rho, a, b;
    dyad_init(&c);
    dyad_init(&rho);
    dyad_init(&a);
    dyad_init(&b);
    // The centre on the grid of rho / 2: shorter ends, cheaper signs.
    long keep = (long)mpfr_get_exp(x) - (rho_e - 1);
    if (keep < (long)mpfr_get_prec(x)) mpfr_prec_round(x, std::max(keep, 2L), MPFR_RNDN);
    dyad_set_mpfr(&c, x);
    dyad_set_si_2exp(&rho, 1, (int)std::max(rho_e, -(long)INT_MAX / 2));
    dyad_sub(&a, &c, &rho);
    dyad_add(&b, &c, &rho);
    bool at_lo = dyad_cmp(&a, &r->lo) <= 0, at_hi = dyad_cmp(&b, &r->hi) >= 0;
    if (at_lo) dyad_set(&a, &r->lo);
    if (at_hi) dyad_set(&b, &r->hi);
    dsc_poly *img = &J->rctx.img_f;
    // The guard bits of the signs: what the magnitudes cancel near the root.
    int guard = (int)std::min(std::max(lmF_last - lD_last + 64, 64L), (long)INT_MAX / 4);
    long sp = round_up_64(std::max(-rho_e, 0L) + guard + 64);
    int sa = sign_by_ball(img, &a, sp, &guard), sb = sign_by_ball(img, &b, sp, &guard);
    if (sa == 0 && !at_lo) {
      dyad_set(&b, &a);  // a is the root
      sb = 0;
    } else if (sb == 0 && !at_hi) {
      dyad_set(&a, &b);
      sa = 0;
    }
    if ((sa == 0 && sb == 0 && dyad_cmp(&a, &b) == 0) || sa * sb < 0) {
      dyad_set(&r->lo, &a);
      dyad_set(&r->hi, &b);
      r->exact = dyad_cmp(&a, &b) == 0;
      result = p;
    }
  }
  mpfr_clears(x, xe, F, D, d, eF, eD, mF, mD, lo, hi, (mpfr_ptr) nullptr);
  return result;
}

void solve_one_body(void *data) {
  one_root *o = (one_root *)data;
  coord_job *J = o->J;
  int i = o->i, m = J->m;
  bfi *T = &J->rootI[i];
  if (!J->certified[i]) {
    dsc_root *r = &J->roots[i];
    if (r->exact || dyad_cmp(&r->lo, &r->hi) == 0) {
      dsc_bfi_from_dyads(T, &r->lo, &r->lo, sarn::RUR_REAL_START_PREC);
    } else {
      vemo_heap *h = sarn_default_heap();
      mark_heap(h);
      long p = newton_bracket(J, r, false);
      if (!p) {
        if (!dsc_refine_root_certify_ctx(&r->lo, &r->hi, &J->rctx, nullptr))
          sarn_raise(SARN_EINTERNAL, "root %d cannot be certified", i);
        // Many bits asked: the iteration in MPFR from the certified interval
        // narrows it far cheaper than the interval steps of the values.
        if (J->wbits > sarn::RUR_REAL_NEWTON_ALWAYS_BITS) p = newton_bracket(J, r, true);
      }
      dsc_bfi_from_dyads(T, &r->lo, &r->hi, (int)std::max(p, (long)sarn::RUR_REAL_START_PREC));
      dyad_set_root(&r->lo);
      dyad_set_root(&r->hi);
      bfi_set_root(T);
      collecte_heap(h);
      unmark_heap(h);
    }
    J->certified[i] = 1;
  }
  // The denominator, refined until it has a sign.
  long bd = J->wbits;
  refine_kept(&J->denv[i], T, J, &J->img_den, bd, 0);
  while (!has_sign(&J->denv[i])) {
    bd *= 2;
    if (bd > sarn::RUR_REAL_MAX_BITS) sarn_raise(SARN_EINTERNAL, "no sign of the denominator at root %d", i);
    refine_kept(&J->denv[i], T, J, &J->img_den, bd, 0);
  }
  if (mpfi_is_zero(&J->denv[i])) sarn_raise(SARN_EINTERNAL, "the denominator vanishes at root %d", i);
  for (int k = 0; k < m; k++) {
    bfi *cell = &J->cells[(size_t)i * (size_t)m + (size_t)k];
    long bk = (J->opt17 || k == 0) ? J->wbits : 1;
    const dup_bz *num = &J->nums->data[k];
    if (num->dim == 0) {
      refine_kept(cell, T, J, nullptr, bk, 0);
      continue;
    }
    if (J->prop[k]) {
      mpfi_set_ui(cell, 0);
      continue;
    }
    dsc_poly *P = &J->img_nums[k];
    if (coprime_of(J, k) == 0) {
      refine_kept(cell, T, J, P, bk, 1);
      if (!has_sign(cell)) {
        if (is_root_of(T, gcd_of(J, k), nullptr) == 1) {
          mpfi_set_ui(cell, 0);
          continue;
        }
        refine_kept(cell, T, J, P, bk, 0);
      }
    } else {
      refine_kept(cell, T, J, P, bk, 0);
    }
    if (!has_sign(cell)) {
      if (is_root_of(T, gcd_of(J, k), nullptr) == 1) {
        mpfi_set_ui(cell, 0);
        continue;
      }
      if (bk > 1) {
        long b = J->wbits;
        while (!has_sign(cell)) {
          b *= 2;
          if (b > sarn::RUR_REAL_MAX_BITS) sarn_raise(SARN_EINTERNAL, "no sign of coordinate %d at root %d", k, i);
          refine_kept(cell, T, J, P, b, 0);
        }
      }
    }
    if (J->numdens) mpfi_div_z(cell, cell, &J->numdens[k]);
    mpfi_div(cell, cell, &J->denv[i]);
  }
}

// Pool body of one root, under a frame of its own.
void solve_one(int index, int, void *data) {
  coord_job *J = (coord_job *)data;
  if (sarn_failure_stopped(&J->fail)) return;
  one_root o = {J, index};
  sarn_failure_catch(&J->fail, solve_one_body, &o);
}

// A fresh copy of x on the calling thread's heap, replacing x.
void own_copy(bfi *x) {
  bfi c[1];
  mpfi_init2(c, mpfi_get_prec(x));
  mpfi_set(c, x);
  *x = *c;
}

// Whether every two solutions have disjoint boxes in some coordinate.
bool separated(const coord_job *J) {
  int n = J->n, m = J->m;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      bool apart = false;
      for (int k = 0; k < m && !apart; k++) {
        const bfi *a = &J->cells[(size_t)i * m + k], *b = &J->cells[(size_t)j * m + k];
        apart = mpfr_greater_p(&b->left, &a->right) || mpfr_less_p(&b->right, &a->left);
      }
      if (!apart) return false;
    }
  return true;
}

void copy_out(vec_bfi *v, const bfi *src, int n) {
  vec_bfi_init(v);
  vec_bfi_resize(v, n, sarn::RUR_REAL_START_PREC);
  for (int i = 0; i < n; i++) {
    mpfi_set_prec(&v->data[i], mpfi_get_prec(&src[i]));
    mpfi_set(&v->data[i], &src[i]);
  }
}

// The integer numerator j is a constant multiple of f.
bool proportional(const dup_bz *num, const dup_bz *f) {
  int n = f->dim;
  if (num->dim != n || n == 0) return false;
  const bz *lf = &f->data[n - 1], *ln = &num->data[n - 1];
  mpz_t a, b;
  mpz_init(a);
  mpz_init(b);
  bool same = true;
  for (int j = 0; j < n && same; j++) {
    mpz_mul(a, &num->data[j], lf);
    mpz_mul(b, &f->data[j], ln);
    same = mpz_cmp(a, b) == 0;
  }
  mpz_clear(b);
  mpz_clear(a);
  return same;
}

enum guarded_mode { GUARDED_ALL = 0, GUARDED_AT = 1 };

[[noreturn]] void raise_constant() { sarn_raise(SARN_EINPUT, "the eliminant is constant"); }

// All roots: squarefree part, isolation, coordinates with separation.
// Returns 0 when the isolator failed.
int all_roots(rur_real *out, const dup_bz *f0, const dup_bz *den, const bup_bz *nums, const bz *numdens, int bits,
              const dsc_options *opts, int threads) {
  if (threads < 1) threads = SARN_NB_THREADS;
  if (f0->dim < 2) raise_constant();
  dsc_options o;
  if (opts)
    o = *opts;
  else
    dsc_options_default(&o);
  o.threads = threads;
  vemo_heap *h = sarn_default_heap();
  const dup_bz *f = f0;
  dup_bz *sq = (dup_bz *)vemo_alloc(sizeof(dup_bz), h);
  vec_bz_init(sq);
  if (!o.squarefree) {
    double t0 = sarn_clock();
    if (dup_bz_squarefree_part(sq, f0) == 0) f = sq;
    double dt = sarn_clock() - t0;
    _t_sqfree += dt;
    if (sarn_alg_verbose >= VERBOSE_DETAILS) sarn_printf("[square-free %.3fs] ", dt);
  }
  o.squarefree = 1;
  // Room for every real root, made before the isolation's mark.
  int cap = f->dim;
  dsc_root *roots = (dsc_root *)vemo_alloc((uint32_t)(sizeof(dsc_root) * (size_t)cap), h);
  double t0 = sarn_clock();
  mark_heap(h);
  dsc_result R;
  dsc_result_init(&R);
  if (!dsc_hyb_isolate(&R, f, nullptr, &o, 0)) {
    restore_heap(h);
    unmark_heap(h);
    return 0;
  }
  int live = (R.isolated.top - R.isolated.bottom) + (R.exact.top - R.exact.bottom);
  if (live > cap) sarn_raise(SARN_EINTERNAL, "more real roots than the degree");
  int n = dsc_result_roots(roots, &R);
  for (int i = 0; i < n; i++) {
    dyad_set_root(&roots[i].lo);
    dyad_set_root(&roots[i].hi);
  }
  collecte_heap(h);
  unmark_heap(h);
  double dt = sarn_clock() - t0;
  _t_isol += dt;
  if (sarn_alg_verbose >= VERBOSE_DETAILS) sarn_printf("[isolation %.3fs] ", dt);
  qsort(roots, (size_t)n, sizeof(dsc_root), dsc_root_cmp);
  coords(out, f, den, nums, numdens, bits, o.spare17, o.spare18, threads, roots, n, 1);
  return 1;
}

// Whether the Descartes bound of f on (a/2^k, b/2^k) is exactly 1.  The
// frame polynomial of the interval has coefficients of about d times the
// bits of the ends, so its exact Taylor shifts cost O(d^2) additions of such
// numbers; the count first runs on MPFI images of f at a few rising
// precisions (the variations among settled signs bound the exact count from
// below, the unsettled ones from above) and goes exact only when those
// leave it open.
int descartes_on(const dup_bz *f, const bz *a, const bz *b, int k) {
  int n = f->dim;
  vemo_heap *h = sarn_default_heap();
  for (long prec = sarn::RUR_REAL_AT_PREC; prec <= 4 * sarn::RUR_REAL_AT_PREC; prec *= 4) {
    mark_heap(h);
    vec_bfi F, Q;
    vec_bfi_init3(&F, n, (int)prec);
    for (int i = 0; i < n; i++) mpfi_set_z(&F.data[i], &f->data[i]);
    dsc_bfi_frame_interval(&Q, &F, a, b, k);
    dsc_var01_count c;
    dsc_bfi_var_01(&c, &Q, 2, nullptr);
    restore_heap(h);
    unmark_heap(h);
    if (c.lower > 1) return c.lower;
    if (c.lower == c.upper && c.exit != DSC_EXIT_OVER) return c.lower;
  }
  vec_bz Q;
  vec_bz_init(&Q);
  dsc_bz_frame_interval(&Q, f, a, b, k);
  dsc_var01_count c;
  dsc_bz_var_01(&c, &Q, 2, nullptr);
  return c.lower == c.upper ? c.lower : c.upper;
}

// The one root in the interval; 0 when the interval does not isolate one.
int one_root_at(rur_real *out, const bfi *interval, const dup_bz *f, const dup_bz *den, const bup_bz *nums,
                const bz *numdens, int bits, const dsc_options *opts) {
  if (f->dim < 2) raise_constant();
  if (!mpfr_number_p(&interval->left) || !mpfr_number_p(&interval->right)) return 0;
  if (mpfr_greater_p(&interval->left, &interval->right)) return 0;
  dsc_options o;
  if (opts)
    o = *opts;
  else
    dsc_options_default(&o);
  dsc_root r;
  dyad_init(&r.lo);
  dyad_init(&r.hi);
  dyad_set_mpfr(&r.lo, &interval->left);
  dyad_set_mpfr(&r.hi, &interval->right);
  if (dyad_cmp(&r.lo, &r.hi) == 0) {
    if (dsc_bz_sgn_dyad(f, &r.lo) != 0) return 0;
    r.exact = 1;
  } else {
    // A root at an end: the interval isolates no open-interval root soundly.
    int sa = dsc_bz_sgn_dyad(f, &r.lo), sb = dsc_bz_sgn_dyad(f, &r.hi);
    if (sa == 0 || sb == 0) return 0;
    // The count has the parity of the number of roots: ends of one sign
    // leave an even one.
    if (sa == sb) return 0;
    int k = 0;
    if (mpz_sgn(r.lo.m) && -r.lo.e > k) k = -r.lo.e;
    if (mpz_sgn(r.hi.m) && -r.hi.e > k) k = -r.hi.e;
    mpz_t a, b;
    mpz_init(a);
    mpz_init(b);
    mpz_mul_2exp(a, r.lo.m, (mp_bitcnt_t)(r.lo.e + k));
    mpz_mul_2exp(b, r.hi.m, (mp_bitcnt_t)(r.hi.e + k));
    if (descartes_on(f, a, b, k) != 1) return 0;
    r.exact = 0;
  }
  coords(out, f, den, nums, numdens, bits, o.spare17, o.spare18, 1, &r, 1, 1);
  return 1;
}

// The error-framed driver of the entries.
int guarded(int mode, rur_real *out, const bfi *interval, const dup_bz *f, const dup_bz *den, const bup_bz *nums,
            const bz *numdens, int bits, const dsc_options *opts, int threads) {
  if (bits < 1) return SARN_EINPUT;
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  sarn_thread_state *ts = &sarn_ts;
  int own_host = ts->_sarn_host_depth;
  volatile int result = 0;
  sarn_error_frame fr;
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    if (mode == GUARDED_ALL)
      result = all_roots(out, f, den, nums, numdens, bits, opts, threads);
    else
      result = one_root_at(out, interval, f, den, nums, numdens, bits, opts);
    sarn_error_clear(&fr);
  } else {
    result = sarn_frame_status(&fr, own_host);
  }
  if (result == 1) rur_real_set_root(out);
  sarn_level_end(h, result == 1);
  if (result != 1) rur_real_init(out);
  return result;
}

}  // namespace

void rur_real_init(rur_real *r) {
  r->nsols = 0;
  r->nvars = 0;
  vec_bfi_init(&r->roots);
  vec_bfi_init(&r->den_values);
  vec_bfi_init(&r->coordinates);
  r->bits = 0;
}

void rur_real_clear(rur_real *r) {
  vec_bfi_clear(&r->roots);
  vec_bfi_clear(&r->den_values);
  vec_bfi_clear(&r->coordinates);
  r->nsols = 0;
  r->nvars = 0;
}

void rur_real_set_root(rur_real *r) {
  vec_bfi_set_root(&r->roots);
  vec_bfi_set_root(&r->den_values);
  vec_bfi_set_root(&r->coordinates);
}

void rur_real_times_reset(void) { _t_sqfree = _t_isol = _t_coord = 0; }

void rur_real_times(double *sqfree, double *isol, double *coord) {
  if (sqfree) *sqfree = _t_sqfree;
  if (isol) *isol = _t_isol;
  if (coord) *coord = _t_coord;
}

int is_root_of(const bfi *interval, const dup_bz *g, int *sign) {
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  dyad a, b;
  dyad_init(&a);
  dyad_init(&b);
  dyad_set_mpfr(&a, &interval->left);
  dyad_set_mpfr(&b, &interval->right);
  int sa = dsc_bz_sgn_dyad(g, &a);
  if (sign) *sign = sa;
  int r;
  if (dyad_cmp(&a, &b) == 0) {
    r = sa == 0 ? 1 : 0;
  } else {
    int sb = dsc_bz_sgn_dyad(g, &b);
    r = (sa == 0 || sb == 0) ? -1 : sa != sb ? 1 : 0;
  }
  restore_heap(h);
  unmark_heap(h);
  return r;
}

namespace {
struct check_images {
  dsc_poly img_f, img_df;
  int live;
};
void check_images_clear(void *data) {
  check_images *c = (check_images *)data;
  if (c->live > 1) dsc_poly_clear(&c->img_df);
  if (c->live > 0) dsc_poly_clear(&c->img_f);
  c->live = 0;
}
}  // namespace

void check_isolating(const dup_bz *f, const dsc_root *roots, int count) {
  vemo_heap *h = sarn_default_heap();
  dup_bz *df = (dup_bz *)vemo_alloc(sizeof(dup_bz), h);
  vec_bz_init(df);
  dup_bz_derivative(df, f);
  check_images c;
  c.live = 0;
  sarn_cleanup cl;
  sarn_cleanup_push(&cl, check_images_clear, &c);
  dsc_poly_init(&c.img_f, f);
  c.live = 1;
  dsc_poly_init(&c.img_df, df);
  c.live = 2;
  int guard = 0;
  int bad = -1;
  const char *why = nullptr;
  for (int i = 0; i < count && bad < 0; i++) {
    const dsc_root *r = &roots[i];
    int cmp = dyad_cmp(&r->lo, &r->hi);
    if (cmp > 0) {
      bad = i;
      why = "lo > hi";
    } else if (cmp == 0) {
      if (dsc_poly_sgn_dyad(&c.img_f, &r->lo, &guard) != 0) {
        bad = i;
        why = "the point is not a root of f";
      }
    } else {
      int slo = dsc_poly_sgn_dyad(&c.img_f, &r->lo, &guard);
      if (slo == 0) slo = dsc_poly_sgn_dyad(&c.img_df, &r->lo, &guard);
      int shi = dsc_poly_sgn_dyad(&c.img_f, &r->hi, &guard);
      if (shi == 0) shi = -dsc_poly_sgn_dyad(&c.img_df, &r->hi, &guard);
      if (slo == shi) {
        bad = i;
        why = "f has the same sign inside both bounds, no root in the open interval";
      }
    }
  }
  sarn_cleanup_pop(&cl);
  check_images_clear(&c);
  if (bad >= 0) sarn_raise(SARN_EINPUT, "interval %d: %s", bad, why);
}

void coords(rur_real *out, const dup_bz *f, const dup_bz *den, const bup_bz *nums, const bz *numdens, int bits,
            int opt17, int opt18, int threads, const dsc_root *roots, int n, int sep) {
  vemo_heap *h = sarn_default_heap();
  int m = nums->dim;
  coord_job J;
  memset(&J, 0, sizeof J);
  sarn_cleanup cl;
  sarn_cleanup_push(&cl, job_clear, &J);
  J.f = f;
  J.den = den;
  J.nums = nums;
  J.numdens = numdens;
  J.n = n;
  J.m = m;
  J.opt17 = opt17;
  J.opt18 = opt18;
  dsc_refine_ctx_init(&J.rctx, f);
  J.live_ctx = 1;
  dsc_poly_init(&J.img_den, den);
  J.live_den = 1;
  size_t mm = (size_t)(m ? m : 1), nn = (size_t)(n ? n : 1);
  J.img_nums = (dsc_poly *)vemo_alloc((uint32_t)(sizeof(dsc_poly) * mm), h);
  for (int k = 0; k < m; k++) {
    dsc_poly_init(&J.img_nums[k], &nums->data[k]);
    J.live_nums = k + 1;
  }
  J.roots = (dsc_root *)vemo_alloc((uint32_t)(sizeof(dsc_root) * nn), h);
  J.certified = (int *)vemo_alloc((uint32_t)(sizeof(int) * nn), h);
  J.rootI = (bfi *)vemo_alloc((uint32_t)(sizeof(bfi) * nn), h);
  J.denv = (bfi *)vemo_alloc((uint32_t)(sizeof(bfi) * nn), h);
  J.cells = (bfi *)vemo_alloc((uint32_t)(sizeof(bfi) * nn * mm), h);
  for (int i = 0; i < n; i++) {
    dyad_init_copy(&J.roots[i].lo, &roots[i].lo);
    dyad_init_copy(&J.roots[i].hi, &roots[i].hi);
    J.roots[i].exact = roots[i].exact;
    J.certified[i] = 0;
    mpfi_init2(&J.rootI[i], sarn::RUR_REAL_START_PREC);
    mpfi_init2(&J.denv[i], sarn::RUR_REAL_START_PREC);
    for (int k = 0; k < m; k++) mpfi_init2(&J.cells[(size_t)i * m + k], sarn::RUR_REAL_START_PREC);
  }
  J.gcds = (dup_bz *)vemo_alloc((uint32_t)(sizeof(dup_bz) * mm), h);
  J.gcd_done = (int *)vemo_alloc((uint32_t)(sizeof(int) * mm), h);
  J.prop = (int *)vemo_alloc((uint32_t)(sizeof(int) * mm), h);
  J.coprime = (int *)vemo_alloc((uint32_t)(sizeof(int) * mm), h);
  for (int k = 0; k < m; k++) {
    vec_bz_init(&J.gcds[k]);
    J.gcd_done[k] = 0;
    J.prop[k] = proportional(&nums->data[k], f);
    J.coprime[k] = -1;
  }
  pthread_mutex_init(&J.lock, nullptr);
  J.live_lock = 1;
  J.wbits = bits + 1;
  bool parallel = threads > 1 && n > 1;
  for (;;) {
    double t0 = sarn_clock();
    sarn_failure_init(&J.fail);
    sarn_threads_for(n, threads, solve_one, &J);
    if (parallel) {
      // The workers' values move to this thread's heap before their heaps go.
      if (!sarn_failure_stopped(&J.fail)) {
        for (int i = 0; i < n; i++) {
          own_copy(&J.rootI[i]);
          own_copy(&J.denv[i]);
          for (int k = 0; k < m; k++) own_copy(&J.cells[(size_t)i * m + k]);
        }
        for (int k = 0; k < m; k++)
          if (J.gcd_done[k]) {
            dup_bz c;
            vec_bz_init_copy(&c, &J.gcds[k]);
            J.gcds[k] = c;
          }
      }
      sarn_threads_release_heaps();
    }
    sarn_failure_rethrow(&J.fail);
    double dt = sarn_clock() - t0;
    _t_coord += dt;
    if (sarn_alg_verbose >= VERBOSE_DETAILS) sarn_printf("[coordinates at %ld bits %.3fs] ", (long)J.wbits, dt);
    if (!sep || m == 0 || n < 2 || separated(&J)) break;
    long doubled = 2L * J.wbits;
    if (sarn_alg_verbose >= VERBOSE_DETAILS)
      sarn_printf("[two solutions not told apart at %ld bits: %ld] ", (long)J.wbits, doubled);
    if (doubled > sarn::RUR_REAL_MAX_BITS)
      sarn_raise(SARN_EINTERNAL, "solutions not separated at %ld bits", (long)J.wbits);
    J.wbits = (int)doubled;
  }
  out->nsols = n;
  out->nvars = m;
  out->bits = bits;
  copy_out(&out->roots, J.rootI, n);
  copy_out(&out->den_values, J.denv, n);
  copy_out(&out->coordinates, J.cells, n * m);
  sarn_cleanup_pop(&cl);
  job_clear(&J);
}

int rur_real_solve(rur_real *out, const dup_bz *f, const dup_bz *den, const bup_bz *nums, const bz *numdens, int bits,
                   const dsc_options *opts, int threads) {
  return guarded(GUARDED_ALL, out, nullptr, f, den, nums, numdens, bits, opts, threads);
}

int rur_real_solve_at(rur_real *out, const bfi *interval, const dup_bz *f, const dup_bz *den, const bup_bz *nums,
                      const bz *numdens, int bits, const dsc_options *opts) {
  return guarded(GUARDED_AT, out, interval, f, den, nums, numdens, bits, opts, 1);
}

int rur_real_solve_rur(rur_real *out, const rur_qq *q, int bits, const dsc_options *opts, int threads) {
  if (bits < 1) return SARN_EINPUT;
  int N = q->nvars, s = q->sep;
  int want = s >= 0 ? N : N + 1;
  if (N < 0 || s >= N || s < -1 || q->polys.dim != want || q->dens.dim != want) return SARN_EINPUT;
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  const dup_bz *f = &q->polys.data[0];
  dup_bz den;
  vec_bz_init(&den);
  bool stored = q->den_poly.dim > 0;
  if (stored)
    vec_bz_set(&den, &q->den_poly);
  else
    dup_bz_derivative(&den, f);
  bup_bz nums;
  bup_bz_init(&nums);
  bup_bz_resize(&nums, N, 0);
  bz *numdens = (bz *)vemo_alloc((uint32_t)(sizeof(bz) * (size_t)(N ? N : 1)), h);
  int e = 1;
  for (int j = 0; j < N; j++) {
    mpz_init_set_ui(&numdens[j], 1);
    if (j == s) continue;
    const dup_bz *src = &q->polys.data[e];
    if (src->dim == 0)
      vec_bz_set(&nums.data[j], f);
    else
      vec_bz_set(&nums.data[j], src);
    if (!stored) dup_bz_scalar_mul(&nums.data[j], &nums.data[j], &q->dens.data[0]);
    mpz_set(&numdens[j], &q->dens.data[e]);
    e++;
  }
  int r = guarded(GUARDED_ALL, out, nullptr, f, &den, &nums, numdens, bits, opts, threads);
  if (r == 1) {
    rur_real_set_root(out);
    collecte_heap(h);
  } else {
    restore_heap(h);
  }
  unmark_heap(h);
  return r;
}

int rur_coords(rur_real *out, const dsc_root *roots, int count, const dup_bz *f, const dup_bz *den, const bup_bz *nums,
               const bz *numdens, int bits, const dsc_options *opts, int threads, int check) {
  if (bits < 1) return SARN_EINPUT;
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  sarn_thread_state *ts = &sarn_ts;
  int own_host = ts->_sarn_host_depth;
  volatile int result = 0;
  sarn_error_frame fr;
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    if (f->dim < 2) raise_constant();
    if (count < 0) sarn_raise(SARN_EINPUT, "a negative number of roots");
    if (check) check_isolating(f, roots, count);
    int th = threads < 1 ? SARN_NB_THREADS : threads;
    dsc_options o;
    if (opts)
      o = *opts;
    else
      dsc_options_default(&o);
    o.threads = th;
    dsc_root *copy = (dsc_root *)vemo_alloc((uint32_t)(sizeof(dsc_root) * (size_t)(count ? count : 1)), h);
    for (int i = 0; i < count; i++) {
      dyad_init_copy(&copy[i].lo, &roots[i].lo);
      dyad_init_copy(&copy[i].hi, &roots[i].hi);
      copy[i].exact = roots[i].exact || dyad_cmp(&roots[i].lo, &roots[i].hi) == 0;
    }
    coords(out, f, den, nums, numdens, bits, o.spare17, o.spare18, th, copy, count, 0);
    result = 1;
    sarn_error_clear(&fr);
  } else {
    result = sarn_frame_status(&fr, own_host);
  }
  if (result == 1) rur_real_set_root(out);
  sarn_level_end(h, result == 1);
  if (result != 1) rur_real_init(out);
  return result;
}
