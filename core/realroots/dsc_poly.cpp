// Cached images of an integer polynomial, certified evaluation on intervals
// and the ladder of certified signs at dyadic points: a double Horner sum
// with an a-priori error bound, fi64 and fi128 Horner sums (no allocation),
// MPFI Horner sums just above the point's size, and the exact evaluation.
//
// No frame here holds an object with a destructor: an interrupt may raise
// inside any GMP allocation.  The rounding guards and the clean-up records
// put the caller's mode back, and free what the heap does not own, when a
// raise passes.
#include "realroots/dsc_poly.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "poly/fi128_ops_impl.h"
#include "poly/fi64_ops_impl.h"
#include "poly/fi_round.h"
#include "realroots/dsc_bz.h"
#include "realroots/dsc_poly_impl.h"
#include "realroots/tuning.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"
#include "runtime/vemo_heap.h"

namespace {

int length(const dsc_poly *poly) { return poly->f->dim; }

// ----- MPFI slots

// Slot i holds the precision 64 * 2^i: 0 up to 64 bits, else the smallest
// i >= 1 with 64 * 2^i >= prec.
int slot_index(long prec) {
  if (prec <= 64) return 0;
  int i = 1;
  while ((64L << i) < prec) i++;
  return i;
}

long slot_prec(long prec) { return 64L << slot_index(prec); }

// What a slot under construction owns, released (and the mutex unlocked)
// when a raise passes before it is published.
struct SlotBuild {
  dsc_poly *poly;
  bfi *array;
  void *block;
  sarn_cleanup cleanup;
};

void abandon_slot(void *data) {
  SlotBuild *b = static_cast<SlotBuild *>(data);
  free(b->array);
  free(b->block);
  pthread_mutex_unlock(&b->poly->lock);
}

// ----- enclosures of points in the double images

// [x] in fi64 at rounding toward +inf: the negated lower end is -x rounded
// up, the upper end x rounded up (a lower end above DBL_MAX becomes
// DBL_MAX, an upper end below -DBL_MAX becomes -DBL_MAX).
fi64 fi64_of(const bfr *lo, const bfr *hi) {
  double w1 = -mpfr_get_d(lo, MPFR_RNDD);
  double w2 = mpfr_get_d(hi, MPFR_RNDU);
  if (w1 < -DBL_MAX) w1 = -DBL_MAX;
  if (w2 < -DBL_MAX) w2 = -DBL_MAX;
  return fi64{w1, w2};
}

// An upper bound of v as a renormalised double-double, at rounding to
// nearest: hi = v rounded to nearest, lo = v - hi rounded up (computed in
// MPFR with 64 bits more than v, then rounded up to a double).  The
// difference lives in t, a number of the caller's with room for them.
dd_pair dd_upper_of(const bfr *v, mpfr_ptr t) {
  double hi = mpfr_get_d(v, MPFR_RNDN);
  if (hi == fi_inf || hi == -fi_inf) {
    hi = mpfr_get_d(v, MPFR_RNDU);
    if (hi == -fi_inf) hi = -DBL_MAX;
    return dd_pair{hi, 0.0};
  }
  mpfr_sub_d(t, v, hi, MPFR_RNDU);
  double lo = mpfr_get_d(t, MPFR_RNDU);
  double s = hi + lo;  // exact two-sum at rounding to nearest
  double bv = s - hi;
  double e = (hi - (s - bv)) + (lo - bv);
  return dd_pair{s, e};
}

// A scratch MPFR number of precision p: its limbs on the stack when they
// fit, else on the heap (init2).
struct ScratchFr {
  static constexpr long kStackBits = DSC_SGN_STACK_BITS;
  mp_limb_t limbs[kStackBits / GMP_NUMB_BITS];
  __mpfr_struct x;
  bool heap;
  void open(long p) {
    heap = p > kStackBits;
    if (heap) {
      mpfr_init2(&x, p);
    } else {
      mpfr_custom_init(limbs, p);
      mpfr_custom_init_set(&x, MPFR_ZERO_KIND, 0, p, limbs);
    }
  }
  void close() {
    if (heap) mpfr_clear(&x);
  }
};

// [lo, hi] in fi128 at rounding to nearest: the pair bounding -lo from
// above, then the pair bounding hi from above.
fi128 fi128_of_ends(const bfr *lo, const bfr *hi) {
  long p = mpfr_get_prec(lo) > mpfr_get_prec(hi) ? mpfr_get_prec(lo) : mpfr_get_prec(hi);
  ScratchFr t, neg;
  t.open(p + 64);
  neg.open(mpfr_get_prec(lo));
  mpfr_neg(&neg.x, lo, MPFR_RNDN);  // exact: the same precision
  dd_pair a = dd_upper_of(&neg.x, &t.x);
  dd_pair b = dd_upper_of(hi, &t.x);
  neg.close();
  t.close();
  return fi128{a.hi, a.lo, b.hi, b.lo};
}

// ----- evaluations

// y = the Horner sum of the n intervals S at x, at y's precision.
void horner_mpfi(bfi *y, const bfi *S, int n, const bfi *x) {
  mpfi_set(y, &S[n - 1]);
  for (int j = n - 2; j >= 0; j--) {
    mpfi_mul(y, y, x);
    mpfi_add(y, y, &S[j]);
  }
}

int sign_of(const bfi *y) {
  if (mpfr_sgn(&y->left) > 0 && !mpfr_nan_p(&y->left)) return 1;
  if (mpfr_sgn(&y->right) < 0 && !mpfr_nan_p(&y->right)) return -1;
  return 0;
}

// The fi64 image at the point enclosure [x, x]: -1, 1, or 0 undecided.
int fi64_sign_at(const dsc_poly *poly, const bfr *x) {
  fi_round_guard g;
  fi_round_up_enter(&g);
  fi64 X = fi64_of(x, x), R;
  dup_fi64_eval(&R, &poly->fi64, &X);
  fi_round_leave(&g);
  if (R.w2 < 0.0) return -1;  // the upper end is negative
  if (R.w1 < 0.0) return 1;   // the lower end is positive
  return 0;
}

// The same with the fi128 image at rounding to nearest.
int fi128_sign_at(const dsc_poly *poly, const bfr *x) {
  fi_round_guard g;
  fi_round_near_enter(&g);
  fi128 X = fi128_of_ends(x, x), R;
  dup_fi128_eval(&R, &poly->fi128, &X);
  fi_round_leave(&g);
  if (R.w3 < 0.0 || (R.w3 == 0.0 && R.w4 < 0.0)) return -1;
  if (R.w1 < 0.0 || (R.w1 == 0.0 && R.w2 < 0.0)) return 1;
  return 0;
}

// The MPFI Horner sum at the point x with the slot for P, at P bits.
int mpfi_sign_at(dsc_poly *poly, const bfr *x, long P) {
  const bfi *S = dsc_poly_image(poly, P);
  mpfi_t X, y;
  mpfi_init2(X, mpfr_get_prec(x));
  mpfi_set_fr(X, x);
  mpfi_init2(y, P);
  horner_mpfi(y, S, length(poly), X);
  int s = sign_of(y);
  mpfi_clear(y);
  mpfi_clear(X);
  return s;
}

// The sign of the Horner sum at the point x at P bits from the slot for P,
// as a ball: v = Horner's rule in MPFR at P bits rounding to nearest on the
// left ends a_i of the slot's enclosures, with a running bound of its
// rounding errors (a rounding to nearest moves a result r by at most
// u |r|, u = 2^(1 - P) with a factor 2 to spare; an error E carried into the
// next product becomes |x| E, so E' = |x| E + u (|t| + |v'|) for the product
// t and the sum v' of a step), plus sum e_i |x|^i for the widths e_i of the
// enclosures; both bounded from above at 64 bits.  One product at P bits
// per coefficient where the MPFI sum takes two.  -1, 1, 0 undecided, or 2
// when something is not finite.
int ball_sign_at(dsc_poly *poly, const bfr *x, long P) {
  const int n = length(poly);
  if (n < 1 || P < 2) return 2;
  const bfi *S = dsc_poly_image(poly, P);
  mpfr_t v, a, b, e, t;
  mpfr_init2(v, P);
  mpfr_inits2(64, a, b, e, t, (mpfr_ptr) nullptr);
  mpfr_abs(a, x, MPFR_RNDU);
  int inexact = mpfr_set(v, &S[n - 1].left, MPFR_RNDN);
  mpfr_abs(b, v, MPFR_RNDU);
  mpfr_sub(e, &S[n - 1].right, &S[n - 1].left, MPFR_RNDU);
  for (int i = n - 2; i >= 0; i--) {
    inexact |= mpfr_mul(v, v, x, MPFR_RNDN);
    mpfr_mul(b, b, a, MPFR_RNDU);
    mpfr_abs(t, v, MPFR_RNDU);
    mpfr_add(b, b, t, MPFR_RNDU);
    inexact |= mpfr_add(v, v, &S[i].left, MPFR_RNDN);
    mpfr_abs(t, v, MPFR_RNDU);
    mpfr_add(b, b, t, MPFR_RNDU);
    mpfr_mul(e, e, a, MPFR_RNDU);
    mpfr_sub(t, &S[i].right, &S[i].left, MPFR_RNDU);
    mpfr_add(e, e, t, MPFR_RNDU);
  }
  if (inexact) {
    mpfr_mul_2si(b, b, 1 - P, MPFR_RNDU);
    mpfr_add(e, e, b, MPFR_RNDU);
  }
  int s = 2;
  if (mpfr_number_p(v) && mpfr_number_p(e)) {
    mpfr_t lo;
    mpfr_init2(lo, P);
    s = 0;
    mpfr_sub(lo, v, e, MPFR_RNDD);
    if (mpfr_sgn(lo) > 0) s = 1;
    mpfr_add(lo, v, e, MPFR_RNDU);
    if (mpfr_sgn(lo) < 0) s = -1;
    mpfr_clear(lo);
  }
  mpfr_clears(v, a, b, e, t, (mpfr_ptr) nullptr);
  return s;
}

// ----- the escalation

// The size of x = m 2^e: the bit length of m, or -e when that is larger.
long point_size(const dyad *x) {
  long bits = (long)mpz_sizeinbase(x->m, 2);
  if (x->e < 0 && -(long)x->e > bits) return -(long)x->e;
  return bits;
}

constexpr int kGuardMax = 1 << 28;  // doubling stops here (no overflow)

int doubled(int g) { return g >= kGuardMax ? g : 2 * g; }

}  // namespace

