// The signs of integer polynomials at the real roots of f: exact zeros by
// gcds with f, nonzero signs by interval enclosures on the pool, roots
// refined on the pool until every sign is decided.
#include "rur/rur_signs.h"

#include <mpfi.h>
#include <setjmp.h>
#include <string.h>

#include "poly/dup_bz.h"
#include "realroots/dsc_poly.h"
#include "realroots/dsc_refine.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_pool.h"
#include "runtime/sarn_pool_impl.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"
#include "rur/rur_real_impl.h"
#include "rur/rur_signs_impl.h"
#include "rur/tuning.h"
#include "types/dyad.h"
#include "types/scalar.h"

namespace {

// The calling thread's counters of passes, gcds and root refinements.
thread_local long _passes, _gcds, _refinements;

// One item of a pool run: a cell (i, k) or a root i.
struct item {
  signs_job *J;
  int i, k;
};

inline long round_up_64(long b) { return (b + 63) / 64 * 64; }

inline int sgn_of(const bfi *v) {
  int a = mpfr_sgn(&v->left), b = mpfr_sgn(&v->right);
  return a == b ? a : SIGNS_UNDECIDED;
}

// w with the width of root i below 2^w (the root is not exact).
long width_size(const dsc_root *r) {
  dyad d;
  dyad_init(&d);
  dyad_sub(&d, &r->hi, &r->lo);
  long w = (long)mpz_sizeinbase(d.m, 2) + d.e;
  dyad_clear(&d);
  return w;
}

inline bool is_exact(const dsc_root *r) { return r->exact || dyad_cmp(&r->lo, &r->hi) == 0; }

void enclose_body(void *data) {
  item *it = (item *)data;
  signs_job *J = it->J;
  int i = it->i, k = it->k;
  const dup_bz *p = &J->polys->data[k];
  int *cell = &J->signs[(size_t)i * J->m + k];
  if (p->dim == 0) {
    *cell = 0;
    return;
  }
  if (p->dim == 1) {
    *cell = mpz_sgn(&p->data[0]);
    return;
  }
  const dsc_root *r = &J->roots[i];
  if (is_exact(r)) {
    *cell = dsc_poly_sgn_dyad(&J->imgs[k], &r->lo, nullptr);
    return;
  }
  const bfi *T = &J->rootI[i];
  long prec = mpfi_get_prec(T);
  long tb = bfi_true_prec(T);
  if (tb > prec) prec = tb;
  prec = round_up_64(prec + dup_bz_max_bits(p) + sarn::SIGNS_GUARD_BITS);
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  bfi V[1];
  mpfi_init2(V, prec);
  dsc_poly_eval(V, T, &J->imgs[k]);
  *cell = sgn_of(V);
  restore_heap(h);
  unmark_heap(h);
}

void refine_body(void *data) {
  item *it = (item *)data;
  signs_job *J = it->J;
  int i = it->i;
  dsc_root *r = &J->roots[i];
  if (is_exact(r)) {
    r->exact = 1;
    return;
  }
  long w = width_size(r);
  long t = J->wide[i] ? (sarn::SIGNS_FAST_MIN_GAIN - w > -2 * w ? sarn::SIGNS_FAST_MIN_GAIN - w : -2 * w)
                      : sarn::SIGNS_SLOW_GAIN - w;
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  dyad lo, hi;
  dyad_init_copy(&lo, &r->lo);
  dyad_init_copy(&hi, &r->hi);
  dsc_refine_root_ctx(&lo, &hi, &J->rctx, (int)t, nullptr);
  // A refinement that did not narrow the root at all would make the passes
  // loop forever.
  dsc_root nr = {lo, hi, dyad_cmp(&lo, &hi) == 0};
  if (!nr.exact && width_size(&nr) >= w)
    sarn_raise(SARN_EINTERNAL, "root %d cannot be refined below width 2^%ld", i, w);
  dyad_swap(&r->lo, &lo);
  dyad_swap(&r->hi, &hi);
  r->exact = nr.exact;
  dyad_set_root(&r->lo);
  dyad_set_root(&r->hi);
  collecte_heap(h);
  unmark_heap(h);
  set_root_iv(J, i);
}

// gcd(f, p_k) is known and its squarefree part (the one tested against the
// root intervals of the squarefree f) is made on first demand.
const dup_bz *gsq_of(signs_job *J, int k) {
  if (J->f_sqfree) return &J->gcds[k];
  if (!J->gsq_known[k]) {
    dup_bz_squarefree_part(&J->gsq[k], &J->gcds[k]);
    J->gsq_known[k] = 1;
  }
  return &J->gsq[k];
}

void zero_column(signs_job *J, int k) {
  for (int i = 0; i < J->n; i++) J->signs[(size_t)i * J->m + k] = 0;
}

// The sequence rule on row i: an undecided sign between two decided signs
// of opposite signs is 0, swept until nothing changes.
void sequence_rule(signs_job *J, int i) {
  int m = J->m;
  int *row = &J->signs[(size_t)i * m];
  bool changed = true;
  while (changed) {
    changed = false;
    for (int k = 1; k <= m - 2; k++)
      if (row[k] == SIGNS_UNDECIDED && row[k - 1] != SIGNS_UNDECIDED && row[k + 1] != SIGNS_UNDECIDED &&
          row[k - 1] * row[k + 1] == -1) {
        row[k] = 0;
        changed = true;
      }
  }
}

// Exact tests of row i; returns the number of its undecided cells and sets
// the root's refinement rate.
int exact_tests(signs_job *J, int i) {
  int m = J->m;
  int blocked = 0;
  for (int k = 0; k < m; k++) {
    size_t c = (size_t)i * m + k;
    if (J->signs[c] != SIGNS_UNDECIDED || J->tested[c] || (J->skip && J->skip[k])) continue;
    const dup_bz *p = &J->polys->data[k];
    if (!J->gcd_known[k]) {
      dup_bz_gcd(&J->gcds[k], J->f, p);
      _gcds++;
      J->gcd_known[k] = 1;
      if (J->gcds[k].dim == J->f->dim) zero_column(J, k);
      if (J->signs[c] != SIGNS_UNDECIDED) {
        J->tested[c] = 1;
        continue;
      }
    }
    const dup_bz *g = &J->gcds[k];
    int r = is_root_of(&J->rootI[i], gsq_of(J, k), nullptr);
    if (r == -1) {
      blocked++;
    } else if (r == 1) {
      J->tested[c] = 1;
      J->signs[c] = 0;
    } else {
      J->tested[c] = 1;
      if (g->dim == p->dim) {
        // p_k is a constant multiple of its gcd, which keeps one sign on the
        // whole interval: the sign at the lower end.
        int s = dsc_bz_sgn_dyad(g, &J->roots[i].lo);
        J->signs[c] = mpz_sgn(&p->data[p->dim - 1]) * mpz_sgn(&g->data[g->dim - 1]) * s;
      }
    }
  }
  if (J->sequence && m >= 3) sequence_rule(J, i);
  int undecided = 0;
  for (int k = 0; k < m; k++) undecided += J->signs[(size_t)i * m + k] == SIGNS_UNDECIDED;
  J->wide[i] = undecided > 0 && blocked < undecided;
  return undecided;
}

// A skipped polynomial still undecided at a root that cannot narrow further
// has no sign there.
void check_skipped(signs_job *J, int i) {
  if (!J->skip) return;
  const dsc_root *r = &J->roots[i];
  if (!is_exact(r) && width_size(r) >= -sarn::SIGNS_NO_SIGN_BITS) return;
  for (int k = 0; k < J->m; k++)
    if (J->skip[k] && J->signs[(size_t)i * J->m + k] == SIGNS_UNDECIDED)
      sarn_raise(SARN_EINTERNAL, "polynomial %d has no sign at root %d", k, i);
}

void own_copy(bfi *x) {
  bfi c[1];
  mpfi_init2(c, mpfi_get_prec(x));
  mpfi_set(c, x);
  *x = *c;
}

void own_dyad(dyad *d) {
  dyad c;
  dyad_init_copy(&c, d);
  *d = c;
}

void point_vec(vec_bfi *v, int n, const int *vals) {
  vec_bfi_init(v);
  vec_bfi_resize(v, n, sarn::RUR_REAL_START_PREC);
  for (int i = 0; i < n; i++) mpfi_set_si(&v->data[i], vals ? vals[i] : 1);
}

void signs_run(rur_real *out, const dsc_root *roots, int n, const dup_bz *f, const bup_bz *polys, const int *skip,
               int sequence, int threads, bup_bz *gcds, int check) {
  vemo_heap *h = sarn_default_heap();
  int m = polys->dim;
  if (f->dim < 2) sarn_raise(SARN_EINPUT, "f is constant");
  if (n < 0) sarn_raise(SARN_EINPUT, "a negative number of roots");
  if (gcds && gcds->dim != m) sarn_raise(SARN_EINPUT, "the gcds list does not have one entry per polynomial");
  signs_job J;
  memset(&J, 0, sizeof J);
  sarn_cleanup cl;
  sarn_cleanup_push(&cl, sjob_clear, &J);
  J.f = f;
  J.polys = polys;
  J.skip = skip;
  J.n = n;
  J.m = m;
  J.sequence = sequence;
  // A multiple root can be neither refined by sign changes nor found by the
  // sign changes of a gcd: the roots are handled on the squarefree part.
  J.f_sqfree = dup_bz_coprime_mod_p(f, nullptr);
  if (J.f_sqfree) {
    J.fs = f;
  } else {
    dup_bz *fs = (dup_bz *)vemo_alloc(sizeof(dup_bz), h);
    vec_bz_init(fs);
    dup_bz_squarefree_part(fs, f);
    J.fs = fs;
  }
  if (check) check_isolating(J.fs, roots, n);
  dsc_refine_ctx_init(&J.rctx, J.fs);
  J.live_ctx = 1;
  size_t mm = (size_t)(m ? m : 1), nn = (size_t)(n ? n : 1);
  size_t cells = nn * mm;
  J.imgs = (dsc_poly *)vemo_alloc((uint32_t)(sizeof(dsc_poly) * mm), h);
  for (int k = 0; k < m; k++) {
    dsc_poly_init(&J.imgs[k], &polys->data[k]);
    J.live_imgs = k + 1;
  }
  J.roots = (dsc_root *)vemo_alloc((uint32_t)(sizeof(dsc_root) * nn), h);
  J.rootI = (bfi *)vemo_alloc((uint32_t)(sizeof(bfi) * nn), h);
  J.signs = (int *)vemo_alloc((uint32_t)(sizeof(int) * cells), h);
  J.wide = (int *)vemo_alloc((uint32_t)(sizeof(int) * nn), h);
  J.tested = (int *)vemo_alloc((uint32_t)(sizeof(int) * cells), h);
  J.gcds = (dup_bz *)vemo_alloc((uint32_t)(sizeof(dup_bz) * mm), h);
  J.gcd_known = (int *)vemo_alloc((uint32_t)(sizeof(int) * mm), h);
  J.gsq = (dup_bz *)vemo_alloc((uint32_t)(sizeof(dup_bz) * mm), h);
  J.gsq_known = (int *)vemo_alloc((uint32_t)(sizeof(int) * mm), h);
  J.list = (int *)vemo_alloc((uint32_t)(sizeof(int) * (cells > nn ? cells : nn)), h);
  for (int i = 0; i < n; i++) {
    dyad_init_copy(&J.roots[i].lo, &roots[i].lo);
    dyad_init_copy(&J.roots[i].hi, &roots[i].hi);
    J.roots[i].exact = roots[i].exact || dyad_cmp(&roots[i].lo, &roots[i].hi) == 0;
    J.wide[i] = 0;
    mpfi_init2(&J.rootI[i], sarn::RUR_REAL_START_PREC);
    set_root_iv(&J, i);
  }
  for (size_t c = 0; c < (size_t)n * m; c++) {
    J.signs[c] = SIGNS_UNDECIDED;
    J.tested[c] = 0;
  }
  for (int k = 0; k < m; k++) {
    vec_bz_init(&J.gcds[k]);
    vec_bz_init(&J.gsq[k]);
    J.gsq_known[k] = 0;
    J.gcd_known[k] = gcds && gcds->data[k].dim > 0;
    if (J.gcd_known[k]) {
      vec_bz_set(&J.gcds[k], &gcds->data[k]);
      if (J.gcds[k].dim == f->dim) zero_column(&J, k);
    }
  }
  for (;;) {
    int count = 0;
    for (size_t c = 0; c < (size_t)n * m; c++)
      if (J.signs[c] == SIGNS_UNDECIDED) J.list[count++] = (int)c;
    if (count == 0) break;
    _passes++;
    sarn_failure_init(&J.fail);
    sarn_threads_for(count, threads, enclose_one, &J);
    if (threads > 1 && count > 1) sarn_threads_release_heaps();
    sarn_failure_rethrow(&J.fail);
    if (n == 0) break;
    int nref = 0;
    for (int i = 0; i < n; i++) {
      if (exact_tests(&J, i) == 0) continue;
      check_skipped(&J, i);
      J.list[nref++] = i;
    }
    if (nref == 0) break;
    _refinements += nref;
    sarn_failure_init(&J.fail);
    sarn_threads_for(nref, threads, refine_one, &J);
    if (threads > 1 && nref > 1) {
      // The refined roots move to this thread's heap before the workers'
      // heaps go.
      if (!sarn_failure_stopped(&J.fail))
        for (int j = 0; j < nref; j++) {
          int i = J.list[j];
          own_dyad(&J.roots[i].lo);
          own_dyad(&J.roots[i].hi);
          own_copy(&J.rootI[i]);
        }
      sarn_threads_release_heaps();
    }
    sarn_failure_rethrow(&J.fail);
  }
  out->nsols = n;
  out->nvars = m;
  out->bits = 0;
  vec_bfi_init(&out->roots);
  vec_bfi_resize(&out->roots, n, sarn::RUR_REAL_START_PREC);
  for (int i = 0; i < n; i++) {
    mpfi_set_prec(&out->roots.data[i], mpfi_get_prec(&J.rootI[i]));
    mpfi_set(&out->roots.data[i], &J.rootI[i]);
  }
  point_vec(&out->den_values, n, nullptr);
  point_vec(&out->coordinates, n * m, J.signs);
  if (gcds)
    for (int k = 0; k < m; k++)
      if (J.gcd_known[k] && gcds->data[k].dim == 0) vec_bz_set(&gcds->data[k], &J.gcds[k]);
  sarn_cleanup_pop(&cl);
  sjob_clear(&J);
}

}  // namespace

