// The multi-modular decomposition driver: a reference prime fixes the shape
// (resultant degree, levels, lengths), images of that shape are computed on
// the pool as flat rows of 64-bit residues and lifted to integers against
// per-entry bit bounds, the first drawn prime confirming every entry.  Bad
// primes are replaced, a bad reference restarts the computation at the prime
// that revealed it, and a lift that does not settle (or fails its exact
// check) revokes the primes.
#include <flint/nmod_vec.h>
#include <gmp.h>
#include <limits.h>
#include <setjmp.h>
#include <string.h>

#include <atomic>

#include "bivariate/biv_dec.h"
#include "bivariate/biv_dec_impl.h"
#include "poly/bup_bz.h"
#include "poly/bup_rgcd.h"
#include "poly/dup_bz.h"
#include "poly/dup_zp.h"
#include "poly/dup_zp_sqf.h"
#include "poly/kron.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_pool.h"
#include "runtime/sarn_pool_impl.h"
#include "runtime/sarn_sort.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"
#include "rur/crt.h"
#include "rur/mm_lift.h"
#include "rur/rur_biv.h"
#include "types/primes.h"
#include "types/scalar.h"

int lc_vanishes_mod(const bup_bz *P, uint64_t p) {
  int j = P->dim - 1;
  while (j >= 0 && bz_array_degree(P->data[j].data, P->data[j].dim) < 0) j--;
  if (j < 0) return 0;
  const dup_bz *lc = &P->data[j];
  int n = bz_array_degree(lc->data, lc->dim) + 1;
  // Word remainders by the whole 64-bit prime, whatever the size of long.
  for (int i = 0; i < n; i++)
    if (bz_mod_ui(&lc->data[i], p) != 0) return 0;
  return 1;
}

void work_drop_reference(biv_work *w) {
  sarn_sys_free(w->levels);
  sarn_sys_free(w->primes);
  sarn_sys_free(w->rows);
  sarn_sys_free(w->statuses);
  sarn_sys_free(w->psc_lengths);
  sarn_sys_free(w->bounds);
  w->levels = nullptr;
  w->primes = nullptr;
  w->rows = nullptr;
  w->statuses = nullptr;
  w->psc_lengths = nullptr;
  w->bounds = nullptr;
  if (w->lift_init) {
    mm_lift_clear(&w->lift);
    bup_zp64_clear(&w->conf);
    sarn_sys_free(w->voffs);
    w->voffs = nullptr;
    w->lift_init = 0;
  }
}

namespace {

// Writes a (length n, zero beyond its dimension) times c into row[0 .. len).
void put_scaled(uint64_t *row, int len, const dup_zp64 *a, uint64_t c) {
  const zp64_mod *m = &sarn_ts.sarn_zp64_mod;
  for (int i = 0; i < a->dim && i < len; i++) row[i] = nmod_mul(a->data[i], c, *m);
}

void put(uint64_t *row, int len, const dup_zp64 *a) {
  for (int i = 0; i < a->dim && i < len; i++) row[i] = a->data[i];
}

// Longest x-length among the y-coefficients of S.
int x_length(const bup_zp64 *S) {
  int H = 0;
  for (int j = 0; j < S->dim; j++)
    if (S->data[j].dim > H) H = S->data[j].dim;
  return H;
}

// The arguments and result of one regular gcd.
struct rgcd_args {
  dup_zp64 *res, *sqf;
  bup_zp64 *factors;
  bivlex_zp64 *strata;
  const bup_zp64 *A, *B;
  int limit;
  dup_zp64 *lcfac;
  bup_zp64 *psc;
  int npsc;
  int *deg;
  int result;
};

// The regular gcd of an image.  Without the principal coefficients it raises
// for a resultant that vanishes or is constant modulo the prime; the
// reference's resultant is not constant then, so the image's degree is
// smaller: 0 reports that bad prime instead of ending the driver.  Any other
// failure passes through.
int image_rgcd(rgcd_args *a) {
  sarn_thread_state *ts = &sarn_ts;
  int own_host = ts->_sarn_host_depth;
  sarn_error_frame fr;
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    a->result = bup_zp64_regular_gcd(a->res, a->sqf, a->factors, a->strata, a->A, a->B, a->limit, a->lcfac, a->psc,
                                     a->npsc, a->deg);
    sarn_error_clear(&fr);
    return 1;
  }
  ts->_sarn_host_depth = own_host;
  if (fr.code == SARN_ENOSOL || fr.code == SARN_ENOTZERODIM) return 0;
  sarn_raise(fr.code < 0 ? fr.code : SARN_EINTERNAL, "%s", fr.msg);
}

}  // namespace