extern "C" {

void dsc_poly_init(dsc_poly *poly, const dup_bz *f) {
  poly->f = f;
  for (int i = 0; i < DSC_POLY_SLOTS; i++) {
    poly->mpfi[i] = nullptr;
    poly->mpfi_limbs[i] = nullptr;
  }
  pthread_mutex_init(&poly->lock, nullptr);
  vec_fi64_init(&poly->fi64);
  vec_fi128_init(&poly->fi128);
  int n = f->dim;
  if (n < 1) {
    poly->dbl = static_cast<double *>(sarn_heap_alloc(sizeof(double)));
    poly->dbl_mag = static_cast<double *>(sarn_heap_alloc(sizeof(double)));
    poly->dbl[0] = poly->dbl_mag[0] = 0.0;
    poly->dbl_ok = poly->fi64_ok = poly->fi128_ok = 0;
    poly->max_bits = 0;
    return;
  }
  poly->dbl = static_cast<double *>(sarn_heap_alloc((size_t)n * sizeof(double)));
  poly->dbl_mag = static_cast<double *>(sarn_heap_alloc((size_t)n * sizeof(double)));
  poly->dbl_ok = poly->fi64_ok = poly->fi128_ok = 1;
  vec_fi64_resize(&poly->fi64, n, 0);
  vec_fi128_resize(&poly->fi128, n, 0);
  int bits = 0;
  for (int i = 0; i < n; i++) {
    int b = (int)mpz_sizeinbase(&f->data[i], 2);
    if (b > bits) bits = b;
  }
  poly->max_bits = bits;

  fi_round_guard g;
  fi_round_up_enter(&g);
  for (int i = 0; i < n; i++) {
    fi64 c = fi64_set_z(&f->data[i]);
    poly->fi64.data[i] = c;
    if (!isfinite(c.w1) || !isfinite(c.w2)) poly->fi64_ok = 0;
  }
  fi_round_leave(&g);

  // The magnitudes at rounding to nearest, the mode the double test's error
  // bound is made for.
  fi_round_near_enter(&g);
  for (int i = 0; i < n; i++) {
    double d = mpz_get_d(&f->data[i]);
    poly->dbl[i] = d;
    poly->dbl_mag[i] = fabs(d) * (1.0 + 0x1p-52);
    if (!(fabs(d) < 1e300)) poly->dbl_ok = 0;
  }
  for (int i = 0; i < n; i++) {
    fi128 c = fi128_set_z(&f->data[i]);
    poly->fi128.data[i] = c;
    if (!isfinite(c.w1) || !isfinite(c.w3)) poly->fi128_ok = 0;
  }
  fi_round_leave(&g);
}

void dsc_poly_clear(dsc_poly *poly) {
  for (int i = 0; i < DSC_POLY_SLOTS; i++) {
    free(poly->mpfi[i]);
    free(poly->mpfi_limbs[i]);
    poly->mpfi[i] = nullptr;
    poly->mpfi_limbs[i] = nullptr;
  }
  pthread_mutex_destroy(&poly->lock);
  vec_fi128_clear(&poly->fi128);
  vec_fi64_clear(&poly->fi64);
  vemo_heap *h = sarn_default_heap();
  vemo_free(poly->dbl_mag, h);
  vemo_free(poly->dbl, h);
  poly->dbl = poly->dbl_mag = nullptr;
}

void poly_cleanup(void *poly) { dsc_poly_clear(static_cast<dsc_poly *>(poly)); }

bfi *dsc_poly_image(dsc_poly *poly, long prec) {
  int i = slot_index(prec);
  bfi *s = __atomic_load_n(&poly->mpfi[i], __ATOMIC_ACQUIRE);
  if (s) return s;
  pthread_mutex_lock(&poly->lock);
  s = __atomic_load_n(&poly->mpfi[i], __ATOMIC_RELAXED);
  if (s) {
    pthread_mutex_unlock(&poly->lock);
    return s;
  }
  long p = 64L << i;
  int n = length(poly);
  size_t part = mpfr_custom_get_size(p);
  SlotBuild b;
  b.poly = poly;
  b.block = malloc(n > 0 ? 2 * (size_t)n * part : part);
  b.array = static_cast<bfi *>(malloc((n > 0 ? (size_t)n : 1) * sizeof(bfi)));
  if (!b.block || !b.array) {
    free(b.array);
    free(b.block);
    pthread_mutex_unlock(&poly->lock);
    sarn_raise(SARN_ENOMEM, "an interval image of %d coefficients at %ld bits", n, p);
  }
  sarn_cleanup_push(&b.cleanup, abandon_slot, &b);
  char *limbs = static_cast<char *>(b.block);
  for (int j = 0; j < n; j++) {
    bfi *c = &b.array[j];
    void *l = limbs + 2 * (size_t)j * part, *r = limbs + (2 * (size_t)j + 1) * part;
    mpfr_custom_init(l, p);
    mpfr_custom_init(r, p);
    mpfr_custom_init_set(&c->left, MPFR_ZERO_KIND, 0, p, l);
    mpfr_custom_init_set(&c->right, MPFR_ZERO_KIND, 0, p, r);
    mpfi_set_z(c, &poly->f->data[j]);
  }
  sarn_cleanup_pop(&b.cleanup);
  poly->mpfi_limbs[i] = b.block;
  __atomic_store_n(&poly->mpfi[i], b.array, __ATOMIC_RELEASE);
  pthread_mutex_unlock(&poly->lock);
  return b.array;
}

int dsc_poly_eval(bfi *y, const bfi *x, dsc_poly *poly) {
  int n = length(poly);
  if (n == 0) {
    mpfi_set_ui(y, 0);
    return 0;
  }
  long p = mpfi_get_prec(y);
  bool next = false;  // the cheaper image overflowed
  if (p <= 64 && poly->fi64_ok) {
    fi_round_guard g;
    fi_round_up_enter(&g);
    fi64 X = fi64_of(&x->left, &x->right), R;
    dup_fi64_eval(&R, &poly->fi64, &X);
    fi_round_leave(&g);
    if (isfinite(R.w1) && isfinite(R.w2)) {
      mpfr_set_d(&y->left, -R.w1, MPFR_RNDD);
      mpfr_set_d(&y->right, R.w2, MPFR_RNDU);
      return sign_of(y);
    }
    next = true;
  }
  if (next || (p <= 128 && poly->fi128_ok)) {
    fi_round_guard g;
    fi_round_near_enter(&g);
    fi128 X = fi128_of_ends(&x->left, &x->right), R;
    dup_fi128_eval(&R, &poly->fi128, &X);
    fi_round_leave(&g);
    if (isfinite(R.w1) && isfinite(R.w3)) {
      // -lower rounded up, then negated; the upper end rounded up.
      mpfr_set_d(&y->left, R.w1, MPFR_RNDU);
      mpfr_add_d(&y->left, &y->left, R.w2, MPFR_RNDU);
      mpfr_neg(&y->left, &y->left, MPFR_RNDD);
      mpfr_set_d(&y->right, R.w3, MPFR_RNDU);
      mpfr_add_d(&y->right, &y->right, R.w4, MPFR_RNDU);
      return sign_of(y);
    }
  }
  const bfi *S = dsc_poly_image(poly, p);
  if (x == y) {
    mpfi_t xc;
    mpfi_init2(xc, mpfi_get_prec(x));
    mpfi_set(xc, x);
    horner_mpfi(y, S, n, xc);
    mpfi_clear(xc);
  } else {
    horner_mpfi(y, S, n, x);
  }
  return sign_of(y);
}

void dsc_sgn_ctx_init(dsc_sgn_ctx *ctx, int guard) {
  mpfr_init2(&ctx->pt, 64);
  ctx->guard = guard > 0 ? guard : 64;
  ctx->n_interval = 0;
  ctx->n_exact = 0;
}

void dsc_sgn_ctx_clear(dsc_sgn_ctx *ctx) { mpfr_clear(&ctx->pt); }

int sgn_hw(const dsc_poly *poly, const dyad *x) {
  int n = length(poly);
  if (!poly->dbl_ok || n < 1 || dyad_prec_needed(x) > 53) return 0;
  double xd = dyad_get_d(x);
  // Only a point the double holds exactly: not one that became 0, a
  // subnormal or an infinity.
  if (!(fabs(xd) < 1e300) || (xd == 0.0) != (mpz_sgn(x->m) == 0) || (xd != 0.0 && fabs(xd) < DBL_MIN)) return 0;
  fi_round_guard g;
  fi_round_near_enter(&g);
  const double *c = poly->dbl, *cm = poly->dbl_mag;
  double ax = fabs(xd), v = c[n - 1], m = cm[n - 1];
  for (int i = n - 2; i >= 0; i--) {
    v = v * xd + c[i];
    m = m * ax + cm[i];
  }
  double b = (2.0 * (n - 1) + 2.0) * 0x1p-53 * m * 1.0000001 + 1e-290;
  int s = v > b ? 1 : v < -b ? -1 : 0;
  fi_round_leave(&g);
  return s;
}

}  // extern "C"

