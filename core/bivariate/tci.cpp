// Curve slices: exact substitution of a rational abscissa, exact isolation
// of the roots in y inside a window, exact bisection to the requested width.
#include "bivariate/tci.h"

#include <math.h>
#include <mpfi.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include "bivariate/tci_impl.h"
#include "bivariate/tuning.h"
#include "poly/bup_bz.h"
#include "poly/dup_bz.h"
#include "poly/kron.h"
#include "realroots/dsc.h"
#include "realroots/dsc_hyb.h"
#include "realroots/dsc_poly.h"
#include "realroots/dsc_poly_impl.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_pool.h"
#include "runtime/sarn_pool_impl.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"
#include "types/dyad.h"
#include "types/scalar.h"

namespace {


// d exactly as a dyad (d finite).
void dyad_from_double(dyad *out, double d) {
  int e = 0;
  double f = frexp(d, &e);  // d = f 2^e, 1/2 <= |f| < 1
  bz m[1];
  // A double has at most 53 significant bits, so f 2^53 is an integer and nothing is rounded. For
  // d = 3, f = 0.75 and e = 2, giving m = 0.75 * 2^53 with exponent -51.
  mpz_init_set_d(m, ldexp(f, 53));
  dyad_set_z_2exp(out, m, e - 53);
  mpz_clear(m);
}

// A fresh copy of x on the calling thread's heap, at x's precision.
void own_copy(bfi *x) {
  // The old value is overwritten, not cleared: its limbs lie on a worker's heap, which fill
  // releases as a whole after copying.
  bfi c[1];
  mpfi_init2(c, mpfi_get_prec(x));
  mpfi_set(c, x);
  *x = *c;
}

// A fresh copy of the vector v on the calling thread's heap.
void own_copy_vec(vec_bfi *v) {
  vec_bfi c;
  vec_bfi_init(&c);
  if (v->dim > 0) {
    vec_bfi_resize(&c, v->dim, sarn::TCI_MIN_ORD_PREC);
    for (int k = 0; k < v->dim; k++) {
      // Each element keeps its own precision, since a smaller one would make mpfi_set round
      // outwards and widen the interval.
      mpfi_set_prec(&c.data[k], mpfi_get_prec(&v->data[k]));
      mpfi_set(&c.data[k], &v->data[k]);
    }
  }
  *v = c;
}

// Whether hi - lo <= 2^-bits.
bool narrow_enough(const dyad *lo, const dyad *hi, int bits, dyad *w) {
  dyad_sub(w, hi, lo);
  bz one[1];
  mpz_init_set_ui(one, 1);
  int c = dyad_cmp_z_2exp(w->m, w->e, one, -bits);
  mpz_clear(one);
  return c <= 0;
}

// Bisection of the simple root of F in the open interval (lo, hi) down to
// width 2^-bits; an exact hit collapses the interval onto the midpoint.
void bisect(dsc_root *r, const dup_bz *F, dsc_poly *img, int bits, int *guard) {
  dyad w, m;
  dyad_init(&w);
  dyad_init(&m);
  // v is the sign of F between lo and the root. F changes sign only at the root, so comparing a
  // midpoint's sign with v tells which half holds it.
  int v = dsc_poly_sgn_dyad(img, &r->lo, guard);
  // The interval is open, so lo may itself be another root of F. For F = y^2 - y on (0, 3), F(0) =
  // 0 but the sign just after 0 is negative; the midpoint 1.5 gives a positive sign, so hi moves
  // to 1.5.
  if (v == 0) v = dsc_bz_sgn_after_dyad(F, &r->lo);
  while (!narrow_enough(&r->lo, &r->hi, bits, &w)) {
    dyad_midpoint(&m, &r->lo, &r->hi);
    int s = dsc_poly_sgn_dyad(img, &m, guard);
    if (s == 0) {
      dyad_set(&r->lo, &m);
      dyad_set(&r->hi, &m);
      r->exact = 1;
      break;
    }
    // An unchanged sign means the root is still to the right of m. Each pass halves the width, so
    // an interval of width 1 needs at most 10 passes for bits = 10.
    if (s == v)
      dyad_set(&r->lo, &m);
    else
      dyad_set(&r->hi, &m);
  }
  dyad_clear(&w);
  dyad_clear(&m);
}

struct line_rec {
  tci_ctx *ctx;
  int i;
};

void line_body(void *data) {
  line_rec *l = (line_rec *)data;
  one_abscissa(l->ctx, l->i);
}

}  // namespace