void rur_signs_counts(long *passes, long *gcds, long *refinements) {
  if (passes) *passes = _passes;
  if (gcds) *gcds = _gcds;
  if (refinements) *refinements = _refinements;
  _passes = _gcds = _refinements = 0;
}

void sjob_clear(void *job) {
  signs_job *J = (signs_job *)job;
  for (int k = J->live_imgs - 1; k >= 0; k--) dsc_poly_clear(&J->imgs[k]);
  J->live_imgs = 0;
  if (J->live_ctx) dsc_refine_ctx_clear(&J->rctx);
  J->live_ctx = 0;
}

void set_root_iv(signs_job *job, int i) {
  bfi c[1];
  mpfi_init2(c, sarn::RUR_REAL_START_PREC);
  dsc_bfi_from_dyads(c, &job->roots[i].lo, &job->roots[i].hi, sarn::RUR_REAL_START_PREC);
  job->rootI[i] = *c;
}

void enclose_one(int index, int, void *job) {
  signs_job *J = (signs_job *)job;
  if (sarn_failure_stopped(&J->fail)) return;
  int c = J->list[index];
  item it = {J, c / J->m, c % J->m};
  sarn_failure_catch(&J->fail, enclose_body, &it);
}

void refine_one(int index, int, void *job) {
  signs_job *J = (signs_job *)job;
  if (sarn_failure_stopped(&J->fail)) return;
  item it = {J, J->list[index], 0};
  sarn_failure_catch(&J->fail, refine_body, &it);
}

