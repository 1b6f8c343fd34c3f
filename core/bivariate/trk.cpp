// Certified arc tracking: the curve part of a run context.
#include <string.h>
#include <time.h>

#include "bivariate/tuning.h"
#include "bivariate/trk.h"
#include "bivariate/trk_impl.h"
#include "poly/bup_bz.h"
#include "poly/dup_bz.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_heap.h"

namespace {

// Process-wide switch, read and written with relaxed atomics. trk_arc and trk_root sample it once
// on entry, so a change takes effect from the next call.
int counts_switch = 0;
trk_counts counts_total;

}  // namespace

extern "C" {

// Private to each thread so that trk_root can count without atomics. trk_arc adds these to
// counts_total and zeroes them when an arc that started with counting on ends.
__thread trk_counts trk_counts_thread;

int trk_counts_on(void) { return __atomic_load_n(&counts_switch, __ATOMIC_RELAXED); }

// Monotonic nanoseconds: only differences mean anything. Callers keep 0 for "counting is off".
uint64_t trk_counts_clock(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

// Switching off zeroes the totals as well, so read them with trk_counts_get first. The memset is
// not atomic: call this between runs, not while arcs are adding their counts.
void trk_counts_enable(int on) {
  memset(&counts_total, 0, sizeof counts_total);
  __atomic_store_n(&counts_switch, on ? 1 : 0, __ATOMIC_RELAXED);
}

// Copies the struct as a flat array of uint64_t, so every field of trk_counts must have that type.
// Each counter is loaded atomically by itself; during a run the set may mix moments.
void trk_counts_get(trk_counts *out) {
  uint64_t *dst = (uint64_t *)out;
  const uint64_t *src = (const uint64_t *)&counts_total;
  for (size_t i = 0; i < sizeof(trk_counts) / sizeof(uint64_t); i++)
    dst[i] = __atomic_load_n(&src[i], __ATOMIC_RELAXED);
}

// Zeroes the whole context, so any other field must be set after this call. P is borrowed and must
// outlive ctx; the arrays come from the calling thread's heap, with room for at least one record
// even when P is empty.
void trk_ctx_curve_init(trk_ctx *ctx, const bup_bz *P) {
  vemo_heap *h = sarn_default_heap();
  memset(ctx, 0, sizeof *ctx);
  ctx->P = P;
  ctx->degx = bup_bz_degx(P);
  int n = P->dim;
  size_t m = (size_t)(n > 0 ? n : 1);
  ctx->dP = (dup_bz *)vemo_alloc((uint32_t)(sizeof(dup_bz) * m), h);
  ctx->pj = (dsc_poly *)vemo_alloc((uint32_t)(sizeof(dsc_poly) * m), h);
  ctx->dpj = (dsc_poly *)vemo_alloc((uint32_t)(sizeof(dsc_poly) * m), h);
  ctx->fi64_ok = 1;
  for (int j = 0; j < n; j++) {
    vec_bz_init(&ctx->dP[j]);
    dup_bz_derivative(&ctx->dP[j], &P->data[j]);
    dup_bz_normalize(&ctx->dP[j]);
  }
  // n moves on only once both records of index j are built, so a cleanup after an error in
  // mid-loop clears complete pairs and nothing uninitialised.
  for (int j = 0; j < n; j++) {
    dsc_poly_init(&ctx->pj[j], &P->data[j]);
    dsc_poly_init(&ctx->dpj[j], &ctx->dP[j]);
    ctx->n = j + 1;  // records 0..j are live
    // One nonzero coefficient or derivative without the fi64 form turns the flag off for the whole
    // curve; zero polynomials have no say.
    if ((P->data[j].dim > 0 && !ctx->pj[j].fi64_ok) || (ctx->dP[j].dim > 0 && !ctx->dpj[j].fi64_ok)) ctx->fi64_ok = 0;
  }
}

// Clears the records but not the arrays holding them, which go with the heap level. Resetting n
// makes a second call harmless.
void trk_ctx_curve_clear(trk_ctx *ctx) {
  for (int j = 0; j < ctx->n; j++) {
    dsc_poly_clear(&ctx->pj[j]);
    dsc_poly_clear(&ctx->dpj[j]);
  }
  ctx->n = 0;
}

}  // extern "C"

#include <math.h>
#include <mpfr.h>
#include <setjmp.h>
#include <stdlib.h>

#include "bivariate/tci.h"
#include "poly/kron.h"
#include "realroots/dsc_refine.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_pool.h"
#include "runtime/sarn_pool_impl.h"
#include "runtime/vemo_gc.h"

namespace {


struct trk_job {
  trk_ctx *ctx;
  sarn_failure fail;
};

// floor(log2 |d|) for d != 0.
int64_t dyad_ilog2(const dyad *d) { return (int64_t)mpz_sizeinbase(d->m, 2) - 1 + d->e; }

// r = a * b.
void dyad_mul(dyad *r, const dyad *a, const dyad *b) {
  // The product is built in a temporary, so r may be a or b, as when trk_arc squares t1 in place.
  bz t[1];
  mpz_init(t);
  mpz_mul(t, a->m, b->m);
  dyad_set_z_2exp(r, t, a->e + b->e);
  mpz_clear(t);
}

// r = d rounded down (up = 0) or up to a multiple of 2^g.
void dyad_round_grid(dyad *r, const dyad *d, int64_t g, int up) {
  // An exponent of g or more is already on the grid. Otherwise floor and ceiling division apply to
  // negative values too, so a lower end only moves down and an upper end only up: 13 with g = 2
  // gives 12 or 16.
  if (d->e >= g) {
    dyad_set(r, d);
    return;
  }
  bz t[1];
  mpz_init(t);
  if (up)
    mpz_cdiv_q_2exp(t, d->m, (mp_bitcnt_t)(g - d->e));
  else
    mpz_fdiv_q_2exp(t, d->m, (mp_bitcnt_t)(g - d->e));
  dyad_set_z_2exp(r, t, (int)g);
  mpz_clear(t);
}

void push_d(trk_arc_rec *arc, double x, double y) {
  if (arc->npoints == arc->capacity) {
    int cap = arc->capacity ? 2 * arc->capacity : sarn::TRK_FIRST_CAPACITY;
    // Each pointer is stored as soon as its realloc succeeds, and capacity grows only after both.
    // If the second one fails, the record still owns two valid arrays of at least the old
    // capacity.
    double *xs = (double *)realloc(arc->xs, sizeof(double) * (size_t)cap);
    if (!xs) sarn_raise(SARN_ENOMEM, "tci_track: no memory for %d points", cap);
    arc->xs = xs;
    double *ys = (double *)realloc(arc->ys, sizeof(double) * (size_t)cap);
    if (!ys) sarn_raise(SARN_ENOMEM, "tci_track: no memory for %d points", cap);
    arc->ys = ys;
    arc->capacity = cap;
  }
  arc->xs[arc->npoints] = x;
  arc->ys[arc->npoints] = y;
  arc->npoints++;
}

// The failed arc's last abscissa, exactly.
void export_last(trk_arc_rec *arc, const dyad *x) {
  size_t n = 0;
  arc->last_sign = mpz_sgn(x->m) < 0;
  arc->last_exponent = x->e;
  // Magnitude only, most significant byte first, the sign being kept apart: m = -300 gives the two
  // bytes 1 and 44 with last_sign 1. Zero gives last_size 0 but still a buffer to free.
  size_t bytes = (mpz_sizeinbase(x->m, 2) + 7) / 8;
  unsigned char *p = (unsigned char *)malloc(bytes ? bytes : 1);
  if (!p) sarn_raise(SARN_ENOMEM, "tci_track: no memory for the last abscissa");
  if (mpz_sgn(x->m)) mpz_export(p, &n, 1, 1, 1, 0, x->m);
  arc->last_bytes = p;
  arc->last_size = n;
}

void arc_body(void *data) {
  void **d = (void **)data;
  trk_arc((trk_ctx *)d[0], (trk_arc_rec *)d[1]);
}

}  // namespace

extern "C" {

// The recorded ordinate is the midpoint of the enclosure as a double; the exact ends stay with the
// caller.
void trk_push(trk_arc_rec *arc, const dyad *x, const dyad *y_lo, const dyad *y_hi) {
  dyad m;
  dyad_init(&m);
  dyad_midpoint(&m, y_lo, y_hi);
  double yd = dyad_get_d(&m);
  dyad_clear(&m);
  push_d(arc, dyad_get_d(x), yd);
}

// Narrows [y_lo, y_hi] around the root of P(x, y) it encloses, using the exact polynomial in y
// from substitute_x. Returns 0 with both ends unchanged if the refinement fails.
int trk_root(trk_ctx *ctx, const dyad *x, dyad *y_lo, dyad *y_hi, int64_t bits) {
  const uint64_t t0 = trk_counts_on() ? trk_counts_clock() : 0;
  vemo_heap *h = sarn_default_heap();
  mpq_t q;
  mpq_init(q);
  // A negative exponent becomes a power of two in the denominator, and canonicalising is needed
  // because m may be even: 6 * 2^-2 becomes 3/2. Otherwise the denominator stays the 1 set by
  // mpq_init.
  if (x->e < 0) {
    mpz_set(mpq_numref(q), x->m);
    mpz_set_ui(mpq_denref(q), 1);
    mpz_mul_2exp(mpq_denref(q), mpq_denref(q), (mp_bitcnt_t)(-x->e));
    mpq_canonicalize(q);
  } else {
    mpz_mul_2exp(mpq_numref(q), x->m, (mp_bitcnt_t)x->e);
  }
  dup_bz *F = (dup_bz *)vemo_alloc(sizeof(dup_bz), h);
  vec_bz_init(F);
  substitute_x(F, ctx->P, ctx->degx, q);
  mpq_clear(q);
  // A copy: the refiner overwrites the ends even when it fails.
  dsc_root r;
  dyad_init_copy(&r.lo, y_lo);
  dyad_init_copy(&r.hi, y_hi);
  r.exact = 0;
  int ok = dsc_refine_roots(&r, 1, F, (int)bits, 1, nullptr);
  if (ok) {
    dyad_set(y_lo, &r.lo);
    // An exact root becomes a point enclosure, both ends equal.
    dyad_set(y_hi, r.exact ? &r.lo : &r.hi);
  }
  dyad_clear(&r.lo);
  dyad_clear(&r.hi);
  vec_bz_clear(F);
  if (t0) {
    trk_counts_thread.roots++;
    trk_counts_thread.root_ns += trk_counts_clock() - t0;
  }
  return ok;
}

// Follows one branch from arc->x towards its target. Between steps [ylo, yhi] encloses the branch
// at x; a step predicts the next ordinate, has trk_box validate a box around it, then lets
// trk_root refine the root there. Status is 1 when the target is reached and 0 when tracking gives
// up; neither raises an error.
void trk_arc(trk_ctx *ctx, trk_arc_rec *arc) {
  const uint64_t t_start = trk_counts_on() ? trk_counts_clock() : 0;
  vemo_heap *hp = sarn_default_heap();
  arc->npoints = 0;
  arc->steps = 0;
  arc->status = 1;
  // The record may come from an earlier run: its old abscissa buffer is freed, while the point
  // arrays keep their capacity and are refilled from the start.
  free(arc->last_bytes);
  arc->last_bytes = nullptr;
  arc->last_size = 0;
  arc->last_sign = 0;
  arc->last_exponent = 0;
  const dyad *wylo = &ctx->window[2], *wyhi = &ctx->window[3];
  dyad x, ylo, yhi, l, r, c, d, w, f, xn, q, p, a, b, g, t1, t2;
  // Every dyad that must survive a step belongs in this list, which drives initialisation, the
  // registration before each collection and the final clearing.
  dyad *all[] = {&x, &ylo, &yhi, &l, &r, &c, &d, &w, &f, &xn, &q, &p, &a, &b, &g, &t1, &t2};
  for (dyad *z : all) dyad_init(z);
  dyad_set(&x, &arc->x);
  dyad_set(&ylo, &arc->y_lo);
  dyad_set(&yhi, &arc->y_hi);
  // Working copies: the end tests may narrow l and r while the record keeps the caller's target.
  // Outside mode 1 only l is used, as a single target abscissa.
  dyad_set(&l, &arc->target_lo);
  dyad_set(&r, &arc->target_hi);
  bfr sigma[1], fr[1], tr[1];
  mpfr_init2(sigma, 64);
  mpfr_set_zero(sigma, 1);
  const int64_t e0 = ctx->e0, t0 = ctx->t0;
  // o and u are exponents of two: 2^o caps the horizontal step and 2^u the vertical room. Both
  // shrink after failures and recover one unit at a time. pi is the working precision of trk_box.
  int64_t o = e0, u = e0, pi = sarn::TRK_START_PREC;
  int j = 0, k = 0;
  const int dirp = arc->direction > 0;
  const int eps = arc->direction < 0 ? -1 : 1;
  const int limit = ctx->step_limit;
  if (dyad_cmp(&ylo, &yhi) != 0) trk_root(ctx, &x, &ylo, &yhi, t0 > 6 - e0 ? t0 : 6 - e0);
  trk_push(arc, &x, &ylo, &yhi);
  int done = 0;
  int i = 1;
  for (; i <= limit && !done; i++) {
    // The level opened here is closed at the bottom of the loop, so the body must not break or
    // continue past it; outcome and skip_step carry the decision down instead.
    mark_heap(hp);
    int outcome = -1;  // 1 reached, 0 failed, -1 go on
    bool skip_step = false;
    // 1. End tests.
    if (arc->mode != 1) {
      // Equality is attainable because clipping sets the last step to the exact remaining
      // distance.
      if (dyad_cmp(&x, &l) == 0) outcome = 1;
      else if (dirp ? dyad_cmp(&l, &x) < 0 : dyad_cmp(&l, &x) > 0) outcome = 0;  // target behind
    } else if (arc->end_mode == 2) {
      dyad_midpoint(&c, &l, &r);
      int cmp = dyad_cmp(&x, &c);
      if (dirp ? cmp >= 0 : cmp <= 0) {
        // x is already beyond the centre: the last point keeps its ordinate and takes the centre
        // as its abscissa.
        if (cmp != 0) arc->xs[arc->npoints - 1] = dyad_get_d(&c);
        outcome = 1;
      }
    } else {
      if (dirp ? dyad_cmp(&r, &x) < 0 : dyad_cmp(&l, &x) > 0) {
        outcome = 0;  // the whole target interval lies behind
      } else {
        if (dirp) dyad_sub(&d, &l, &x); else dyad_sub(&d, &x, &r);
        dyad_sub(&w, &r, &l);
        dyad_mul_2exp(&w, &w, 2);
        // The target is still wide compared with the distance left, at most four widths, so the
        // critical root is refined before any step. For width 1, O = 4 - 1 = 3 asks for 2^-3. The
        // pass moves nothing but counts towards the step limit.
        if (dyad_cmp(&l, &r) != 0 && dyad_cmp(&d, &w) <= 0) {
          dyad_sub(&t1, &r, &l);
          int64_t O = 4 - ((int64_t)mpz_sizeinbase(t1.m, 2) + t1.e);
          dsc_root rr;
          dyad_init_copy(&rr.lo, &l);
          dyad_init_copy(&rr.hi, &r);
          rr.exact = 0;
          if (!dsc_refine_roots(&rr, 1, ctx->crit, (int)O, 1, nullptr)) {
            outcome = 0;
          } else {
            dyad_set(&l, &rr.lo);
            dyad_set(&r, rr.exact ? &rr.lo : &rr.hi);
            skip_step = true;
          }
          dyad_clear(&rr.lo);
          dyad_clear(&rr.hi);
        } else {
          bool forbidden = false;
          // The final jump is barred when a forbidden interval overlaps the span from x to the far
          // side of the target. The comparisons are strict, so merely touching an end does not bar
          // it.
          const dyad *mn = dyad_cmp(&x, &l) < 0 ? &x : &l, *mx = dyad_cmp(&x, &r) > 0 ? &x : &r;
          for (int s = 0; s < ctx->nforbidden && !forbidden; s++)
            forbidden = dyad_cmp(&ctx->forbidden_hi[s], mn) > 0 && dyad_cmp(&ctx->forbidden_lo[s], mx) < 0;
          if (!forbidden) {
            dyad_midpoint(&c, &l, &r);
            if (arc->end_mode < 0) {
              if (dyad_cmp(&yhi, wylo) < 0) {
                push_d(arc, dyad_get_d(&c), -HUGE_VAL);
                outcome = 1;
              }
            } else if (arc->end_mode > 0) {
              if (dyad_cmp(&ylo, wyhi) > 0) {
                push_d(arc, dyad_get_d(&c), HUGE_VAL);
                outcome = 1;
              }
            } else {
              const dyad *tlo = &arc->target_y_lo, *thi = &arc->target_y_hi;
              // Sides of the rectangle covering both the current enclosure and the whole target.
              // Its squared diagonal is rounded up and h2 was rounded down, so "near" proves the
              // distance is at most h: sides 3 and 4 pass for h = 5.
              if (dirp) dyad_sub(&t1, &r, &x); else dyad_sub(&t1, &x, &l);
              dyad_sub(&t2, dyad_cmp(&yhi, thi) > 0 ? &yhi : thi, dyad_cmp(&ylo, tlo) < 0 ? &ylo : tlo);
              dyad_mul(&t1, &t1, &t1);
              dyad_mul(&t2, &t2, &t2);
              dyad_add(&t1, &t1, &t2);
              mpfr_init2(tr, 64);
              dyad_get_mpfr(tr, &t1, MPFR_RNDU);
              bool near = mpfr_lessequal_p(tr, &ctx->h2);
              // The jump is also allowed, whatever its length, when the enclosure and the target
              // lie beyond the same edge of the window.
              if (near || (dyad_cmp(&yhi, wylo) < 0 && dyad_cmp(thi, wylo) < 0) ||
                  (dyad_cmp(&ylo, wyhi) > 0 && dyad_cmp(tlo, wyhi) > 0)) {
                trk_push(arc, &c, tlo, thi);
                outcome = 1;
              }
            }
          }
        }
      }
    }
    if (outcome < 0 && !skip_step) {
      // 2. Step size.
      int64_t v = e0;
      if (dyad_cmp(&yhi, wylo) < 0) {
        dyad_sub(&g, wylo, &yhi);
        // Outside the window the step may grow with the gap: 2^vg is at most half of it, so a gap
        // of 8 gives vg = 2, a step of 4.
        int64_t vg = (int64_t)mpz_sizeinbase(g.m, 2) + g.e - 2;
        if (vg > v) v = vg;
      } else if (dyad_cmp(&ylo, wyhi) > 0) {
        dyad_sub(&g, &ylo, wyhi);
        int64_t vg = (int64_t)mpz_sizeinbase(g.m, 2) + g.e - 2;
        if (vg > v) v = vg;
      }
      int64_t up = v < u ? v : u;
      if (v < o) o = v;
      int64_t s = o;
      if (!mpfr_zero_p(sigma)) {
        int64_t es = mpfr_get_exp(sigma);
        // |sigma| < 2^es, so the predicted rise stays below half of 2^up. With sigma = 3 and up =
        // 0, es = 2 gives s = -3, and the rise is 3/8.
        if (up - 1 - es < s) s = up - 1 - es;
      }
      dyad_set_si_2exp(&f, 1, (int)s);
      // 3. Clipping.
      bool clipped = false;
      if (arc->mode != 1 || arc->end_mode == 2) {
        const dyad *tg = arc->mode != 1 ? &l : &c;
        if (arc->mode == 1) dyad_midpoint(&c, &l, &r);
        if (dirp) dyad_sub(&t1, tg, &x); else dyad_sub(&t1, &x, tg);
        if (dyad_cmp(&f, &t1) >= 0) {
          dyad_set(&f, &t1);
          clipped = true;
        }
      } else {
        if (dirp) dyad_sub(&d, &l, &x); else dyad_sub(&d, &x, &r);
        if (mpz_sgn(d.m) <= 0) {
          outcome = 0;
        } else {
          dyad_mul_2exp(&t1, &d, -1);
          // At most half the distance to the near end, cut to a power of two, so x stays strictly
          // before the target interval: d = 3 gives f = 1.
          if (dyad_cmp(&f, &t1) > 0) dyad_set_si_2exp(&f, 1, (int)dyad_ilog2(&t1));
        }
      }
      if (outcome < 0 && mpz_sgn(f.m) <= 0) outcome = 0;
      if (outcome < 0) {
        int64_t ef = dyad_ilog2(&f);
        if (dirp) dyad_add(&xn, &x, &f); else dyad_sub(&xn, &x, &f);
        // 4. Prediction and box.
        dyad_midpoint(&q, &ylo, &yhi);
        dyad_set_mpfr(&t1, sigma);
        dyad_mul(&t1, &t1, &f);
        if (eps < 0) dyad_neg(&t1, &t1);
        dyad_add(&p, &q, &t1);
        // The box covers the old enclosure and the prediction, widened by a quarter of 2^up.
        // Rounding its ends outwards to multiples of 2^(up-8) keeps the numbers short without
        // losing any of it.
        dyad_set_si_2exp(&t2, 1, (int)(up - 2));
        dyad_sub(&a, dyad_cmp(&ylo, &p) < 0 ? &ylo : &p, &t2);
        dyad_round_grid(&a, &a, up - 8, 0);
        dyad_add(&b, dyad_cmp(&yhi, &p) > 0 ? &yhi : &p, &t2);
        dyad_round_grid(&b, &b, up - 8, 1);
        // 5. Validation.
        int res = dirp ? trk_box(ctx, &x, &xn, &a, &b, (int)pi) : trk_box(ctx, &xn, &x, &a, &b, (int)pi);
        if (res == TRK_BOX_VALID) {
          // On success a and b shrink to the enclosure at xn, of width at most 2^(up-6) or finer
          // if the tolerance asks. A failed refinement counts as an undecided box.
          if (trk_root(ctx, &xn, &a, &b, t0 > 6 - up ? t0 : 6 - up)) {
            dyad_midpoint(&t1, &a, &b);
            dyad_sub(&t1, &t1, &q);
            if (eps < 0) dyad_neg(&t1, &t1);
            mpfr_init2(tr, 64);
            mpfr_init2(fr, dyad_prec_needed(&f) + 2);
            dyad_get_mpfr(tr, &t1, MPFR_RNDN);
            dyad_get_mpfr(fr, &f, MPFR_RNDN);
            // Secant slope dy/dx of the step just taken; eps restores the sign when moving left.
            // It serves as the next prediction.
            mpfr_div(sigma, tr, fr, MPFR_RNDN);
            dyad_set(&x, &xn);
            dyad_set(&ylo, &a);
            dyad_set(&yhi, &b);
            trk_push(arc, &x, &ylo, &yhi);
            u = (u + 1 < v) ? u + 1 : v;
            // A clipped f says nothing about how far the curve allows, so growth then starts from
            // o; otherwise the next cap is twice the step that worked.
            int64_t on = clipped ? o + 1 : ef + 1;
            o = on < v ? on : v;
            j = 0;
            // After a raise, the precision falls back once TRK_RETURN_AFTER steps have been
            // accepted since the last doubling.
            if (pi != sarn::TRK_START_PREC && ++k == sarn::TRK_RETURN_AFTER) {
              pi = sarn::TRK_START_PREC;
              k = 0;
            }
          } else {
            res = TRK_BOX_UNDECIDED;
          }
        }
        if (res == TRK_BOX_UNDECIDED) {
          // Retries from the same x at double precision. The test precedes the doubling, so pi may
          // end above max_prec; past that, undecided is handled as a turn.
          if (pi < ctx->max_prec) {
            pi *= 2;
            k = 0;
            u = up;
          } else {
            res = TRK_BOX_TURNS;
          }
        }
        if (res == TRK_BOX_TURNS || res == TRK_BOX_EDGE) {
          j++;
          // Repeated failures cut harder. At rho = 3 a turn gives o = ef - 2 and u = up - 3,
          // shrinking mostly the height, while an edge gives o = ef - 3 and leaves the height
          // alone.
          int rho = j < sarn::TRK_MAX_FAIL_RUN ? j : sarn::TRK_MAX_FAIL_RUN;
          if (res == TRK_BOX_TURNS) {
            o = ef - (rho + 1) / 2;
            u = up - rho;
          } else {
            o = ef - rho;
            u = up;
          }
          int64_t ex = mpz_sgn(x.m) ? dyad_ilog2(&x) : e0;
          const dyad *yr = mpz_sgn(yhi.m) >= 0 ? &yhi : &ylo;
          int64_t ey = mpz_sgn(yr->m) ? dyad_ilog2(yr) : e0;
          // Gives up when the step or height has become negligible beside the position, or beside
          // the base step if that is smaller.
          if (o < (ex < e0 ? ex : e0) - sarn::TRK_UNDERFLOW || u < (ey < e0 ? ey : e0) - sarn::TRK_UNDERFLOW) outcome = 0;
        }
      }
    }
    // Keep the working values, drop the step's temporaries.
    for (dyad *z : all) dyad_set_root(z);
    collecte_heap(hp);
    unmark_heap(hp);
    if (outcome >= 0) {
      arc->status = outcome;
      arc->steps = i;
      done = 1;
    }
  }
  if (!done) {
    arc->status = 0;
    arc->steps = limit + 1;
  }
  if (arc->status == 0) export_last(arc, &x);
  for (dyad *z : all) dyad_clear(z);
  mpfr_clear(sigma);
  if (t_start) {
    trk_counts_thread.arcs++;
    trk_counts_thread.arc_ns += trk_counts_clock() - t_start;
    uint64_t *src = (uint64_t *)&trk_counts_thread, *dst = (uint64_t *)&counts_total;
    for (size_t s = 0; s < sizeof(trk_counts) / sizeof(uint64_t); s++) {
      __atomic_fetch_add(&dst[s], src[s], __ATOMIC_RELAXED);
      src[s] = 0;
    }
  }
}

// Pool job for one arc. Each index owns its record, so arcs need no lock. Errors are caught into
// the shared job, and arcs starting after a failure are skipped with their records untouched.
void track_one(int index, int, void *data) {
  trk_job *job = (trk_job *)data;
  if (sarn_failure_stopped(&job->fail)) return;
  void *d[2] = {job->ctx, &job->ctx->arcs[index]};
  sarn_failure_catch(&job->fail, arc_body, d);
}

void track_clear(void *data) {
  trk_ctx *ctx = (trk_ctx *)data;
  trk_ctx_curve_clear(ctx);
}

}  // extern "C"

namespace {

struct track_args {
  trk_arc_rec *arcs;
  int count;
  const bup_bz *P;
  const dup_bz *crit;
  const dyad *window, *h, *tol;
  int nforbidden;
  // Holds 2 * nforbidden pointers, low and high end alternating.
  const dyad *const *forbidden;
  int step_limit, threads;
};

void track_run(const track_args *A) {
  vemo_heap *hp = sarn_default_heap();
  // The step and the tolerance: positive, tolerance not below 2^-(2^20).
  bool bad = mpz_sgn(A->h->m) <= 0 || mpz_sgn(A->tol->m) <= 0;
  // The logarithm needs a nonzero tolerance, hence the test of bad first.
  if (!bad && dyad_ilog2(A->tol) < -(int64_t)(1 << 20)) bad = true;
  if (bad) sarn_raise(SARN_EINPUT, "tci_track: the step and the tolerance must be positive");
  trk_ctx *ctx = (trk_ctx *)vemo_alloc(sizeof(trk_ctx), hp);
  // The cleanup pushed next reads n, so it must be zero before trk_ctx_curve_init has run.
  memset(ctx, 0, sizeof *ctx);
  sarn_cleanup cl;
  sarn_cleanup_push(&cl, track_clear, ctx);
  trk_ctx_curve_init(ctx, A->P);
  int maxbits = bup_bz_max_bits(A->P);
  ctx->crit = A->crit;
  for (int s = 0; s < 4; s++) dyad_init_copy(&ctx->window[s], &A->window[s]);
  mpfr_init2(&ctx->h2, 64);
  dyad_get_mpfr(&ctx->h2, A->h, MPFR_RNDD);
  bfr t[1];
  mpfr_init2(t, 64);
  mpfr_set(t, &ctx->h2, MPFR_RNDD);
  mpfr_sqr(&ctx->h2, &ctx->h2, MPFR_RNDD);
  // 3h/5 rounded down.
  {
    bfr hh[1];
    mpfr_init2(hh, dyad_prec_needed(A->h) + 2);
    dyad_get_mpfr(hh, A->h, MPFR_RNDN);
    mpfr_mul_ui(t, hh, 3, MPFR_RNDD);
    mpfr_div_ui(t, t, 5, MPFR_RNDD);
  }
  // e0 = floor(log2(3h/5)): h = 1 gives 0.6 and e0 = -1, a base step of 1/2.
  ctx->e0 = (int64_t)mpfr_get_exp(t) - 1;
  // The smallest t0 with 2^-t0 <= tol: 3 * 2^-10 gives 1 - 2 + 10 = 9.
  ctx->t0 = 1 - (int64_t)mpz_sizeinbase(A->tol->m, 2) - A->tol->e;
  // With 20-bit coefficients and t0 = 10 this is 4 * (20 + 16 * 74) = 4816 bits.
  ctx->max_prec = 4 * ((int64_t)maxbits + 16 * (64 + (ctx->t0 > 0 ? ctx->t0 : 0)));
  ctx->step_limit = A->step_limit < 1 ? sarn::TRK_DEFAULT_LIMIT : A->step_limit;
  ctx->nforbidden = A->nforbidden;
  size_t nf = (size_t)(A->nforbidden > 0 ? A->nforbidden : 1);
  ctx->forbidden_lo = (dyad *)vemo_alloc((uint32_t)(sizeof(dyad) * nf), hp);
  ctx->forbidden_hi = (dyad *)vemo_alloc((uint32_t)(sizeof(dyad) * nf), hp);
  for (int s = 0; s < A->nforbidden; s++) {
    dyad_init_copy(&ctx->forbidden_lo[s], A->forbidden[2 * s]);
    dyad_init_copy(&ctx->forbidden_hi[s], A->forbidden[2 * s + 1]);
  }
  ctx->arcs = A->arcs;
  ctx->count = A->count;
  trk_job *job = (trk_job *)vemo_alloc(sizeof(trk_job), hp);
  job->ctx = ctx;
  sarn_failure_init(&job->fail);
  int threads = A->threads <= 0 ? SARN_NB_THREADS : A->threads;
  bool parallel = threads > 1 && A->count > 1;
  if (parallel) kron_forget();
  sarn_threads_for(A->count, threads, track_one, job);
  if (parallel) sarn_threads_release_heaps();
  sarn_cleanup_pop(&cl);
  track_clear(ctx);
  // Raised last, once the records are cleared and the cleanup is off the stack.
  sarn_failure_rethrow(&job->fail);
}

}  // namespace

// Returns 1 when the run completes, even if some arcs failed: check each status. An error gives
// its code instead. The points and last abscissas are malloc memory owned by the records, so they
// outlast the heap level closed here.
extern "C" int tci_track(trk_arc_rec *arcs, int count, const bup_bz *P, const dup_bz *crit, const dyad *window,
                         const dyad *h, const dyad *tol, int nforbidden, const dyad *const *forbidden, int step_limit,
                         int threads) {
  track_args A = {arcs, count, P, crit, window, h, tol, nforbidden, forbidden, step_limit, threads};
  vemo_heap *hp = sarn_default_heap();
  mark_heap(hp);
  sarn_thread_state *ts = &sarn_ts;
  // Set before setjmp and not changed after, so its value is still defined when an error jumps
  // back.
  int own_host = ts->_sarn_host_depth;
  volatile int result = 1;
  sarn_error_frame fr;
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    track_run(&A);
    sarn_error_clear(&fr);
  } else {
    result = sarn_frame_status(&fr, own_host);
  }
  sarn_level_end(hp, 0);
  return result;
}