extern "C" {

void tci_init(tci *t) {
  t->count = 0;
  vec_bfi_init(&t->abscissas);
  t->ordinates = nullptr;
  t->below = nullptr;
}

// count must still match the ordinates array here, as it bounds the loop. The closing tci_init
// leaves null pointers, so that a repeated clear skips both arrays.
void tci_clear(tci *t) {
  vemo_heap *h = sarn_default_heap();
  if (t->ordinates) {
    for (int i = 0; i < t->count; i++) vec_bfi_clear(&t->ordinates[i]);
    vemo_free(t->ordinates, h);
  }
  if (t->below) vemo_free(t->below, h);
  vec_bfi_clear(&t->abscissas);
  tci_init(t);
}

// Registers everything t owns as roots of the current heap level, so that it survives the
// collection ending that level. guarded calls this only after a successful run.
void tci_set_root(tci *t) {
  vemo_heap *h = sarn_default_heap();
  vec_bfi_set_root(&t->abscissas);
  if (t->ordinates) {
    set_object(h, (void **)&t->ordinates, (uint32_t)(sizeof(vec_bfi) * (size_t)t->count), 0);
    for (int i = 0; i < t->count; i++) vec_bfi_set_root(&t->ordinates[i]);
  }
  if (t->below) set_object(h, (void **)&t->below, (uint32_t)(sizeof(int) * (size_t)t->count), 0);
}

// Swaps the roles of x and y: a term in x^2 y becomes one in x y^2. out is zeroed before P is
// read, so the two must be distinct. Returns the degree of out in y, which is P's degree in x, or
// -1 for zero.
int bup_bz_transpose(bup_bz *out, const bup_bz *P) {
  bup_bz_set_zero(out);
  bz c[1];
  mpz_init(c);
  for (int j = 0; j < P->dim; j++) {
    const dup_bz *Pj = &P->data[j];
    for (int i = 0; i < Pj->dim; i++) {
      if (mpz_sgn(&Pj->data[i]) == 0) continue;
      mpz_set(c, &Pj->data[i]);
      bup_bz_set_coeff_xy(out, j, i, c);
    }
  }
  mpz_clear(c);
  for (int j = 0; j < out->dim; j++) dup_bz_normalize(&out->data[j]);
  bup_bz_normalize(out);
  return out->dim - 1;
}

// Computes den^d P(num/den, Y), which has integer coefficients and the same roots in Y as P(x, Y).
// For P = x^2 y - 1, x = 2/3 and d = 2, the result is 4Y - 9 with root 9/4. d must be at least P's
// degree in x, since higher terms are skipped.
void substitute_x(dup_bz *out, const bup_bz *P, int d, const mpq_t x) {
  vemo_heap *h = sarn_default_heap();
  int n = P->dim;
  vec_bz_set_zero(out);
  if (n == 0 || d < 0) return;
  size_t np = (size_t)d + 1;
  bz *nump = (bz *)vemo_alloc((uint32_t)(sizeof(bz) * np), h);
  bz *denp = (bz *)vemo_alloc((uint32_t)(sizeof(bz) * np), h);
  mpz_init_set_ui(&nump[0], 1);
  mpz_init_set_ui(&denp[0], 1);
  for (int k = 1; k <= d; k++) {
    mpz_init(&nump[k]);
    mpz_mul(&nump[k], &nump[k - 1], mpq_numref(x));
    mpz_init(&denp[k]);
    mpz_mul(&denp[k], &denp[k - 1], mpq_denref(x));
  }
  bz t[1];
  mpz_init(t);
  vec_bz_resize(out, n, 0);
  for (int j = 0; j < n; j++) {
    bz *o = &out->data[j];
    mpz_set_ui(o, 0);
    const dup_bz *Pj = &P->data[j];
    for (int i = 0; i < Pj->dim && i <= d; i++) {
      if (mpz_sgn(&Pj->data[i]) == 0) continue;
      mpz_mul(t, &nump[i], &denp[d - i]);
      mpz_addmul(o, t, &Pj->data[i]);
    }
  }
  mpz_clear(t);
  for (int k = d; k >= 0; k--) {
    mpz_clear(&denp[k]);
    mpz_clear(&nump[k]);
  }
  vemo_free(denp, h);
  vemo_free(nump, h);
  dup_bz_normalize(out);
}

// Computes line i from the shared, read-only inputs of ctx and writes only to slot i of its result
// arrays, which lets lines run on different threads. The polynomial, the isolation and the roots
// are temporaries of the heap level opened here.
void one_abscissa(tci_ctx *ctx, int i) {
  vemo_heap *h = sarn_default_heap();
  vec_bfi *ord = &ctx->ordinates[i];
  vec_bfi_set_zero(ord);
  ctx->below[i] = 0;
  mark_heap(h);
  mpq_t x;
  mpq_init(x);
  mpq_set_si(x, i, 1);
  mpq_mul(x, x, ctx->step);
  mpq_add(x, x, ctx->x0);
  // The stored abscissa is an interval around x, while the substitution below uses the exact
  // rational.
  mpfi_set_q(&ctx->abscissas[i], x);
  dup_bz *F = (dup_bz *)vemo_alloc(sizeof(dup_bz), h);
  vec_bz_init(F);
  substitute_x(F, ctx->P, ctx->degx, x);
  // A constant P(x, Y) has no roots, and the zero polynomial vanishes on the whole vertical line;
  // both leave the ordinates empty and below at 0.
  if (F->dim >= 2) {
    // Bisection relies on a sign change, so roots must be simple. With the flag set, the caller
    // answers for P(x, Y) having no multiple root.
    if (!ctx->squarefree) dup_bz_make_squarefree(F);
    // The isolation interval [lo/2^k, hi/2^k].
    bool lo_bound = ctx->count_below || !isfinite(ctx->y_lo_d);
    bool hi_bound = !isfinite(ctx->y_hi_d);
    // Counting roots below y_lo needs the search to start under all of them, so a root bound
    // replaces even a finite y_lo. The bound 2^c is computed only when some end needs it.
    int c = (lo_bound || hi_bound) ? dsc_bz_root_bound_2exp(F) : 0;
    dyad a, b;
    dyad_init(&a);
    dyad_init(&b);
    if (lo_bound)
      dyad_set_si_2exp(&a, -1, c);
    else
      dyad_set(&a, &ctx->y_lo);
    if (hi_bound)
      dyad_set_si_2exp(&b, 1, c);
    else
      dyad_set(&b, &ctx->y_hi);
    // k is the smallest nonnegative exponent that makes both ends integers over 2^k, so neither
    // shift below is negative. For a = 3 * 2^-2 and b = 5 * 2, k = 2, lo = 3 and hi = 40.
    int k = 0;
    if (-a.e > k) k = -a.e;
    if (-b.e > k) k = -b.e;
    bz lo[1], hi[1];
    mpz_init(lo);
    mpz_init(hi);
    mpz_mul_2exp(lo, a.m, (mp_bitcnt_t)(a.e + k));
    mpz_mul_2exp(hi, b.m, (mp_bitcnt_t)(b.e + k));
    dsc_options opt;
    dsc_options_default(&opt);
    opt.max_roots = 0;
    // The lines are already shared out among the threads, so each isolation runs on one.
    opt.threads = 1;
    opt.squarefree = 1;
    dsc_result R;
    dsc_result_init(&R);
    if (!dsc_hyb_isolate_interval(&R, F, lo, hi, k, &opt, 0)) sarn_raise(SARN_EINTERNAL, "tci: P(X_i, Y) is not isolated");
    int nr = (R.isolated.top - R.isolated.bottom) + (R.exact.top - R.exact.bottom);
    dsc_root *roots = (dsc_root *)vemo_alloc((uint32_t)(sizeof(dsc_root) * (size_t)(nr > 0 ? nr : 1)), h);
    nr = dsc_result_roots(roots, &R);
    dsc_poly img;
    sarn_cleanup cl;
    dsc_poly_init(&img, F);
    // Registered so that img is released if an error is raised in the loop. The entry is popped
    // before the normal clear, which would otherwise be repeated.
    sarn_cleanup_push(&cl, poly_cleanup, &img);
    int guard = 0, kept = 0, below = 0;
    for (int r = 0; r < nr; r++) {
      dsc_root *rt = &roots[r];
      // Both window tests are strict, so a root equal to y_lo or y_hi is kept. Only roots that
      // pass are bisected.
      if (isfinite(ctx->y_lo_d) && dsc_root_vs(rt, &ctx->y_lo, &img, &guard) < 0) {
        below++;
        continue;
      }
      if (isfinite(ctx->y_hi_d) && dsc_root_vs(rt, &ctx->y_hi, &img, &guard) > 0) continue;
      if (!rt->exact) bisect(rt, F, &img, ctx->bits, &guard);
      // Entries are swapped rather than overwritten: a plain struct copy would leave two roots
      // sharing the same dyad storage.
      if (kept != r) {
        dsc_root tmp = roots[kept];
        roots[kept] = *rt;
        *rt = tmp;
      }
      kept++;
    }
    sarn_cleanup_pop(&cl);
    dsc_poly_clear(&img);
    ctx->below[i] = ctx->count_below ? below : 0;
    qsort(roots, (size_t)kept, sizeof(dsc_root), dsc_root_cmp);
    if (kept > 0) {
      vec_bfi_resize(ord, kept, sarn::TCI_MIN_ORD_PREC);
      for (int r = 0; r < kept; r++) dsc_bfi_from_dyads(&ord->data[r], &roots[r].lo, &roots[r].hi, sarn::TCI_MIN_ORD_PREC);
    }
  }
  // Keep only the line's ordinates from what this line allocated.
  vec_bfi_set_root(ord);
  bfi_set_root(&ctx->abscissas[i]);
  collecte_heap(h);
  unmark_heap(h);
}

// Catches a line's error in job->fail instead of letting it leave the pool's callback; fill
// rethrows it once the loop is over. Lines that start after a recorded failure return at once.
void one_abscissa_of(int i, int, void *data) {
  tci_job *job = (tci_job *)data;
  if (sarn_failure_stopped(&job->fail)) return;
  line_rec l = {job->ctx, i};
  sarn_failure_catch(&job->fail, line_body, &l);
}

// The run under tci_points_q's frame: t receives the result.
static void fill(tci *t, const bup_bz *P, const mpq_t x0, const mpq_t x1, double y_lo, double y_hi, int count,
                 int bits, int count_below, int squarefree, int nthreads) {
  vemo_heap *h = sarn_default_heap();
  // y_lo <= y_hi fails for a NaN.
  if (count < 1 || mpq_cmp(x0, x1) >= 0 || !(y_lo <= y_hi) || y_lo == INFINITY || y_hi == -INFINITY)
    sarn_raise(SARN_EINPUT, "tci: a box of nb >= 1 points is expected");
  tci_ctx *ctx = (tci_ctx *)vemo_alloc(sizeof(tci_ctx), h);
  memset(ctx, 0, sizeof *ctx);
  ctx->P = P;
  ctx->degx = bup_bz_degx(P);
  mpq_init(ctx->x0);
  mpq_set(ctx->x0, x0);
  mpq_init(ctx->step);
  // The step is the exact rational (x1 - x0) / count, so x1 itself is not sampled: x0 = 0, x1 = 1
  // and count = 4 give 0, 1/4, 1/2 and 3/4.
  mpq_sub(ctx->step, x1, x0);
  {
    mpq_t q;
    mpq_init(q);
    mpq_set_si(q, count, 1);
    mpq_div(ctx->step, ctx->step, q);
    mpq_clear(q);
  }
  dyad_init(&ctx->y_lo);
  dyad_init(&ctx->y_hi);
  ctx->y_lo_d = y_lo;
  ctx->y_hi_d = y_hi;
  // An infinite end has no dyad; one_abscissa tests the double for finiteness before it reads y_lo
  // or y_hi.
  if (isfinite(y_lo)) dyad_from_double(&ctx->y_lo, y_lo);
  if (isfinite(y_hi)) dyad_from_double(&ctx->y_hi, y_hi);
  ctx->bits = bits;
  // Nothing lies below an infinite y_lo, so counting is switched off there.
  ctx->count_below = count_below && isfinite(y_lo);
  ctx->squarefree = squarefree;
  size_t n = (size_t)count;
  ctx->abscissas = (bfi *)vemo_alloc((uint32_t)(sizeof(bfi) * n), h);
  ctx->ordinates = (vec_bfi *)vemo_alloc((uint32_t)(sizeof(vec_bfi) * n), h);
  ctx->below = (int *)vemo_alloc((uint32_t)(sizeof(int) * n), h);
  for (int i = 0; i < count; i++) {
    mpfi_init2(&ctx->abscissas[i], sarn::TCI_ABSCISSA_PREC);
    vec_bfi_init(&ctx->ordinates[i]);
    ctx->below[i] = 0;
  }
  tci_job *job = (tci_job *)vemo_alloc(sizeof(tci_job), h);
  job->ctx = ctx;
  sarn_failure_init(&job->fail);
  bool parallel = nthreads > 1 && count > 1;
  if (parallel) kron_forget();
  sarn_threads_for(count, nthreads, one_abscissa_of, job);
  if (parallel) {
    // The lines were built on the workers' heaps: copy them here first.
    if (!sarn_failure_stopped(&job->fail))
      for (int i = 0; i < count; i++) {
        own_copy(&ctx->abscissas[i]);
        own_copy_vec(&ctx->ordinates[i]);
      }
    // This has to follow the copies, which read the workers' storage, and precede the rethrow,
    // which leaves the function.
    sarn_threads_release_heaps();
  }
  sarn_failure_rethrow(&job->fail);
  t->count = count;
  vec_bfi_resize(&t->abscissas, count, sarn::TCI_ABSCISSA_PREC);
  for (int i = 0; i < count; i++) mpfi_set(&t->abscissas.data[i], &ctx->abscissas[i]);
  t->ordinates = (vec_bfi *)vemo_alloc((uint32_t)(sizeof(vec_bfi) * n), h);
  t->below = (int *)vemo_alloc((uint32_t)(sizeof(int) * n), h);
  for (int i = 0; i < count; i++) {
    // The struct copy hands the interval storage over to t, so ctx's vectors must not be cleared
    // afterwards. ctx itself goes with the heap level that guarded closes.
    t->ordinates[i] = ctx->ordinates[i];
    t->below[i] = ctx->below[i];
  }
}

// The arguments of a run.
struct run_args {
  tci *t;
  const bup_bz *P;
  // mpq_t is an array type, so the members are pointers to the caller's numbers, which must
  // outlive the run.
  const __mpq_struct *x0, *x1;
  double y_lo, y_hi;
  int count, bits, count_below, squarefree, nthreads;
};

// fill under an error frame of its own, with the heap kept only for the result.
static int guarded(const run_args *a) {
  vemo_heap *h = sarn_default_heap();
  tci *t = a->t;
  // The old contents are freed before the mark, because they belong to the caller's heap level and
  // not to the one opened next.
  tci_clear(t);
  mark_heap(h);
  sarn_thread_state *ts = &sarn_ts;
  int own_host = ts->_sarn_host_depth;
  // volatile, because a local changed between setjmp and longjmp otherwise has an indeterminate
  // value after the jump.
  volatile int result = 0;
  sarn_error_frame fr;
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    fill(t, a->P, a->x0, a->x1, a->y_lo, a->y_hi, a->count, a->bits, a->count_below, a->squarefree, a->nthreads);
    result = 1;
    sarn_error_clear(&fr);
  } else {
    result = sarn_frame_status(&fr, own_host);
  }
  if (result == 1) tci_set_root(t);
  sarn_level_end(h, result == 1);
  // After a failure, storage t may have received went with the heap level, so its pointers are
  // reset rather than freed.
  if (result != 1) tci_init(t);
  return result;
}

int tci_points_q(tci *t, const bup_bz *P, const mpq_t x0, const mpq_t x1, double y_lo, double y_hi, int count,
                 int bits, int count_below, int squarefree, int threads) {
  run_args a = {t, P, x0, x1, y_lo, y_hi, count, bits, count_below, squarefree,
                threads <= 0 ? SARN_NB_THREADS : threads};
  return guarded(&a);
}

int tci_points(tci *t, const bup_bz *P, double x0, double x1, double y_lo, double y_hi, int count, int bits,
               int threads) {
  // mpq_set_d has no result for an infinity or a NaN. This return comes before t is touched, so t
  // keeps its contents.
  if (!isfinite(x0) || !isfinite(x1)) return SARN_EINPUT;
  mpq_t a, b;
  mpq_init(a);
  mpq_init(b);
  // The conversion is exact: 0.1 becomes the binary fraction the double holds, not 1/10.
  mpq_set_d(a, x0);
  mpq_set_d(b, x1);
  int r = tci_points_q(t, P, a, b, y_lo, y_hi, count, bits, 0, 0, threads);
  mpq_clear(a);
  mpq_clear(b);
  return r;
}

}  // extern "C"