int image_body(const biv_image_job *job, uint64_t p, uint64_t *row) {
  zp64_set_modulus(p);
  bup_zp64 A, B, factors, pscl;
  dup_zp64 res, sqf, lcfac;
  bivlex_zp64 strata;
  bup_zp64_init(&A);
  bup_zp64_init(&B);
  bup_zp64_init(&factors);
  bup_zp64_init(&pscl);
  vec_zp64_init(&res);
  vec_zp64_init(&sqf);
  vec_zp64_init(&lcfac);
  memset(&strata, 0, sizeof strata);
  bup_zp64_set_bz(&A, job->P);
  bup_zp64_set_bz(&B, job->Q);
  bool strata_mode = job->mode != BIV_MODE_COEFFS;
  int sqfdeg = -1;
  rgcd_args g = {&res,
                 strata_mode ? &sqf : nullptr,
                 strata_mode ? &factors : nullptr,
                 &strata,
                 &A,
                 &B,
                 job->top,
                 job->lc_wanted ? &lcfac : nullptr,
                 job->psc_wanted ? &pscl : nullptr,
                 job->psc_count,
                 strata_mode ? &sqfdeg : nullptr,
                 0};
  if (!image_rgcd(&g)) return BIV_ROW_BAD_PRIME;
  int rg = g.result;
  // 1. The resultant's degree.
  int rd = dup_zp64_normalize(&res);
  if (rd > job->resdeg) return BIV_ROW_BAD_REF;
  if (rd < job->resdeg) return BIV_ROW_BAD_PRIME;
  // 2. The squarefree degree.
  if (strata_mode) {
    if (sqfdeg > job->sqfdeg) return BIV_ROW_BAD_REF;
    if (sqfdeg < job->sqfdeg) return BIV_ROW_BAD_PRIME;
  }
  // 3. The resultant.
  memset(row, 0, sizeof(uint64_t) * (size_t)job->rowlen);
  put(row, job->resdeg + 1, &res);
  uint64_t lcR = rd >= 0 ? res.data[rd] : 0;
  // 4. The lc factor times lc(R).
  if (job->lc_wanted) {
    int len = dup_zp64_normalize(&lcfac) + 1;
    if (len < job->lclen) return BIV_ROW_BAD_REF;
    if (len > job->lclen) return BIV_ROW_BAD_PRIME;
    put_scaled(row + job->resdeg + 1, job->lclen, &lcfac, lcR);
  }
  // 5. The principal coefficients psc_1 ...
  if (job->psc_wanted) {
    if (pscl.dim != job->psc_count) return BIV_ROW_BAD_PRIME;
    int off = job->psc_offset;
    for (int i = 1; i < job->psc_count; i++) {
      int len = dup_zp64_normalize(&pscl.data[i]) + 1;
      if (len > job->psc_lengths[i]) return BIV_ROW_BAD_REF;
      put(row + off, job->psc_lengths[i], &pscl.data[i]);
      off += job->psc_lengths[i];
    }
  }
  // 6. The strata against the level records.
  int nrec = 0;
  if (strata_mode) {
    for (int i = 0; i < factors.dim && i < strata.ngens; i++) {
      const dup_zp64 *f = &factors.data[i];
      if (f->dim <= 1) continue;
      if (nrec >= job->nlevels) return BIV_ROW_BAD_PRIME;
      const biv_level *lv = &job->levels[nrec];
      const bup_zp64 *S = &strata.gens[i];
      if (S->dim - 1 != lv->k) return BIV_ROW_BAD_PRIME;
      if (f->dim > lv->flen) return BIV_ROW_BAD_REF;
      if (f->dim < lv->flen) return BIV_ROW_BAD_PRIME;
      put_scaled(row + lv->offset, lv->flen, f, lcR);
      uint64_t *blk = row + lv->offset + lv->flen;
      for (int j = 0; j <= lv->k; j++) {
        if (S->data[j].dim > lv->H) return BIV_ROW_BAD_REF;
        put(blk + (size_t)j * lv->H, lv->H, &S->data[j]);
      }
      nrec++;
    }
  }
  // 7. Missing strata.
  if (nrec < job->nlevels) return BIV_ROW_BAD_PRIME;
  if (job->mode == BIV_MODE_SHEARED && rg != BUP_RGCD_COMPLETE) return BIV_ROW_BAD_PRIME;
  return BIV_ROW_GOOD;
}

namespace {

struct image_rec {
  biv_image_job *job;
  int l;
};

void image_of(void *data) {
  image_rec *r = (image_rec *)data;
  biv_image_job *job = r->job;
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  int st = image_body(job, job->primes[r->l], job->rows + (size_t)r->l * job->rowlen);
  restore_heap(h);
  unmark_heap(h);
  job->statuses[r->l] = st;
}

}  // namespace

void worker(int t, void *data) {
  biv_image_job *job = (biv_image_job *)data;
  for (int l = job->start + t; l < job->end; l += job->step) {
    if (sarn_failure_stopped(&job->fail)) return;
    if (job->statuses[l] != 0) continue;
    image_rec r = {job, l};
    sarn_failure_catch(&job->fail, image_of, &r);
  }
}