namespace {

// The escalation after an undecided double test: interval attempts at the
// point's size plus the guard, doubling the guard after each undecided one,
// then the exact evaluation.
int ladder(dsc_poly *poly, const dyad *x, vec_bz *scratch, dsc_sgn_ctx *ctx) {
  int s = 0;
  int n = length(poly);
  long sigma = point_size(x);
  mpfr_set_prec(&ctx->pt, (sigma > 2 ? sigma : 2) + 2);
  dyad_get_mpfr(&ctx->pt, x, MPFR_RNDN);
  const bfr *pt = &ctx->pt;
  int g = ctx->guard, g0 = g;
  bool decided = false;
  for (int r = 0; r < DSC_SGN_ROUNDS && !decided; r++) {
    long P = sigma + g;
    bool exact_now = false;
    bool mpfi_step = false;
    if (P <= 128 && (poly->fi64_ok || poly->fi128_ok)) {
      ctx->n_interval++;
      if (poly->fi64_ok) {
        s = fi64_sign_at(poly, pt);
        if (s == 0) {
          if (poly->fi128_ok)
            s = fi128_sign_at(poly, pt);
          else
            mpfi_step = true;
        }
      } else {
        s = fi128_sign_at(poly, pt);
      }
    } else if (P > 128 && P <= 256 && poly->fi128_ok) {
      ctx->n_interval++;
      s = fi128_sign_at(poly, pt);
      if (s == 0) mpfi_step = true;
    } else {
      // The cost test: the exact evaluation when it is about as cheap as an
      // MPFI Horner sum at the slot's precision.
      long t = 4 * slot_prec(P) + (P <= 64 ? DSC_SGN_MPFI_COST_64 : DSC_SGN_MPFI_COST);
      long c = 3 * ((long)poly->max_bits + sigma * (n - 1) / 2);
      if (c <= t) {
        exact_now = true;
      } else {
        ctx->n_interval++;
        mpfi_step = true;
      }
    }
    if (exact_now) break;
    if (mpfi_step) {
      s = ball_sign_at(poly, pt, P);
      if (s == 2) s = mpfi_sign_at(poly, pt, P);
    }
    if (s != 0) {
      decided = true;
      if (r == 0 && g > DSC_SGN_GUARD_KEEP) g -= g / 4;
    } else {
      g = doubled(g);
    }
  }
  if (!decided) {
    ctx->n_exact++;
    s = dsc_bz_sgn_dyad_exact(poly->f, x, scratch);
    if (s == 0) g = g0;  // a root: no interval could have decided it
  }
  ctx->guard = g;
  return s;
}

}  // namespace