int rur_signs_at(rur_real *out, const dsc_root *roots, int n, const dup_bz *f, const bup_bz *polys, const int *skip,
                 int sequence, int threads, bup_bz *gcds, int check) {
  vemo_heap *h = sarn_default_heap();
  int m = polys->dim;
  // Which caller's gcds entries were empty, kept below the mark.
  int *was_empty = nullptr;
  if (gcds && gcds->dim == m && m > 0) {
    was_empty = (int *)vemo_alloc((uint32_t)(sizeof(int) * (size_t)m), h);
    for (int k = 0; k < m; k++) was_empty[k] = gcds->data[k].dim == 0;
  }
  mark_heap(h);
  sarn_thread_state *ts = &sarn_ts;
  int own_host = ts->_sarn_host_depth;
  int th = threads < 1 ? SARN_NB_THREADS : threads;
  volatile int result = 0;
  sarn_error_frame fr;
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    signs_run(out, roots, n, f, polys, skip, sequence, th, gcds, check);
    result = 1;
    sarn_error_clear(&fr);
  } else {
    result = sarn_frame_status(&fr, own_host);
  }
  if (result == 1) {
    rur_real_set_root(out);
    if (gcds) bup_bz_set_root(gcds);
  }
  sarn_level_end(h, result == 1);
  if (result != 1) {
    rur_real_init(out);
    if (was_empty)
      for (int k = 0; k < m; k++)
        if (was_empty[k]) vec_bz_init(&gcds->data[k]);
  }
  return result;
}