namespace {

// The driver's whole state for one call.
struct drive_ctx {
  biv_dec *dec;
  const bup_bz *P, *Q;
  int bits, threads, batch, e;
  int shear_mode;  // BIV_NO_SHEAR, or a search (mode 0 only)
  biv_work *w;
  biv_image_job job;
  uint64_t ref;    // the reference prime
  uint64_t floor;  // the lowest prime drawn
  int restarts, revocations;
  int nb, need, capacity, last, bad;
  double t_ref, t_engine, t_lift;
};

void *sys_array(size_t count, size_t size) { return sarn_sys_calloc(count ? count : 1, size); }

// Total degree of P (-1 for zero).
long total_degree(const bup_bz *P) {
  long d = -1;
  for (int j = 0; j < P->dim; j++) {
    int dx = bz_array_degree(P->data[j].data, P->data[j].dim);
    if (dx >= 0 && j + dx > d) d = j + dx;
  }
  return d;
}

// The number of shears tried at one reference p: every shear that fails to
// separate makes two roots of the sheared resultant collide, and there are
// at most B(B - 1)/2 pairs of the B = d_P d_Q solutions, so
// L = min(p, B(B - 1)/2 + d_P + d_Q + 2) leaves room for the shears that
// fail for other reasons (a vanishing leading coefficient, a level that
// does not split).  Shears that agree modulo p repeat the same test, hence
// at most p of them.
std::atomic<int> shear_limit_hook{0};

long shear_limit(const bup_bz *P, const bup_bz *Q, uint64_t p) {
  int hook = shear_limit_hook.load(std::memory_order_relaxed);
  if (hook > 0) return hook;
  long dP = total_degree(P), dQ = total_degree(Q);
  if (dP < 0) dP = 0;
  if (dQ < 0) dQ = 0;
  unsigned __int128 B = (unsigned __int128)dP * (unsigned __int128)dQ;
  unsigned __int128 L = (B > 0 ? B * (B - 1) / 2 : 0) + (unsigned __int128)(dP + dQ + 2);
  if (L > p) L = p;
  if (L > INT_MAX) L = INT_MAX;
  return (long)L;
}

// Shear of try i: 0, -1, 1, -2, 2, ...
long shear_of_try(long i) { return i == 0 ? 0 : (i & 1) ? -(i + 1) / 2 : i / 2; }

// What the reference step found.
enum { REF_ACCEPTED = 0, REF_NOT_SEPARATED = 1, REF_NO_SHEAR_FOUND = 2 };

// The reference step on the current P', Q' (w->P, w->Q).
int reference_at_shear(drive_ctx *c) {
  biv_work *w = c->w;
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  bup_zp64 A, B, factors, pscl;
  dup_zp64 res, sqf, lcfac;
  bivlex_zp64 strata;
  bup_zp64_init(&A);
  bup_zp64_init(&B);
  bup_zp64_init(&factors);
  bup_zp64_init(&pscl);
  vec_zp64_init(&res);
  vec_zp64_init(&sqf);
  vec_zp64_init(&lcfac);
  memset(&strata, 0, sizeof strata);
  bup_zp64_set_bz(&A, &w->P);
  bup_zp64_set_bz(&B, &w->Q);
  bool strata_mode = w->mode != BIV_MODE_COEFFS;
  int npsc = w->res_only ? 1 : -1;
  int sqfdeg = -1;
  int rg = bup_zp64_regular_gcd(&res, strata_mode ? &sqf : nullptr, strata_mode ? &factors : nullptr, &strata, &A, &B,
                                0, w->mode == BIV_MODE_LEVELS ? &lcfac : nullptr, w->psc_wanted ? &pscl : nullptr, npsc,
                                strata_mode ? &sqfdeg : nullptr);
  w->resdeg = dup_zp64_normalize(&res);
  // Without every coefficient asked for, a constant resultant is no data.
  if (strata_mode && !w->all_psc && w->resdeg == 0) sarn_raise(SARN_ENOSOL, "the resultant is a constant");
  // Mode 0 keeps only a complete split into separated strata.
  if (w->mode == BIV_MODE_SHEARED && (rg != BUP_RGCD_COMPLETE || !rur_biv_zp64_separated(&strata, &factors))) {
    restore_heap(h);
    unmark_heap(h);
    return REF_NOT_SEPARATED;
  }
  w->sqfdeg = sqfdeg;
  w->lclen = w->mode == BIV_MODE_LEVELS ? dup_zp64_normalize(&lcfac) + 1 : 0;
  int q = A.dim < B.dim ? A.dim - 1 : B.dim - 1;
  if (q < 0) q = 0;
  // Level records.
  int nl = 0;
  for (int i = 0; strata_mode && i < factors.dim && i < strata.ngens; i++)
    if (factors.data[i].dim > 1) nl++;
  w->levels = (biv_level *)sys_array((size_t)nl, sizeof(biv_level));
  w->nlevels = nl;
  long rowlen = (long)(w->resdeg + 1) + w->lclen;
  int at = 0;
  for (int i = 0; strata_mode && i < factors.dim && i < strata.ngens; i++) {
    if (factors.data[i].dim <= 1) continue;
    biv_level *lv = &w->levels[at++];
    lv->k = strata.gens[i].dim - 1;
    lv->flen = factors.data[i].dim;
    lv->H = x_length(&strata.gens[i]);
    lv->offset = (int)rowlen;
    rowlen += lv->flen + (long)(lv->k + 1) * lv->H;
  }
  w->top = nl > 0 ? w->levels[nl - 1].k : 1;
  // The principal coefficients to lift.
  int count = w->psc_wanted ? q : 0;
  if (!w->all_psc && rg != BUP_RGCD_PARTIAL && count > w->top + 1) count = w->top + 1;
  if (w->res_only && count > 1) count = 1;
  if (count > pscl.dim) count = pscl.dim;
  w->psc_count = count;
  w->psc_offset = (int)rowlen;
  w->psc_lengths = (int *)sys_array((size_t)(count > 0 ? count : 1), sizeof(int));
  for (int i = 1; i < count; i++) {
    w->psc_lengths[i] = dup_zp64_normalize(&pscl.data[i]) + 1;
    rowlen += w->psc_lengths[i];
  }
  if (rowlen > (1L << 30)) sarn_raise(SARN_ENOMEM, "out of memory (a row of %ld residues)", rowlen);
  w->rowlen = (int)rowlen;
  restore_heap(h);
  unmark_heap(h);
  return REF_ACCEPTED;
}

// Reference step at ctx->ref: the shear (mode 0), the level records, the row
// layout and the psc lengths.  In mode 0 the pair must split completely into
// separated strata: without a shear a refusal ends the driver
// (REF_NOT_SEPARATED); a search that tries its L shears in vain
// (REF_NO_SHEAR_FOUND) revokes the reference.
int reference(drive_ctx *c) {
  biv_work *w = c->w;
  zp64_set_modulus(c->ref);
  const bool search = w->mode == BIV_MODE_SHEARED && c->shear_mode != BIV_NO_SHEAR;
  const long limit = search ? shear_limit(c->P, c->Q, c->ref) : 1;
  vemo_heap *h = sarn_default_heap();
  for (long attempt = 0;; attempt++) {
    const long s = shear_of_try(attempt);
    // A refused shear gives its copies back to the heap.
    bup_bz_init(&w->P);
    bup_bz_init(&w->Q);
    mark_heap(h);
    if (s == 0) {
      bup_bz_set(&w->P, c->P);
      bup_bz_set(&w->Q, c->Q);
      bup_bz *both[2] = {&w->P, &w->Q};
      for (bup_bz *F : both) {
        for (int j = 0; j < F->dim; j++) dup_bz_normalize(&F->data[j]);
        bup_bz_normalize(F);
      }
    } else {
      bup_bz_shear(&w->P, c->P, (int)s);
      bup_bz_shear(&w->Q, c->Q, (int)s);
    }
    w->shear = s;
    int r = reference_at_shear(c);
    if (r == REF_ACCEPTED) {
      unmark_heap(h);
      return REF_ACCEPTED;
    }
    restore_heap(h);
    unmark_heap(h);
    bup_bz_init(&w->P);
    bup_bz_init(&w->Q);
    if (!search) return REF_NOT_SEPARATED;
    if (attempt + 1 >= limit) return REF_NO_SHEAR_FOUND;
  }
}

// Bounds of every row entry, the prime budget and the primes.
void bounds_and_primes(drive_ctx *c) {
  biv_work *w = c->w;
  int BR = bup_bz_resultant_bound_bits(&w->P, &w->Q);
  w->bounds = (int *)sys_array((size_t)w->rowlen, sizeof(int));
  int *b = w->bounds, mx = 1;
  auto fill = [&](int off, int len, int v) {
    for (int i = 0; i < len; i++) b[off + i] = v;
    if (len > 0 && v > mx) mx = v;
  };
  fill(0, w->resdeg + 1, BR + 2);
  fill(w->resdeg + 1, w->lclen, BR + w->lclen + 1);
  for (int i = 0; i < w->nlevels; i++) {
    const biv_level *lv = &w->levels[i];
    fill(lv->offset, lv->flen, BR + lv->flen + 1);
    fill(lv->offset + lv->flen, (lv->k + 1) * lv->H, bup_bz_subres_bound_bits(&w->P, &w->Q, lv->k) + 2);
  }
  int off = w->psc_offset;
  for (int i = 1; i < w->psc_count; i++) {
    fill(off, w->psc_lengths[i], bup_bz_subres_bound_bits(&w->P, &w->Q, i) + 2);
    off += w->psc_lengths[i];
  }
  c->nb = mx / (c->bits - 1);
  c->need = c->nb + 1;
  c->capacity = c->nb + 2;
  // The lc product.
  mpz_set_ui(&w->lcprod, 1);
  const bup_bz *pp[2] = {&w->P, &w->Q};
  for (const bup_bz *F : pp) {
    if (F->dim == 0) continue;
    const dup_bz *lc = &F->data[F->dim - 1];
    int d = bz_array_degree(lc->data, lc->dim);
    if (d >= 0) mpz_mul(&w->lcprod, &w->lcprod, &lc->data[d]);
  }
  w->primes = (uint64_t *)sys_array((size_t)c->capacity, sizeof(uint64_t));
  c->floor = sarn_primes_draw(w->primes, c->capacity, c->ref, &w->lcprod);
  w->statuses = (int *)sys_array((size_t)c->capacity, sizeof(int));
  w->rows = (uint64_t *)sys_array((size_t)c->capacity * (size_t)w->rowlen, sizeof(uint64_t));
}

void fill_job(drive_ctx *c) {
  biv_work *w = c->w;
  biv_image_job *j = &c->job;
  j->P = &w->P;
  j->Q = &w->Q;
  j->levels = w->levels;
  j->mode = w->mode;
  j->lclen = w->lclen;
  j->nlevels = w->nlevels;
  j->top = w->top;
  j->resdeg = w->resdeg;
  j->rowlen = w->rowlen;
  j->psc_wanted = w->psc_wanted;
  j->psc_count = w->psc_count;
  j->psc_offset = w->psc_offset;
  j->psc_lengths = w->psc_lengths;
  j->lc_wanted = w->mode == BIV_MODE_LEVELS;
  j->sqfdeg = w->sqfdeg;
  j->primes = w->primes;
  j->rows = w->rows;
  j->statuses = w->statuses;
}

// What examining the computed rows found.
enum { ROWS_OK = 0, ROWS_NEW_REFERENCE = 1 };

// Examines rows [from, to) in order; a bad prime is replaced and its row
// computed again here; a bad reference makes ctx->ref the revealing prime.
int examine(drive_ctx *c, int from, int to) {
  biv_work *w = c->w;
  vemo_heap *h = sarn_default_heap();
  for (int l = from; l < to; l++) {
    for (;;) {
      int st = w->statuses[l];
      if (st == BIV_ROW_GOOD) break;
      if (st == BIV_ROW_BAD_REF) {
        if (++c->restarts > 4) sarn_raise(SARN_EPRIME, "no reference prime found");
        if (sarn_alg_verbose > 1)
          sarn_printf("[reference %llu was bad, restarting from %llu] ", (unsigned long long)c->ref,
                      (unsigned long long)w->primes[l]);
        c->ref = w->primes[l];
        return ROWS_NEW_REFERENCE;
      }
      if (++c->bad > c->nb + 9) sarn_raise(SARN_EPRIME, "too many bad primes");
      uint64_t np;
      c->floor = sarn_primes_draw(&np, 1, c->floor, &w->lcprod);
      w->primes[l] = np;
      mark_heap(h);
      w->statuses[l] = image_body(&c->job, np, w->rows + (size_t)l * w->rowlen);
      restore_heap(h);
      unmark_heap(h);
    }
  }
  return ROWS_OK;
}

// Computes rows [from, to) on the pool.
void compute_rows(drive_ctx *c, int from, int to) {
  biv_image_job *j = &c->job;
  int n = to - from < c->threads ? to - from : c->threads;
  j->start = from;
  j->end = to;
  j->step = n;
  sarn_failure_init(&j->fail);
  if (n > 1) kron_forget();
  sarn_threads_run(n, worker, j);
  sarn_threads_release_heaps();
  sarn_failure_rethrow(&j->fail);
}

// Lift vectors in order (R, lc factor, psc_i, per level factor and the
// y-coefficients of S_k), with their offsets and lengths.
int lift_layout(const biv_work *w, int *offs, int *lens) {
  int n = 0;
  auto add = [&](int off, int len) {
    if (offs) {
      offs[n] = off;
      lens[n] = len;
    }
    n++;
  };
  add(0, w->resdeg + 1);
  if (w->lclen > 0) add(w->resdeg + 1, w->lclen);
  int off = w->psc_offset;
  for (int i = 1; i < w->psc_count; i++) {
    if (w->psc_lengths[i] > 0) add(off, w->psc_lengths[i]);
    off += w->psc_lengths[i];
  }
  for (int i = 0; i < w->nlevels; i++) {
    const biv_level *lv = &w->levels[i];
    add(lv->offset, lv->flen);
    for (int j = 0; j <= lv->k; j++) add(lv->offset + lv->flen + j * lv->H, lv->H);
  }
  return n;
}

// Sets up the lift from the confirming row.
void lift_start(drive_ctx *c) {
  biv_work *w = c->w;
  int nv = lift_layout(w, nullptr, nullptr);
  w->voffs = (int *)sys_array((size_t)nv, sizeof(int));
  int *lens = (int *)sys_array((size_t)nv, sizeof(int));
  lift_layout(w, w->voffs, lens);
  bup_zp64_init(&w->conf);
  bup_zp64_resize(&w->conf, nv, 0);
  int *vb = (int *)sys_array((size_t)w->rowlen, sizeof(int));
  int at = 0;
  for (int i = 0; i < nv; i++) {
    dup_zp64 *v = &w->conf.data[i];
    vec_zp64_resize(v, lens[i], 0);
    for (int j = 0; j < lens[i]; j++) {
      v->data[j] = w->rows[w->voffs[i] + j];
      vb[at++] = w->bounds[w->voffs[i] + j];
    }
  }
  mm_lift_init(&w->lift, &w->conf, nv, w->primes[0]);
  w->lift_init = 1;
  mm_lift_set_integer(&w->lift, vb, w->certify);
  sarn_sys_free(vb);
  sarn_sys_free(lens);
}

// The lifted row into w->values.
void lifted_values(drive_ctx *c) {
  biv_work *w = c->w;
  vec_bz_resize(&w->values, w->rowlen, 0);
  for (int i = 0; i < w->rowlen; i++) mpz_set_ui(&w->values.data[i], 0);
  dup_bz v;
  vec_bz_init(&v);
  bz q[1];
  mpz_init(q);
  for (int i = 0; i < w->lift.nvecs; i++) {
    lift_vector(&v, q, &w->lift, i);
    for (int j = 0; j < v.dim; j++) mpz_set(&w->values.data[w->voffs[i] + j], &v.data[j]);
  }
  vec_bz_clear(&v);
  mpz_clear(q);
}

// out = values[off .. off + len), normalised.
void take(dup_bz *out, const biv_work *w, int off, int len) {
  vec_bz_resize(out, len, 0);
  for (int i = 0; i < len; i++) mpz_set(&out->data[i], &w->values.data[off + i]);
  dup_bz_normalize(out);
}

// The psc list of psc count entries: R, then psc_1 ...
void take_psc(biv_dec *dec, const biv_work *w) {
  bup_bz_resize(&dec->psc, w->psc_count, 0);
  if (w->psc_count > 0) take(&dec->psc.data[0], w, 0, w->resdeg + 1);
  int off = w->psc_offset;
  for (int i = 1; i < w->psc_count; i++) {
    take(&dec->psc.data[i], w, off, w->psc_lengths[i]);
    off += w->psc_lengths[i];
  }
}

// Mode 1: dec from the lifted row.
void build_levels(drive_ctx *c) {
  biv_work *w = c->w;
  biv_dec *dec = c->dec;
  biv_dec_clear(dec);
  dec->nprimes = c->last;
  take(&dec->res, w, 0, w->resdeg + 1);
  dup_bz_primitive_part(&dec->res, &dec->res);
  if (w->lclen > 0) {
    take(&dec->asym, w, w->resdeg + 1, w->lclen);
    if (dec->asym.dim <= 1)
      vec_bz_resize(&dec->asym, 0, 0);
    else
      dup_bz_primitive_part(&dec->asym, &dec->asym);
  }
  int nl = w->nlevels > 0 ? w->levels[w->nlevels - 1].k : 0;
  dec->nlevels = nl;
  bup_bz_resize(&dec->generic, nl, 0);
  bup_bz_resize(&dec->nongeneric, nl, 0);
  if (nl > 0) {
    dec->blocks = (bup_bz *)vemo_alloc((uint32_t)(sizeof(bup_bz) * (size_t)nl), sarn_default_heap());
    for (int k = 0; k < nl; k++) bup_bz_init(&dec->blocks[k]);
  }
  dup_bz F, g, cl, t, quo;
  dup_bz *tmp[] = {&F, &g, &cl, &t, &quo};
  for (dup_bz *d : tmp) vec_bz_init(d);
  bz z[1];
  mpz_init(z);
  for (int i = 0; i < w->nlevels; i++) {
    const biv_level *lv = &w->levels[i];
    int k = lv->k;
    bup_bz *S = &dec->blocks[k - 1];
    bup_bz_resize(S, k + 1, 0);
    for (int j = 0; j <= k; j++) take(&S->data[j], w, lv->offset + lv->flen + j * lv->H, lv->H);
    take(&F, w, lv->offset, lv->flen);
    if (F.dim <= 1) continue;
    dup_bz_primitive_part(&F, &F);
    vec_bz_set(&g, &F);
    for (int l = 0; l <= k - 2 && g.dim > 1; l++) {
      cofactor(&cl, S, k, l, &t, z);
      if (cl.dim > 0) dup_bz_gcd(&g, &g, &cl);
    }
    if (g.dim > 1) {
      dup_bz_primitive_part(&dec->generic.data[k - 1], &g);
      dup_bz_div(&quo, &F, &dec->generic.data[k - 1]);
      if (quo.dim > 1) dup_bz_primitive_part(&dec->nongeneric.data[k - 1], &quo);
    } else {
      vec_bz_set(&dec->nongeneric.data[k - 1], &F);
    }
  }
  take_psc(dec, w);
}

// One lift attempt from the current reference.  Returns 1 lifted, 0 not
// lifted, ROWS_NEW_REFERENCE + 1 when a bad reference showed up.
enum { ATTEMPT_FAILED = 0, ATTEMPT_LIFTED = 1, ATTEMPT_RESTART = 2 };

int images_and_lift(drive_ctx *c) {
  biv_work *w = c->w;
  double t0 = sarn_clock();
  int done = 0, start = 0, W = 1;
  bool first = true;
  for (;;) {
    if (W > done) {
      int X = first ? 1 : (W > done + c->batch ? W : done + c->batch);
      if (X > c->capacity) X = c->capacity;
      compute_rows(c, done, X);
      if (examine(c, done, X) == ROWS_NEW_REFERENCE) return ATTEMPT_RESTART;
      done = X;
    }
    if (first) {
      lift_start(c);
      first = false;
      start = 1;
      W = mm_next_block(0, 1) + 1;
      if (W > c->capacity) W = c->capacity;
      continue;
    }
    mm_lift_add_block(&w->lift, w->primes + start, W - start, w->rows + (size_t)start * w->rowlen, 1, w->rowlen,
                      w->voffs, c->threads);
    c->last = W - 1;
    if (mm_lift_try(&w->lift, c->threads)) {
      c->t_engine = sarn_clock() - t0;
      return ATTEMPT_LIFTED;
    }
    if (W > c->need) break;
    start = W;
    W += mm_next_block(W - 1, 1);
    if (W > c->capacity) W = c->capacity;
  }
  c->t_engine = sarn_clock() - t0;
  return ATTEMPT_FAILED;
}

void revoke(drive_ctx *c) {
  if (c->revocations + 1 > 8) sarn_raise(SARN_EPRIME, "the primes were revoked %d times", c->revocations);
  if (sarn_alg_verbose > 1) sarn_printf("[the %d primes from %llu revoked] ", c->last + 1, (unsigned long long)c->ref);
  c->ref = sarn_prime_below(c->floor);
  c->revocations++;
}

// Mode 0: a level that is not generic over the integers (its stratum was
// separated at the reference only) prints its message; 1 when there is one.
int not_generic_over_z(const biv_dec *dec) {
  int found = 0;
  for (int k = 1; k <= dec->nlevels; k++) {
    if (bz_array_degree(dec->nongeneric.data[k - 1].data, dec->nongeneric.data[k - 1].dim) < 0) continue;
    if (sarn_alg_verbose > 1) sarn_printf("[level %d not generic over Z] ", k);
    found = 1;
  }
  return found;
}

// The driver's work under its frame: 1, or 0 when mode 0 without a shear
// finds the reference's strata not separated.
int drive(drive_ctx *c) {
  biv_work *w = c->w;
  c->ref = sarn_prime_start(c->bits);
  for (;;) {
    // A reference attempt.
    work_drop_reference(w);
    c->bad = 0;
    c->last = 0;
    while (lc_vanishes_mod(c->P, c->ref) || lc_vanishes_mod(c->Q, c->ref)) c->ref = sarn_prime_below(c->ref);
    // Until primes are drawn, a revocation continues below the reference.
    c->floor = c->ref;
    double t0 = sarn_clock();
    int rr = reference(c);
    c->t_ref = sarn_clock() - t0;
    if (rr == REF_NOT_SEPARATED) return 0;
    if (rr == REF_NO_SHEAR_FOUND) {
      revoke(c);
      continue;
    }
    if (w->mode == BIV_MODE_SHEARED && w->nlevels == 0)
      sarn_raise(SARN_ENOSOL, "no stratum: the system has no solution");
    if (sarn_alg_verbose > 1)
      sarn_printf("[reference %llu: shear %ld, %d component(s), deg %d] ", (unsigned long long)c->ref, w->shear,
                  w->nlevels, w->resdeg);
    bounds_and_primes(c);
    fill_job(c);
    int r = images_and_lift(c);
    if (r == ATTEMPT_RESTART) continue;
    double t1 = sarn_clock();
    if (c->bad > 0 && sarn_alg_verbose > 1) sarn_printf("[%d bad prime(s)] ", c->bad);
    t1 = sarn_clock();
    if (r == ATTEMPT_FAILED) {
      revoke(c);
      continue;
    }
    lifted_values(c);
    biv_dec *dec = c->dec;
    if (w->mode == BIV_MODE_COEFFS) {
      biv_dec_clear(dec);
      dec->nprimes = c->last;
      if (w->res_only) {
        take(&dec->res, w, 0, w->resdeg + 1);
      } else {
        take_psc(dec, w);
        psc_signed(dec, &w->P, &w->Q);
      }
    } else {
      build_levels(c);
      if (w->mode == BIV_MODE_SHEARED && not_generic_over_z(dec)) {
        revoke(c);
        continue;
      }
      if (w->certify) {
        int rd = bz_array_degree(dec->res.data, dec->res.dim);
        if (rd != w->resdeg || dec_check(dec, &w->P, &w->Q, w->mode == BIV_MODE_LEVELS) != 1) {
          revoke(c);
          continue;
        }
      }
      if (w->all_psc)
        psc_signed(dec, &w->P, &w->Q);
      else
        bup_bz_resize(&dec->psc, 0, 0);
      if (w->mode == BIV_MODE_SHEARED) dec->shear = (int)w->shear;
    }
    c->t_lift = sarn_clock() - t1;
    break;
  }
  if (sarn_alg_verbose > 0)
    sarn_printf(
        "ok  [reference %.2fs, engine %.2fs, lift %.2fs, %d primes of %d bits (bound %d), shear %ld, %d "
        "component(s)%s]\n",
        c->t_ref, c->t_engine, c->t_lift, c->last, c->bits, c->need, w->shear, w->nlevels,
        w->certify ? ", certified" : "");
  return 1;
}

}  // namespace