extern "C" {

int sgn_at_dyad(dsc_poly *poly, const dyad *x, vec_bz *scratch, dsc_sgn_ctx *ctx) {
  int s = sgn_hw(poly, x);
  return s != 0 ? s : ladder(poly, x, scratch, ctx);
}

int dsc_poly_sgn_dyad(dsc_poly *poly, const dyad *x, int *guard) {
  int s = sgn_hw(poly, x);
  if (s != 0) return s;
  dsc_sgn_ctx ctx;
  dsc_sgn_ctx_init(&ctx, guard ? *guard : 64);
  s = ladder(poly, x, nullptr, &ctx);
  if (guard) *guard = ctx.guard;
  dsc_sgn_ctx_clear(&ctx);
  return s;
}

int dsc_bz_sgn_dyad(const dup_bz *f, const dyad *x) {
  dsc_poly poly;
  dsc_poly_init(&poly, f);
  sarn_cleanup c;
  sarn_cleanup_push(&c, poly_cleanup, &poly);
  int s = sgn_hw(&poly, x);
  if (s == 0) {
    dsc_sgn_ctx ctx;
    dsc_sgn_ctx_init(&ctx, 64);
    s = ladder(&poly, x, nullptr, &ctx);
    dsc_sgn_ctx_clear(&ctx);
  }
  sarn_cleanup_pop(&c);
  dsc_poly_clear(&poly);
  return s;
}

int dsc_bz_sgn_dyad_exact(const dup_bz *f, const dyad *x, vec_bz *scratch) {
  int n = f->dim;
  if (n == 0) return 0;
  if (n == 1) return mpz_sgn(&f->data[0]);
  mpz_t num;
  mpz_init(num);
  int k = 0;
  if (x->e < 0) {
    mpz_set(num, x->m);
    k = -x->e;
  } else {
    mpz_mul_2exp(num, x->m, (mp_bitcnt_t)x->e);
  }
  int s;
  if (scratch) {
    s = dsc_bz_sgn_at_frac(f, num, k, scratch);
  } else {
    vec_bz tmp;
    vec_bz_init_copy(&tmp, f);
    s = dsc_bz_sgn_at_frac(f, num, k, &tmp);
    vec_bz_clear(&tmp);
  }
  mpz_clear(num);
  return s;
}

int dsc_bz_sgn_after_dyad(const dup_bz *f, const dyad *x) {
  if (f->dim == 0) return 0;
  vec_bz scratch, work;
  vec_bz_init_copy(&scratch, f);
  int s = dsc_bz_sgn_dyad_exact(f, x, &scratch);
  if (s == 0) {
    vec_bz_init_copy(&work, f);
    while (s == 0) {
      dup_bz_derivative(&work, &work);
      s = dsc_bz_sgn_dyad_exact(&work, x, &scratch);
    }
    vec_bz_clear(&work);
  }
  vec_bz_clear(&scratch);
  return s;
}

int dsc_root_vs(dsc_root *root, const dyad *x, dsc_poly *poly, int *guard) {
  if (root->exact) {
    int c = dyad_cmp(&root->lo, x);
    return c > 0 ? 1 : c < 0 ? -1 : 0;
  }
  if (dyad_cmp(&root->hi, x) <= 0) return -1;
  if (dyad_cmp(&root->lo, x) >= 0) return 1;
  int a = dsc_poly_sgn_dyad(poly, x, guard);
  if (a == 0) {
    dyad_set(&root->lo, x);
    dyad_set(&root->hi, x);
    root->exact = 1;
    return 0;
  }
  int b = dsc_poly_sgn_dyad(poly, &root->lo, guard);
  if (b == 0) b = dsc_bz_sgn_after_dyad(poly->f, &root->lo);
  if (a == b) {
    dyad_set(&root->lo, x);
    return 1;
  }
  dyad_set(&root->hi, x);
  return -1;
}

void dsc_poly_approx_eval(bfr *y, const bfr *x, dsc_poly *poly) {
  int n = length(poly);
  long p = mpfr_get_prec(y);
  if (n == 0) {
    mpfr_set_ui(y, 0, MPFR_RNDN);
    return;
  }
  if (p <= 128 && poly->fi64_ok) {
    double xd = mpfr_get_d(x, MPFR_RNDN), v = poly->dbl[n - 1];
    for (int i = n - 2; i >= 0; i--) v = v * xd + poly->dbl[i];
    if (isfinite(v)) {
      mpfr_set_d(y, v, MPFR_RNDN);
      return;
    }
  }
  if (p <= 256 && poly->fi128_ok) {
    fi_round_guard g;
    fi_round_near_enter(&g);
    fi128 X = fi128_of_ends(x, x), R;
    dup_fi128_eval(&R, &poly->fi128, &X);
    // The midpoint: (upper - (-lower)) / 2 as a double-double.
    double s = R.w3 - R.w1, bv = s - R.w3;
    double e = (R.w3 - (s - bv)) + (-R.w1 - bv) + (R.w4 - R.w2);
    double hi = s + e, lo = e - (hi - s);
    fi_round_leave(&g);
    if (isfinite(R.w1) && isfinite(R.w3) && isfinite(hi)) {
      mpfr_set_d(y, hi * 0.5, MPFR_RNDN);
      mpfr_add_d(y, y, lo * 0.5, MPFR_RNDU);
      return;
    }
  }
  const bfi *S = dsc_poly_image(poly, p);
  mpfr_set(y, &S[n - 1].left, MPFR_RNDN);
  for (int j = n - 2; j >= 0; j--) {
    mpfr_mul(y, y, x, MPFR_RNDN);
    mpfr_add(y, y, &S[j].left, MPFR_RNDN);
  }
}

int dsc_bz_root_bound_2exp(const dup_bz *f) {
  // The zero polynomial has no coefficient to bound from.
  if (f->dim == 0) return 1;
  vec_bz w;
  vec_bz_init_copy(&w, f);
  int pos = dsc_bz_root_bound_pos(&w);
  dsc_bz_negate_var(&w);
  int neg = dsc_bz_root_bound_pos(&w);
  vec_bz_clear(&w);
  if (pos == DSC_NO_ROOT_BOUND) pos = 0;
  if (neg == DSC_NO_ROOT_BOUND) neg = 0;
  return (pos > neg ? pos : neg) + 1;
}

void dsc_bfi_from_dyads(bfi *y, const dyad *lo, const dyad *hi, int prec) {
  int p = prec > 2 ? prec : 2;
  int a = dyad_prec_needed(lo), b = dyad_prec_needed(hi);
  if (a > p) p = a;
  if (b > p) p = b;
  mpfi_set_prec(y, p);
  dyad_get_mpfr(&y->left, lo, MPFR_RNDD);
  dyad_get_mpfr(&y->right, hi, MPFR_RNDU);
}

}  // extern "C"