int biv_decompose(biv_dec *dec, const bup_bz *P, const bup_bz *Q, int shear_mode, int bits, int threads, int mode,
                  int e) {
  if (bits < 8 || bits > 63) return SARN_EINPUT;
  sarn_thread_state *ts = &sarn_ts;
  zp64_mod saved = ts->sarn_zp64_mod;
  biv_work w;
  memset(&w, 0, sizeof w);
  w.mode = mode;
  w.certify = biv_get_certify();
  if (mode == BIV_MODE_COEFFS || (e != 0 && (mode & 1))) {
    w.all_psc = 1;
    w.res_only = mode == BIV_MODE_COEFFS && e == 2;
    w.psc_wanted = 1;
  } else {
    w.psc_wanted = w.certify;
  }
  biv_dec_clear(dec);
  biv_dec_init(dec);
  vemo_heap *h = sarn_default_heap();
  int own_host = ts->_sarn_host_depth;
  mark_heap(h);
  bup_bz_init(&w.P);
  bup_bz_init(&w.Q);
  vec_bz_init(&w.values);
  mpz_init(&w.lcprod);
  drive_ctx c;
  memset(&c, 0, sizeof c);
  c.dec = dec;
  c.P = P;
  c.Q = Q;
  c.bits = bits;
  c.threads = threads < 1 ? SARN_NB_THREADS : threads;
  c.batch = 2 * c.threads > 2 ? 2 * c.threads : 2;
  c.e = e;
  c.shear_mode = mode == BIV_MODE_SHEARED ? shear_mode : BIV_NO_SHEAR;
  c.w = &w;
  volatile int result = 0;
  sarn_error_frame fr;
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    result = drive(&c);
    sarn_error_clear(&fr);
  } else {
    result = sarn_frame_status(&fr, own_host);
  }
  work_drop_reference(&w);
  ts->sarn_zp64_mod = saved;
  if (result == 1) biv_dec_set_root(dec);
  sarn_level_end(h, result == 1);
  if (result != 1) biv_dec_init(dec);
  return result;
}

int bup_bz_decomposition(biv_dec *dec, const bup_bz *P, const bup_bz *Q, unsigned type, int bits, int threads) {
  if (type > BIV_DEC_RESULTANT) return SARN_EINPUT;
  int mode = type >= BIV_DEC_PSC ? BIV_MODE_COEFFS : BIV_MODE_LEVELS;
  int e = type == BIV_DEC_RESULTANT ? 2 : type == BIV_DEC_LEVELS_PSC ? 1 : 0;
  return biv_decompose(dec, P, Q, BIV_NO_SHEAR, bits, threads, mode, e);
}

int bup_bz_decomposition_sheared(biv_dec *dec, const bup_bz *P, const bup_bz *Q, int shear_mode, int bits,
                                 int threads) {
  return biv_decompose(dec, P, Q, shear_mode, bits, threads, BIV_MODE_SHEARED, 0);
}

void biv_set_shear_limit(int limit) { shear_limit_hook.store(limit > 0 ? limit : 0, std::memory_order_relaxed); }

void bup_bz_resultant_threads(vec_bz *out, const bup_bz *P, const bup_bz *Q, int threads) {
  if (bup_bz_is_zero(P) || bup_bz_is_zero(Q)) {
    vec_bz_resize(out, 0, 0);
    return;
  }
  biv_dec d;
  biv_dec_init(&d);
  int r = biv_decompose(&d, P, Q, BIV_NO_SHEAR, 63, threads, BIV_MODE_COEFFS, 2);
  if (r == 1) {
    vec_bz_swap(out, &d.res);
    biv_dec_clear(&d);
    return;
  }
  biv_dec_clear(&d);
  char msg[SARN_MSG_LEN];
  strncpy(msg, sarn_last_error_msg(), sizeof msg - 1);
  msg[sizeof msg - 1] = 0;
  sarn_raise(r < 0 ? r : SARN_EINTERNAL, "the resultant: %s", msg);
}

void bup_bz_resultant(vec_bz *out, const bup_bz *P, const bup_bz *Q) { bup_bz_resultant_threads(out, P, Q, 0); }
