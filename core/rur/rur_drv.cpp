// The multi-modular RUR driver over the rationals: linear split and quotient
// of the basis support, the witness prime, turns of per-prime jobs on the
// pool (images on the calling thread with a prefetch by worker 0, or in the
// workers), the engine probing and the adaptive worker count, the harvest
// into the lift, the multiplicity factors (Hensel from the witness, or lifted
// from every prime), and the test at a check prime.
#include <gmp.h>
#include <setjmp.h>
#include <stdint.h>
#include <string.h>

#include "poly/bup.h"
#include "poly/bup_zp.h"
#include "poly/dup.h"
#include "quotient/mulop_impl.h"
#include "quotient/quotient.h"
#include "quotient/table.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_pool.h"
#include "runtime/sarn_pool_impl.h"
#include "runtime/sarn_sort.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"
#include "rur/hensel.h"
#include "rur/mm_lift.h"
#include "rur/rur_biv.h"
#include "rur/rur_drv.h"
#include "rur/rur_drv_impl.h"
#include "rur/rur_modp.h"
#include "rur/rur_qq.h"
#include "rur/rur_zp.h"
#include "rur/rur_zp_log.h"
#include "types/polys.h"
#include "types/primes.h"

namespace {

// Statuses of the driver's own steps.
enum {
  // This status stays inside the driver: the entry point answers it by clearing the work record
  // and starting over with another witness.
  QQ_NEXT_WITNESS = -3001,  // restart with the next witness prime
  QQ_MAX_WITNESSES = 4,     // witnesses tried at most
  QQ_RAISES_IN_ROW = 8,     // drawn primes whose jobs raised in a row that end the run
  QQ_IDLE_TURNS = 2         // whole turns without a usable image before the next witness
};

__thread int sarn_mult_retry = 0;
int g_fail_hensel = 0;  // test hook

// One per-prime job.
struct qq_job {
  // Mode 1 takes the bivariate path through the subresultants, other modes the quotient algebra
  // and its multiplication tables.
  int mode;
  // Shared by all jobs of the run and owned by the work record; a job must not clear it.
  quotient *q;
  const polys_zp32 *work;  // the shape the engine works on
  const polys_zp32 *full;  // the unprojected shape
  const linsplit *split;   // null: none
  uint32_t *row;           // image row (C words of the full shape)
  uint32_t *prow;          // projected image row
  uint32_t prime;
  int sep_full;
  int sep_work;
  // Later jobs get the witness's degree here, so that an image of another degree is refused by the
  // engine itself.
  int want;    // wanted degree of the eliminant (-1: any)
  int test;    // separation test on every stratum
  int search;  // mode 1: search a shear
  int64_t shear;
  rurparam_zp32 res;
  bup_zp32 out;
  int status;
  int engine;  // -1: the thread's default
  qq_image_fn fn;
  void *ctx;
  int in_worker;
  double t_image, t_job, t_engine;
  int probe;  // probing candidate, -1 none
  int skip_mult;
  // Set on one job of a turn, whose own multiplicity factors are kept to confirm the lifted ones.
  int capture;
  // The lifting schedule goes by this number and not by the order in which jobs finish.
  int seq;  // draw sequence number
  // What the job raised (0: nothing) and its text; its eliminant's squarefree degree when refused.
  int code;
  char msg[SARN_MSG_LEN];
  int deg_sqf;
  int ran;  // already run this turn (sequential probing)
};

// One turn for the pool.
struct qq_turn {
  qq_job *jobs;
  int njobs;
  int nthreads;
  // Handed out with an atomic increment, so each index goes to exactly one participant.
  int next;  // atomic job counter
  // The prefetch of worker 0.
  qq_image_fn fn;
  void *ctx;
  const uint32_t *primes;
  uint32_t *rows;
  int *status;
  // Nonzero while a prefetch is due; worker 0 sets it back to 0.
  int k;
  int64_t C;
  int batch;
  int code;
  double t_prefetch;
  char msg[SARN_MSG_LEN];
};

// The run's work record.
struct qq_work {
  linsplit split;
  int has_split;
  polys_zp32 projected;
  int has_projected;
  quotient q;
  int has_quotient;
  const polys_zp32 *work;
  int sep_work;
  bup_zp32 w32;     // witness polynomials modulo p_w
  bup_zp64 w64;     // the same as 64-bit residues
  vec_intgr wexps;  // witness multiplicity exponents
  // The number of leading polynomials that are not multiplicity factors, that is the eliminant and
  // the numerators; nlift counts those actually lifted, which may include the factors.
  int nlift0;
  int mult_witness;
  int nlift;
  dup_bz *hfac;  // Hensel-lifted factors
  bz *hden;
  int nhfac;
  int captured;
  uint32_t cap_prime;
  bup_zp32 cap_fac;
  vec_intgr cap_exps;
  mm_lift lift;
  int lift_live;
  qq_job *jobs;
  int J;
  // Two sets of buffers: while the jobs read one set, worker 0 can fill the other for the next
  // turn.
  uint32_t *rows[2];
  uint32_t *prows;
  uint32_t *primes[2];
  int *status[2];
};

struct qq_args {
  rur_qq *out;
  const polys_zp32 *shape;
  qq_image_fn fn;
  void *ctx;
  const polys_zp32 *cshape;
  qq_image_fn cfn;
  void *cctx;
  int sep;
  int bits;
  int max_primes;
  int workers;
  int mode;
  int attempt;       // witness attempt, 0 .. QQ_MAX_WITNESSES - 1
  uint32_t witness;  // the witness prime of this attempt
};

void *heap_block(size_t n) { return sarn_heap_alloc(n > 0 ? n : 1); }

int total_terms(const polys_zp32 *s) { return s->offsets.data[s->npolys]; }

// A view of a shape with the given coefficients.
polys_zp32 view_of(const polys_zp32 *shape, const uint32_t *coeffs) {
  // Only the coefficient vector is replaced. The offsets and exponents stay shared with the shape
  // and the coefficients with the caller's row, so a view must not be resized or outlive either.
  polys_zp32 v = *shape;
  v.coeffs.dim = v.coeffs.alloc = total_terms(shape);
  v.coeffs.data = (zp32 *)coeffs;
  return v;
}

int not_avoided(uint64_t p, void *ctx) { return p != *(const uint32_t *)ctx; }

void table_cleanup(void *data) { table_zp32_clear((table_zp32 *)data); }

// Images of k primes on the calling thread, in calls of at most batch primes, GMP routing suspended.
void images_now(qq_image_fn fn, void *ctx, const uint32_t *primes, int k, uint32_t *rows, int *status, int64_t C,
                int batch) {
  // The statuses are zeroed before the callback, so a prime for which it writes nothing counts as
  // refused. With 10 primes and a batch of 4 the calls take 4, 4 and 2 primes.
  for (int i = 0; i < k; i += batch) {
    const int n = k - i < batch ? k - i : batch;
    for (int j = 0; j < n; j++) status[i + j] = 0;
    memory_suspend();
    fn(ctx, primes + i, n, rows + (int64_t)i * C, status + i);
    memory_resume();
  }
}

// ---- one prime ----

// The shape's two polynomials as bivariate polynomials in (x, y) = (x_2, x_1): c x_1^a x_2^b becomes c x^b y^a.
void image_to_biv(bup_zp32 *A, bup_zp32 *B, const polys_zp32 *shape, const uint32_t *row) {
  // The first exponent picks the coefficient of y and the second the power of x: 5 x_1^2 x_2 is
  // stored as data[2].data[1] = 5.
  bup_zp32 *out[2] = {A, B};
  for (int i = 0; i < 2; i++) {
    int dy = 0;
    for (int t = shape->offsets.data[i]; t < shape->offsets.data[i + 1]; t++)
      if (shape->exps.data[2 * t] > dy) dy = shape->exps.data[2 * t];
    bup_zp32_resize(out[i], dy + 1, 0);
    for (int j = 0; j <= dy; j++) vec_zp32_resize(&out[i]->data[j], 0, 0);
    for (int t = shape->offsets.data[i]; t < shape->offsets.data[i + 1]; t++) {
      const int a = shape->exps.data[2 * t], b = shape->exps.data[2 * t + 1];
      dup_zp32 *c = &out[i]->data[a];
      // Terms may come in any order, so a coefficient grows on demand and the positions it skips
      // are cleared by hand.
      if (c->dim <= b) {
        const int old = c->dim;
        vec_zp32_resize(c, b + 1, 0);
        for (int j = old; j <= b; j++) c->data[j] = 0;
      }
      c->data[b] = row[t];
    }
    // Coefficients can vanish modulo this prime, so both the inner polynomials and the outer
    // length are trimmed only after all terms are in.
    for (int j = 0; j <= dy; j++) dup_zp32_normalize(&out[i]->data[j]);
    bup_zp32_normalize(out[i]);
  }
}

// The witness job may search a shear; later jobs repeat the one it found, since images computed
// with different separating elements could not be combined.
void mode1_body(qq_job *jb) {
  const uint32_t p = jb->prime;
  bup_zp32 A, B;
  bup_zp32_init(&A);
  bup_zp32_init(&B);
  image_to_biv(&A, &B, jb->full, jb->row);
  bup_zp32_resize(&jb->out, 2, 0);
  dup_zp32 *f = &jb->out.data[0];
  dup_zp32 gx, gy;
  vec_zp32_init(&gx);
  vec_zp32_init(&gy);
  int st;
  uint32_t s = 0;
  if (jb->search) {
    st = rur_biv_zp32_solve(f, &gx, &gy, &s, &A, &B, 0);
    // The residue is turned into a small signed integer that means the same modulo every prime:
    // for p = 101, s = 100 becomes -1.
    if (st == 1) jb->shear = s > p / 2 ? (int64_t)s - p : (int64_t)s;
  } else {
    // The remainder of a negative shear is negative in C++, so p is added once: -1 modulo 101 is
    // -1, then 100.
    int64_t sh = jb->shear % (int64_t)p;
    if (sh < 0) sh += p;
    s = (uint32_t)sh;
    if (s != 0) {
      bup_zp32_shear(&A, &A, s);
      bup_zp32_shear(&B, &B, s);
    }
    st = rur_biv_zp32_rur(f, &gy, &A, &B, jb->test);
    // A degree other than the witness's makes the prime unusable, and status 0 lets the harvest
    // pass over it.
    if (st == 1 && jb->want >= 0 && f->dim != jb->want + 1) st = 0;
    if (st == 1 && s != 0) rur_biv_zp32_numx(&gx, f, &gy, s);
  }
  if (st != 1) {
    jb->status = st < 0 ? st : 0;
    return;
  }
  // The numerator of x_1 (the y variable); with a shear the element is s x_1 + x_2 and x_2's numerator follows.
  vec_zp32_set(&jb->out.data[1], &gy);
  // Without a shear the separating element is x_2 itself and its numerator follows from f, so only
  // x_1's is delivered. The output then has 2 polynomials instead of 3.
  if (s != 0) {
    bup_zp32_resize(&jb->out, 3, 0);
    vec_zp32_set(&jb->out.data[2], &gx);
  }
  jb->status = 1;
}

struct job_call {
  qq_job *jb;
};

void job_body(void *data) {
  qq_job *jb = ((job_call *)data)->jb;
  if (jb->in_worker) {
    const double t0 = sarn_clock();
    int st = 0;
    memory_suspend();
    jb->fn(jb->ctx, &jb->prime, 1, jb->row, &st);
    memory_resume();
    jb->t_image = sarn_clock() - t0;
    if (st == 0) {
      jb->status = 0;
      return;
    }
  }
  // The modulus belongs to the thread, and a pool thread may still hold that of its previous job.
  zp32_set_modulus(jb->prime);
  if (jb->mode == 1) {
    mode1_body(jb);
    return;
  }
  // The step timers are read before and after the call, and the differences give this job's engine
  // time.
  rur_zp_steps_flush();
  rur_zp_times tz;
  rur_zp_search_times(&tz);
  const double rur0 = tz.wall + rur_zp32_fglm_candidates_time(nullptr);
  const double chi0 = rur_zp32_fglm_charpoly_time();
  rur_zp_set_thread_engine(jb->engine);
  rur_zp_set_thread_multiplicities(jb->skip_mult ? 0 : -1);
  const double m0 = sarn_clock();
  jb->status = modp_of_image(&jb->out, &jb->res, jb->full, jb->work, jb->split, jb->row, jb->prow, jb->q, jb->sep_full,
                             jb->sep_work, jb->want, jb->test);
  const double modp_wall = sarn_clock() - m0;
  // The harvest uses this degree to see that the witness itself had too small an eliminant.
  if (jb->status != 1) rur_zp_last_degrees(nullptr, &jb->deg_sqf, nullptr);
  // Two or more multiplicity factors are appended behind the other polynomials, so that they can
  // be lifted like them. A single factor is not, because it equals the eliminant.
  if (jb->status == 1 && jb->res.mfac.dim >= 2) {
    const int n = jb->out.dim, r = jb->res.mfac.dim;
    bup_zp32_resize(&jb->out, n + r, 0);
    for (int i = 0; i < r; i++) vec_zp32_set(&jb->out.data[n + i], &jb->res.mfac.data[i]);
  }
  rur_zp_set_thread_engine(-1);
  rur_zp_set_thread_multiplicities(-1);
  rur_zp_search_times(&tz);
  const double rur1 = tz.wall + rur_zp32_fglm_candidates_time(nullptr);
  const double chi1 = rur_zp32_fglm_charpoly_time();
  // The candidate figures are kept only while the step timers run: the call's own wall time otherwise.
  jb->t_engine = chi1 - chi0 > 0 ? chi1 - chi0 : rur1 - rur0 > 0 ? rur1 - rur0 : modp_wall;
}

// Runs one job on the calling thread (any thread): status 1 keeps the results on this thread's heap.
void run_job(qq_job *jb) {
  // An error raised in a job must not cross the pool, so it is caught here and stored as code and
  // text for the harvest. The heap mark lets a failed or refused job leave nothing behind, while a
  // successful one keeps just its rooted results.
  vemo_heap *h = sarn_default_heap();
  jb->status = 0;
  jb->code = 0;
  jb->msg[0] = 0;
  jb->deg_sqf = -1;
  jb->t_image = jb->t_engine = 0;
  rurparam_zp32_init(&jb->res);
  bup_zp32_init(&jb->out);
  const double t0 = sarn_clock();
  mark_heap(h);
  sarn_failure f;
  sarn_failure_init(&f);
  job_call c = {jb};
  if (!sarn_failure_catch(&f, job_body, &c)) {
    jb->status = f.code;
    jb->code = f.code;
    memcpy(jb->msg, f.msg, sizeof jb->msg);
    // The raise skipped the resets at the end of the job's body, and without these the thread's
    // next user would inherit the engine and the multiplicity setting.
    rur_zp_set_thread_engine(-1);
    rur_zp_set_thread_multiplicities(-1);
  }
  if (jb->status == 1) {
    rurparam_zp32_set_root(&jb->res);
    bup_zp32_set_root(&jb->out);
    collecte_heap(h);
    unmark_heap(h);
  } else {
    restore_heap(h);
    unmark_heap(h);
    rurparam_zp32_init(&jb->res);
    bup_zp32_init(&jb->out);
  }
  jb->t_job = sarn_clock() - t0;
}

void prefetch_body(void *data) {
  qq_turn *t = (qq_turn *)data;
  const double t0 = sarn_clock();
  images_now(t->fn, t->ctx, t->primes, t->k, t->rows, t->status, t->C, t->batch);
  t->t_prefetch = sarn_clock() - t0;
}

// Worker 0 computes the prefetched images first; then every participant takes jobs.
void prefetch(qq_turn *t) {
  sarn_failure f;
  sarn_failure_init(&f);
  if (!sarn_failure_catch(&f, prefetch_body, t)) {
    t->code = f.code;
    memcpy(t->msg, f.msg, sizeof t->msg);
  }
  // Cleared on failure too; the caller tells a failed prefetch by its code, which it raises after
  // the harvest.
  t->k = 0;
}

void worker(int tid, void *data) {
  qq_turn *t = (qq_turn *)data;
  if (tid == 0 && t->k > 0) prefetch(t);
  for (;;) {
    // Relaxed order is enough, as the counter only has to give distinct indices and publishes no
    // other data.
    const int i = __atomic_fetch_add(&t->next, 1, __ATOMIC_RELAXED);
    if (i >= t->njobs) break;
    if (!t->jobs[i].ran) run_job(&t->jobs[i]);
  }
}

// ---- finishing ----

// -1 when a lifted denominator vanishes modulo p, 0 when a factor's length or coefficient differs, 1 when all agree.
int mult_agree(const qq_work *w, const bup_zp32 *fac, uint32_t p) {
  // The lifted factors are reduced modulo p and compared coefficient by coefficient. For the
  // factor (2x + 1) / 2 modulo 7, the inverse of 2 is 4 and the expected residues are 4 and 1,
  // that is x + 4.
  if (fac->dim != w->nhfac) return 0;
  for (int i = 0; i < w->nhfac; i++) {
    const uint64_t d = mpz_fdiv_ui(&w->hden[i], p);
    if (d == 0) return -1;
    const uint64_t di = sarn_inv_mod_ui(d, p);
    const dup_bz *F = &w->hfac[i];
    if (F->dim != fac->data[i].dim) return 0;
    for (int j = 0; j < F->dim; j++)
      if ((uint64_t)mpz_fdiv_ui(&F->data[j], p) * di % p != fac->data[i].data[j]) return 0;
  }
  return 1;
}

// The product of the factors P_j / q_j equals F / q.
int mfac_product_is_f(const bup_bz *fac, const vec_bz *dens, const dup_bz *F, const bz *q) {
  dup_bz prod, tmp;
  vec_bz_init(&prod);
  vec_bz_init(&tmp);
  dup_bz_set_ui(&prod, 1);
  bz dq;
  mpz_init_set(&dq, q);
  for (int j = 0; j < fac->dim; j++) {
    dup_bz_mul_school(&tmp, &prod, &fac->data[j]);
    vec_bz_set(&prod, &tmp);
    mpz_mul(&dq, &dq, &dens->data[j]);
  }
  // prod q == F prod(q_j)
  dup_bz a, b;
  vec_bz_init(&a);
  vec_bz_init(&b);
  // Both sides stay integral this way. For (x + 1) and (2x + 1) / 2 against (2x^2 + 3x + 1) / 2,
  // each side becomes twice 2x^2 + 3x + 1.
  dup_bz_scalar_mul(&a, &prod, q);
  bz pq;
  mpz_init_set_ui(&pq, 1);
  for (int j = 0; j < fac->dim; j++) mpz_mul(&pq, &pq, &dens->data[j]);
  dup_bz_scalar_mul(&b, F, &pq);
  dup_bz_normalize(&a);
  dup_bz_normalize(&b);
  const int eq = dup_bz_equal(&a, &b);
  mpz_clear(&dq);
  mpz_clear(&pq);
  vec_bz_clear(&a);
  vec_bz_clear(&b);
  vec_bz_clear(&prod);
  vec_bz_clear(&tmp);
  return eq;
}

// num / den modulo p into a dup_zp32 (den invertible).
void reduce_qq(dup_zp32 *out, const dup_bz *num, const bz *den, uint32_t p) {
  const uint64_t di = sarn_inv_mod_ui(mpz_fdiv_ui(den, p), p);
  vec_zp32_resize(out, num->dim, 0);
  for (int j = 0; j < num->dim; j++) out->data[j] = (uint32_t)((uint64_t)mpz_fdiv_ui(&num->data[j], p) * di % p);
  // A leading coefficient that is zero modulo p is trimmed, so the result can be shorter than the
  // numerator.
  dup_zp32_normalize(out);
}

// The flags tell which parts were set up, so this may run at any point of an aborted attempt.
// Zeroing the record afterwards makes a second call harmless and readies it for the next attempt.
void work_clear(qq_work *w) {
  if (w->lift_live) mm_lift_clear(&w->lift);
  if (w->has_quotient) quotient_clear(&w->q);
  memset(w, 0, sizeof *w);
}

void job_setup(qq_job *jb, const qq_work *w, const qq_args *a) {
  memset(jb, 0, sizeof *jb);
  jb->mode = a->mode;
  jb->q = (quotient *)&w->q;
  jb->work = w->work;
  jb->full = a->shape;
  jb->split = w->has_split ? &w->split : nullptr;
  jb->sep_full = a->sep;
  jb->sep_work = w->sep_work;
  jb->engine = -1;
  jb->probe = -1;
  jb->fn = a->fn;
  jb->ctx = a->ctx;
  rurparam_zp32_init(&jb->res);
  bup_zp32_init(&jb->out);
}

}  // namespace

extern "C" {

int split_setup(linsplit *split, int *has_split, polys_zp32 *projected, int *has_projected, quotient *q,
                int *has_quotient, const polys_zp32 **work, int *sep_work, const polys_zp32 *shape, int sep,
                int use_split) {
  vec_intgr lead;
  vec_intgr_init(&lead);
  polys_zp32_leading(&lead, shape);
  *has_split = *has_projected = *has_quotient = 0;
  *work = shape;
  *sep_work = sep;
  if (use_split) {
    linsplit_build(split, shape->nvars, &lead, shape->npolys);
    const int nk = split->other_vars.dim;
    // The split is used only when a linear variable exists and the separating variable is the last
    // one kept. The projected system can then take its own last variable, number nk - 1, as the
    // separating one.
    if (split->lin_vars.dim > 0 && nk > 0 && split->other_vars.data[nk - 1] == sep) {
      // The projection reads coefficients: project a copy of the shape with zeros.
      uint32_t *zeros = (uint32_t *)heap_block((size_t)total_terms(shape) * sizeof(uint32_t));
      memset(zeros, 0, (size_t)total_terms(shape) * sizeof(uint32_t));
      polys_zp32 v = view_of(shape, zeros);
      polys_zp32_project(projected, &v, split->other_elems.data, split->other_elems.dim, split->other_vars.data, nk);
      *has_projected = 1;
      *has_split = 1;
      *work = projected;
      *sep_work = nk - 1;
      if (sarn_alg_verbose > 0) sarn_printf("(%d linear variables dropped) ", split->lin_vars.dim);
      polys_zp32_leading(&lead, projected);
    } else {
      linsplit_clear(split);
    }
  }
  // The quotient is built from the leading exponents of whichever system is worked on, which is
  // why they were recomputed after a projection.
  const int qs = quotient_build(q, (*work)->nvars, &lead, (*work)->npolys);
  *has_quotient = 1;
  vec_intgr_clear(&lead);
  return qs;
}

int modp_of_image(bup_zp32 *out, rurparam_zp32 *res, const polys_zp32 *full, const polys_zp32 *work,
                  const linsplit *split, const uint32_t *image, uint32_t *proj_row, quotient *q, int sep_full,
                  int sep_work, int want_degree, int test) {
  const uint32_t *wrow = image;
  if (split) {
    int o = 0;
    for (int j = 0; j < split->other_elems.dim; j++) {
      const int e = split->other_elems.data[j];
      const int a = full->offsets.data[e], b = full->offsets.data[e + 1];
      // The kept elements' coefficients are packed one after another, in the order in which the
      // projected shape lists its terms.
      memcpy(proj_row + o, image + a, (size_t)(b - a) * sizeof(uint32_t));
      o += b - a;
    }
    wrow = proj_row;
  }
  polys_zp32 v = view_of(work, wrow);
  table_zp32 t;
  table_zp32_init(&t, q);
  sarn_cleanup cl;
  // If the engine raises, the registered cleanup frees the table; on the normal path it is popped
  // first, so that the table is cleared just once.
  sarn_cleanup_push(&cl, table_cleanup, &t);
  const int st = rur_zp32_modp_on(res, &v, &t, sep_work, want_degree, test);
  sarn_cleanup_pop(&cl);
  table_zp32_clear(&t);
  if (st != 1) return st;
  const int n = full->nvars;
  if (!split) {
    bup_zp32_resize(out, res->polys.dim, 0);
    for (int i = 0; i < res->polys.dim; i++) vec_zp32_set(&out->data[i], &res->polys.data[i]);
    return 1;
  }
  // The kept variables' numerators by their projected number, then the dropped ones from their linear elements.
  const int nk = split->other_vars.dim;
  const uint32_t p = sarn_ts.sarn_zp32_mod.p;
  dup_zp32 *coords = coords_init_zp32(nk);
  // The engine's numerators skip the separating variable, so k advances only for the others and
  // the slot of sep_work stays empty.
  for (int v2 = 0, k = 1; v2 < nk; v2++)
    if (v2 != sep_work) vec_zp32_set(&coords[v2], &res->polys.data[k++]);
  int *pos = (int *)heap_block((size_t)n * sizeof(int));
  // Maps a variable of the full system to its number in the projected one, with -1 for a dropped
  // variable.
  for (int i = 0; i < n; i++) pos[i] = -1;
  for (int j = 0; j < nk; j++) pos[split->other_vars.data[j]] = j;
  bup_zp32_resize(out, n, 0);
  vec_zp32_set(&out->data[0], &res->polys.data[0]);
  int *vars = (int *)heap_block((size_t)(nk + 1) * sizeof(int));
  uint32_t *coefs = (uint32_t *)heap_block((size_t)(nk + 1) * sizeof(uint32_t));
  for (int i = 0, k = 1; i < n; i++) {
    if (i == sep_full) continue;
    dup_zp32 *g = &out->data[k++];
    if (pos[i] >= 0) {
      vec_zp32_set(g, &coords[pos[i]]);
      continue;
    }
    int e = -1;
    for (int j = 0; j < split->lin_vars.dim; j++)
      if (split->lin_vars.data[j] == i) e = split->lin_elems.data[j];
    // x_i + sum c_j x_j + c_0: x_i = -c_0 - sum c_j x_j.
    uint32_t lc = 1, c0 = 0;
    int cnt = 0;
    for (int t = full->offsets.data[e]; t < full->offsets.data[e + 1]; t++) {
      const int *row = full->exps.data + (int64_t)t * n;
      int var = -1, deg = 0;
      for (int l = 0; l < n; l++)
        if (row[l]) {
          deg += row[l];
          var = l;
        }
      if (deg == 0) {
        c0 = image[t];
      } else if (var == i) {
        lc = image[t];
      } else if (pos[var] >= 0) {
        vars[cnt] = pos[var];
        coefs[cnt++] = image[t];
      }
    }
    // Dividing by the leading coefficient and negating solves for x_i. For 2 x_i + 3 x_j + 1
    // modulo 7 the inverse of 2 is 4, the coefficient becomes 4 * 4 = 2 and the constant 6 * 4 =
    // 3, so x_i = 2 x_j + 3. The inner remainder turns p - 0 back into 0.
    const uint64_t li = lc == 1 ? 1 : sarn_inv_mod_ui(lc, p);
    for (int j = 0; j < cnt; j++) coefs[j] = (uint32_t)((p - coefs[j]) % p * li % p);
    const uint32_t m0 = (uint32_t)((p - c0) % p * li % p);
    rur_zp32_linear_coord(g, &res->polys.data[0], m0, vars, coefs, cnt, sep_work, coords);
  }
  coords_clear_zp32(coords, nk);
  return 1;
}

}  // extern "C"

namespace {

// The times of the run (into the thread's last-times record at its successful end).
struct qq_clock {
  double t0, callback, engine, crt, ratrec, prefetch, img_workers, image_share, mult, check, witness;
  int drawn;
};

// Sequential probing of the candidates on the calling thread: runs jobs one by one while the choice is pending.
void probe_sequential(qq_choice *c, qq_job *jobs, int n, quotient *) {
  // Each candidate needs one successful prime. Once the last one is timed the choice is made and
  // the loop ends, leaving the remaining jobs to the pool.
  for (int i = 0; i < n && c->chosen < 0 && c->count > 0; i++) {
    qq_job *jb = &jobs[i];
    jb->engine = c->engine[c->next];
    double s0 = 0, s1 = 0;
    rur_zp32_fglm_times(&s0, nullptr, nullptr, nullptr);
    run_job(jb);
    rur_zp32_fglm_times(&s1, nullptr, nullptr, nullptr);
    jb->ran = 1;
    if (jb->status == 1) {
      // The image is paid for whichever engine is used, so its time is left out, as is the part
      // reported by the fglm timer.
      c->time[c->next] = jb->t_job - jb->t_image - (s1 - s0);
      c->prime[c->next] = (int)jb->prime;
      c->next++;
      c->failures = 0;
    } else if (++c->failures >= 3) {
      choice_remove(c, c->next);
      c->failures = 0;
    }
    if (c->count > 0 && c->next >= c->count) choice_decide(c);
  }
}

// The jobs' statuses at the end of a parallel probing turn.
void probe_parallel_after(qq_choice *c, const qq_job *jobs, int n) {
  // All statuses are counted before any candidate is removed, because the jobs' probe numbers
  // refer to the positions at the start of the turn.
  for (int i = 0; i < n; i++) {
    const int k = jobs[i].probe;
    if (k < 0 || k >= c->count) continue;
    if (jobs[i].status == 1) {
      c->ok[k]++;
      c->sum[k] += jobs[i].t_job - jobs[i].t_image;
      if (c->prime[k] == 0) c->prime[k] = (int)jobs[i].prime;
    } else {
      c->bad[k]++;
    }
  }
  // Going downwards keeps the positions still to be visited valid after a removal.
  for (int k = c->count - 1; k >= 0; k--)
    if (c->ok[k] == 0 && c->bad[k] > 2) choice_remove(c, k);
  bool all = c->count > 0;
  for (int k = 0; k < c->count; k++) all = all && c->ok[k] > 0;
  if (all) {
    // Candidates may have run on different numbers of primes, so their mean times are compared.
    for (int k = 0; k < c->count; k++) c->time[k] = c->sum[k] / c->ok[k];
    choice_decide(c);
  }
}

// The check prime and the check of the result: raises -5 on failure.
uint32_t check_result(const qq_args *a, qq_work *w, uint32_t last, const bup_bz *polys, const vec_bz *dens,
                      const vec_intgr *form, int sep) {
  // A separate check system is used when the caller gives one; otherwise the input system is
  // evaluated at the new prime.
  const polys_zp32 *cs = a->cshape ? a->cshape : a->shape;
  qq_image_fn cfn = a->cshape ? a->cfn : a->fn;
  void *cctx = a->cshape ? a->cctx : a->ctx;
  const int64_t Cc = total_terms(cs);
  uint32_t *row = (uint32_t *)heap_block((size_t)Cc * sizeof(uint32_t));
  uint64_t p = last;
  uint32_t pw = a->witness;
  for (;;) {
    // Starting from the last drawn prime gives one that took no part in the lift. Primes that
    // divide a denominator are passed over, since the result could not be reduced modulo them, and
    // so are primes the callback refuses.
    p = sarn_prime_next(p, not_avoided, &pw);
    bool divides = false;
    for (int i = 0; i < dens->dim && !divides; i++) divides = mpz_fdiv_ui(&dens->data[i], p) == 0;
    for (int i = 0; i < w->nhfac && !divides; i++) divides = mpz_fdiv_ui(&w->hden[i], p) == 0;
    if (divides) continue;
    uint32_t pp = (uint32_t)p;
    int st = 0;
    memory_suspend();
    cfn(cctx, &pp, 1, row, &st);
    memory_resume();
    if (st != 0) break;
  }
  const uint32_t pc = (uint32_t)p;
  zp32_set_modulus(pc);
  const int n = a->shape->nvars;
  rur_zp32 r;
  memset(&r, 0, sizeof r);
  r.nvars = n;
  vec_intgr_init(&r.form);
  vec_intgr_set(&r.form, form);
  r.sep_var = sep;
  bup_zp32_init(&r.polys);
  bup_zp32_init(&r.mfac);
  vec_intgr_init(&r.mfac_exps);
  // This record has a slot for every variable, number v at v + 1, while the lifted list leaves out
  // the separating one; hence the separate counter k.
  bup_zp32_resize(&r.polys, n + 1, 0);
  reduce_qq(&r.polys.data[0], &polys->data[0], &dens->data[0], pc);
  const dup_zp32 *f = &r.polys.data[0];
  r.D = f->dim - 1;
  for (int v = 0, k = 1; v < n; v++) {
    if (v == sep) {
      dup_zp32 fp, tf;
      vec_zp32_init(&fp);
      vec_zp32_init(&tf);
      // The separating variable equals t, so its numerator over f' is t f' modulo f. With sep = -1
      // no variable takes this branch and all numerators come from the lift.
      dup_zp32_derivative(&fp, f);
      dup_zp32_shift_left(&tf, &fp, 1);
      dup_zp32_divrem(nullptr, &r.polys.data[v + 1], &tf, f);
      continue;
    }
    reduce_qq(&r.polys.data[v + 1], &polys->data[k], &dens->data[k], pc);
    k++;
  }
  polys_zp32 cv = view_of(cs, row);
  if (rur_zp32_check_rur(&cv, &r) == 0)
    sarn_raise(SARN_EINTERNAL,
               "the reconstructed parameterization does not satisfy the system modulo the check prime %u", pc);
  return pc;
}

int qq_body_run(const qq_args *a, qq_work *w, qq_clock *ck);

}  // namespace

namespace {

void copy_bup32(bup_zp32 *dst, const bup_zp32 *src, int n) {
  bup_zp32_resize(dst, n, 0);
  for (int i = 0; i < n; i++) vec_zp32_set(&dst->data[i], &src->data[i]);
}

bool same_exps(const vec_intgr *a, const vec_intgr *b) {
  if (a->dim != b->dim) return false;
  for (int i = 0; i < a->dim; i++)
    if (a->data[i] != b->data[i]) return false;
  return true;
}

// At least 1 for any input, and signs are not counted: for the coefficients 5 and -12 over 3 the
// result is 4.
int bits_max(const dup_bz *F, const bz *q) {
  size_t b = mpz_sizeinbase(q, 2);
  for (int j = 0; j < F->dim; j++) {
    const size_t c = mpz_sizeinbase(&F->data[j], 2);
    if (c > b) b = c;
  }
  return (int)b;
}

int qq_body_run(const qq_args *a0, qq_work *w, qq_clock *ck) {
  // Works on a copy, because the separating variable is resolved and possibly changed below, while
  // a later attempt must start from the caller's request.
  qq_args A = *a0;
  const qq_args *a = &A;
  const polys_zp32 *shape = a->shape;
  const int n = shape->nvars;
  const int64_t C = total_terms(shape);
  const int workers = a->workers < 1 ? SARN_NB_THREADS : a->workers;
  const int batch = rur_qq_image_batch();
  const int in_workers = rur_qq_images_in_workers();
  vemo_heap *hp = sarn_default_heap();
  int search = 0;
  // 2. The mode and the separating variable.
  if (a->mode == 1) {
    if (n != 2 || shape->npolys != 2)
      sarn_raise(SARN_EINPUT, "the subresultant engine takes two polynomials in two variables");
    // A separating variable of -1 asks for a shear; any other value fixes x_2 and the pair is then
    // used as it stands.
    search = A.sep == -1;
    A.sep = 1;
    w->work = shape;
    w->sep_work = 1;
  } else {
    if (A.sep < 0 || A.sep >= n) A.sep = n - 1;
    const int st = split_setup(&w->split, &w->has_split, &w->projected, &w->has_projected, &w->q, &w->has_quotient,
                               &w->work, &w->sep_work, shape, A.sep, rur_qq_eliminate_linear());
    if (st != 0) return st;
  }
  const int64_t Cw = total_terms(w->work);
  const int D = w->has_quotient ? w->q.dim : 0;
  // 4. Buffers and jobs.
  const int J = workers * batch;
  w->J = J;
  for (int s = 0; s < 2; s++) {
    w->rows[s] = (uint32_t *)heap_block((size_t)J * (size_t)C * sizeof(uint32_t));
    w->primes[s] = (uint32_t *)heap_block((size_t)J * sizeof(uint32_t));
    w->status[s] = (int *)heap_block((size_t)J * sizeof(int));
    memset(w->status[s], 0, (size_t)J * sizeof(int));
  }
  w->prows = w->has_split ? (uint32_t *)heap_block((size_t)J * (size_t)Cw * sizeof(uint32_t)) : nullptr;
  w->jobs = (qq_job *)heap_block((size_t)J * sizeof(qq_job));
  for (int i = 0; i < J; i++) job_setup(&w->jobs[i], w, a);
  // 5. The witness and the first list.
  uint32_t pw = a->witness;
  uint32_t *P0 = w->primes[0];
  P0[0] = pw;
  uint64_t last = pw;
  // Later primes skip the witness, whose image serves as the reference and must not enter the lift
  // as well.
  for (int i = 1; i < J; i++) P0[i] = (uint32_t)(last = sarn_prime_next(last, not_avoided, &pw));
  int drawn = J;
  // 6. Images at the start.
  double t0 = sarn_clock();
  // When the workers compute the images, only the witness's is needed here.
  images_now(a->fn, a->ctx, P0, in_workers ? 1 : J, w->rows[0], w->status[0], C, batch);
  ck->callback += sarn_clock() - t0;
  if (w->status[0][0] == 0) {
    if (a->attempt + 1 < QQ_MAX_WITNESSES) return QQ_NEXT_WITNESS;
    sarn_raise(SARN_EPRIME, "the witness prime %u was refused by the caller", pw);
  }
  // 7. The witness job.
  qq_job *wj = &w->jobs[0];
  wj->prime = pw;
  wj->row = w->rows[0];
  wj->prow = w->prows;
  wj->want = -1;
  wj->test = 1;
  wj->search = search;
  wj->sep_full = A.sep;
  // The growth of the heap peak over the witness job is the first estimate of one prime's memory,
  // from which the number of workers is capped.
  const uint64_t before = vemo_heap_peak_reset(hp);
  t0 = sarn_clock();
  run_job(wj);
  ck->witness = sarn_clock() - t0;
  const uint64_t peak = vemo_heap_peak_bytes(hp);
  const uint64_t bytes = peak > before ? peak - before : 0;
  // Status 0 means that the witness is unusable, not that the computation broke down, so another
  // one is tried while attempts remain; a negative status is raised at once.
  if (wj->status == 0) return a->attempt + 1 < QQ_MAX_WITNESSES ? QQ_NEXT_WITNESS : 0;
  if (wj->status < 0) sarn_raise(wj->status, "the witness prime %u gives no parameterization", pw);
  int64_t shear = 0;
  if (a->mode == 1) {
    shear = wj->shear;
    // With a shear no single variable separates, which the form records as sep = -1.
    if (shear != 0) A.sep = -1;
  }
  // 8. The witness result.
  bup_zp32_init(&w->w32);
  bup_zp64_init(&w->w64);
  vec_intgr_init(&w->wexps);
  copy_bup32(&w->w32, &wj->out, wj->out.dim);
  vec_intgr_set(&w->wexps, &wj->res.mfac_exps);
  bup_zp64_resize(&w->w64, w->w32.dim, 0);
  for (int i = 0; i < w->w32.dim; i++) {
    vec_zp64_resize(&w->w64.data[i], w->w32.data[i].dim, 0);
    for (int j = 0; j < w->w32.data[i].dim; j++) w->w64.data[i].data[j] = w->w32.data[i].data[j];
  }
  const int nexp = w->wexps.dim;
  // Two or more factors were appended to the witness's output, one for each exponent: 5
  // polynomials with the exponents 1 and 2 leave 3 to be lifted as the parameterization.
  w->nlift0 = nexp >= 2 ? w->w32.dim - nexp : w->w32.dim;
  // Exponents 1 and 2, or a single 3, qualify for lifting from the witness alone. A single
  // exponent 1 means a squarefree eliminant with nothing to lift, and the second run after a
  // failure forces the way through all primes.
  w->mult_witness = nexp >= 1 && !(nexp == 1 && w->wexps.data[0] < 2) && rur_qq_mult_from_witness() && !sarn_mult_retry;
  w->nlift = w->mult_witness ? w->nlift0 : w->w32.dim;
  const int degf = w->w32.data[0].dim - 1;
  // 9. The lift and the jobs' settings.
  mm_lift_init(&w->lift, &w->w64, w->nlift, pw);
  w->lift_live = 1;
  // 10. Engine probing and the workers.
  qq_choice ch;
  memset(&ch, 0, sizeof ch);
  ch.chosen = -1;
  if (rur_qq_engine_choice() && a->mode == 0 && D >= 2) {
    int dmin = 0;
    rur_zp_last_degrees(&dmin, nullptr, nullptr);
    const int ne = sarn_mulop_last_shape.entries;
    // The sparse engine is a candidate only when the degree found by the witness equals the
    // dimension and less than half of the matrix is filled: with D = 100, 2000 entries give 0.2
    // and select it. Otherwise the table engine competes with fglm.
    ch.engine[0] =
        (ne > 0 && dmin == D && (double)ne / ((double)D * D) < 0.5) ? RUR_ENGINE_WIEDEMANN : RUR_ENGINE_TABLE;
    ch.engine[1] = RUR_ENGINE_FGLM;
    ch.count = rur_zp_has_engine(ch.engine[0]) && rur_zp_has_engine(RUR_ENGINE_FGLM) ? 2 : 0;
    ch.parallel = workers >= 2 && rur_qq_choice_parallel();
  }
  qq_workers wc;
  workers_init(&wc, workers, bytes);
  if (wc.cap < workers && sarn_alg_verbose > 0)
    sarn_printf("(%d workers of %d: one prime takes %.0f MB) ", wc.cap, workers, (double)bytes / 1048576.0);
  // Turns.
  int T = batch, h = 0, first = 1, done_upto = 1, prefetched = 0, pref_seq0 = 0, idle = 0, streak = 0, streak_code = 0,
      probing_turns = 0;
  char streak_msg[SARN_MSG_LEN];
  streak_msg[0] = 0;
  bool done = false;
  while (!done) {
    // Each turn has its own mark, so the garbage of one turn does not add to that of the next.
    mark_heap(hp);
    uint32_t *P = w->primes[h];
    int *S = w->status[h];
    uint32_t *R = w->rows[h];
    int off = 0, k, seq0;
    if (first) {
      // Slot 0 holds the witness, already done, so the first turn covers the draw numbers 1 to J -
      // 1.
      off = 1;
      k = J - 1;
      seq0 = 1;
      first = 0;
      if (in_workers)
        for (int i = 1; i < J; i++) S[i] = 1;
    } else if (prefetched > 0) {
      k = prefetched;
      seq0 = pref_seq0;
      prefetched = 0;
    } else {
      for (int i = 0; i < J; i++) {
        P[i] = (uint32_t)(last = sarn_prime_next(last, not_avoided, &pw));
        S[i] = in_workers ? 1 : 0;
      }
      k = J;
      seq0 = drawn;
      drawn += J;
      if (!in_workers) {
        t0 = sarn_clock();
        images_now(a->fn, a->ctx, P, J, R, S, C, batch);
        ck->callback += sarn_clock() - t0;
      }
    }
    int nj = 0;
    for (int i = 0; i < k; i++) {
      // Refused primes get no job but keep their draw number, so the schedule does not shift.
      if (!in_workers && S[off + i] == 0) continue;
      qq_job *jb = &w->jobs[nj];
      job_setup(jb, w, a);
      jb->prime = P[off + i];
      jb->row = R + (int64_t)(off + i) * C;
      jb->prow = w->prows ? w->prows + (int64_t)nj * Cw : nullptr;
      jb->seq = seq0 + i;
      jb->in_worker = in_workers;
      jb->want = degf;
      // Separation was tested on the witness; the later primes are held to its degree instead.
      jb->test = 0;
      jb->shear = shear;
      jb->sep_full = A.sep == -1 ? 1 : A.sep;
      jb->skip_mult = w->mult_witness;
      jb->engine = ch.chosen;
      nj++;
    }
    const int nthreads = wc.next < 1 ? 1 : wc.next;
    // 3. Prefetch of the next turn's images by worker 0.
    qq_turn turn;
    memset(&turn, 0, sizeof turn);
    // Images are fetched ahead only when a further turn is certain, as this one ends before the
    // next attempt at T, or likely, as most of the lift is still open. Otherwise they might be
    // computed for nothing. A second thread is needed, so that jobs go on meanwhile.
    if (!in_workers && nthreads > 1 && rur_qq_prefetch_images() && (seq0 + k < T || mm_lift_mostly_open(&w->lift))) {
      uint32_t *P2 = w->primes[h ^ 1];
      for (int i = 0; i < J; i++) {
        P2[i] = (uint32_t)(last = sarn_prime_next(last, not_avoided, &pw));
        w->status[h ^ 1][i] = 0;
      }
      pref_seq0 = drawn;
      drawn += J;
      turn.fn = a->fn;
      turn.ctx = a->ctx;
      turn.primes = P2;
      turn.rows = w->rows[h ^ 1];
      turn.status = w->status[h ^ 1];
      turn.k = J;
      turn.C = C;
      turn.batch = batch;
    }
    const int with_prefetch = turn.k > 0;
    // 4. Multiplicity capture.
    const bool pending = ch.count > 0 && ch.chosen < 0;
    // One job computes its own multiplicities for the later confirmation. This waits until the
    // engine is chosen, as the extra work would distort a probing time, and is repeated in later
    // turns until a job succeeds.
    if (w->mult_witness && !w->captured && !pending && nj > 0) {
      w->jobs[nj - 1].skip_mult = 0;
      w->jobs[nj - 1].capture = 1;
    }
    // 5. Probing, then the pool.
    bool probing = false;
    if (pending) {
      probing = true;
      probing_turns++;
      if (!ch.parallel) {
        probe_sequential(&ch, w->jobs, nj, &w->q);
        // Jobs that the probing did not reach still carry the old engine number and get the chosen
        // one before the pool starts.
        for (int i = 0; i < nj; i++)
          if (!w->jobs[i].ran) w->jobs[i].engine = ch.chosen;
      } else {
        for (int c = ch.count - 1; c >= 0; c--)
          if (ch.engine[c] == RUR_ENGINE_FGLM && ch.ok[c] == 0) {
            polys_zp32 v = view_of(w->work, w->rows[h]);
            if (rur_zp32_fglm_prepare(&w->q, &v) != 0) choice_remove(&ch, c);
          }
        int c = 0;
        while (c < ch.count && ch.ok[c] > 0) c++;
        // A parallel probing turn runs all its jobs with one candidate, the first without a
        // success, so every candidate is timed under the same load.
        if (c < ch.count) {
          for (int i = 0; i < nj; i++) {
            w->jobs[i].engine = ch.engine[c];
            w->jobs[i].probe = c;
          }
        } else {
          probing = false;
          if (ch.count > 0) {
            for (int q = 0; q < ch.count; q++) ch.time[q] = ch.sum[q] / ch.ok[q];
            choice_decide(&ch);
          }
        }
      }
    }
    int left = 0;
    for (int i = 0; i < nj; i++) left += !w->jobs[i].ran;
    t0 = sarn_clock();
    uint64_t footprint = 0;
    turn.jobs = w->jobs;
    turn.njobs = nj;
    turn.nthreads = nthreads;
    if (left > 0) {
      sarn_threads_run(nthreads, worker, &turn);
      footprint = sarn_threads_run_footprint();
    } else if (turn.k > 0) {
      prefetch(&turn);
    }
    const double secs = sarn_clock() - t0;
    ck->prefetch += turn.t_prefetch;
    if (probing && ch.parallel) probe_parallel_after(&ch, w->jobs, nj);
    const bool slow_prefetch = turn.t_prefetch > secs / 4;
    // Passing 0 jobs keeps the turn out of the throughput figures but still lets its footprint
    // lower the cap. Probing turns and those where the prefetch took over a quarter of the time
    // say little about the number of workers.
    workers_after_turn(&wc, probing || slow_prefetch ? 0 : nj, secs, footprint);
    double sum_img = 0, sum_job = 0;
    for (int i = 0; i < nj; i++) {
      ck->engine += w->jobs[i].t_engine;
      ck->img_workers += w->jobs[i].t_image;
      sum_img += w->jobs[i].t_image;
      sum_job += w->jobs[i].t_job;
    }
    // The images' share of the turn's wall time, in proportion to the jobs' image and whole times.
    if (sum_job > 0) ck->image_share += secs * (sum_img / sum_job);
    // 6. Harvest.
    int usable = 0, raise_code = 0;
    char raise_msg[SARN_MSG_LEN];
    raise_msg[0] = 0;
    bool longer = false;
    for (int i = 0; i < nj; i++) {
      qq_job *jb = &w->jobs[i];
      if (jb->code != 0) {
        // Lack of memory and an interruption end the run after this harvest. Other errors may be
        // due to the prime, so they only count towards the streak, which runs on across turns
        // until a job ends without raising.
        if ((jb->code == SARN_ENOMEM || jb->code == SARN_EINTR) && raise_code == 0) {
          raise_code = jb->code;
          memcpy(raise_msg, jb->msg, sizeof raise_msg);
        }
        if (streak++ == 0) {
          streak_code = jb->code;
          memcpy(streak_msg, jb->msg, sizeof streak_msg);
        }
        if (streak >= QQ_RAISES_IN_ROW) break;
        continue;
      }
      streak = 0;
      // A prime with a larger squarefree degree shows that the witness lost some of it, so that no
      // good prime could match its degree.
      if (jb->status == 0 && jb->deg_sqf > degf) longer = true;
      if (jb->status != 1) continue;
      int nout = jb->out.dim;
      if (jb->capture && !w->captured) {
        w->captured = 1;
        w->cap_prime = jb->prime;
        bup_zp32_init(&w->cap_fac);
        vec_intgr_init(&w->cap_exps);
        copy_bup32(&w->cap_fac, &jb->res.mfac, jb->res.mfac.dim);
        vec_intgr_set(&w->cap_exps, &jb->res.mfac_exps);
        // The capturing job carries its factors behind the other polynomials, and they must not
        // count in the comparison with nlift.
        if (jb->res.mfac.dim >= 2) nout -= jb->res.mfac.dim;
      }
      // Only images of the same form as the witness's may be combined: the same number of
      // polynomials, equal lengths and, when the factors are lifted as well, equal exponents.
      bool ok = nout == w->nlift;
      for (int v = 0; ok && v < w->nlift; v++) ok = jb->out.data[v].dim == w->w64.data[v].dim;
      ok = ok && (w->mult_witness || same_exps(&jb->res.mfac_exps, &w->wexps));
      if (!ok) continue;
      uint32_t *slot = mm_lift_queue(&w->lift, jb->prime, jb->seq);
      for (int v = 0; v < w->nlift; v++)
        memcpy(slot + w->lift.offsets[v], jb->out.data[v].data, (size_t)jb->out.data[v].dim * sizeof(uint32_t));
      usable++;
    }
    // The results may lie on the workers' heaps, which are released next, so the jobs must stop
    // pointing at them. What is needed later has been copied by now.
    for (int i = 0; i < nj; i++) {
      rurparam_zp32_init(&w->jobs[i].res);
      bup_zp32_init(&w->jobs[i].out);
    }
    sarn_threads_release_heaps();
    // Errors are raised only after the workers' heaps are released.
    if (streak >= QQ_RAISES_IN_ROW) sarn_raise(streak_code, "%s", streak_msg);
    if (raise_code != 0) sarn_raise(raise_code, "%s", raise_msg);
    if (turn.code != 0) sarn_raise(turn.code, "%s", turn.msg);
    if (with_prefetch) {
      // The prefetched buffers become current, and the next turn takes them instead of drawing
      // primes.
      h ^= 1;
      prefetched = J;
    }
    // The last witness is kept whatever the images say, and the run then ends by success, by an
    // error or at the prime limit.
    if (a->attempt + 1 < QQ_MAX_WITNESSES) {
      if (longer) return QQ_NEXT_WITNESS;
      idle = (usable == 0 && !probing) ? idle + 1 : 0;
      if (idle >= QQ_IDLE_TURNS) return QQ_NEXT_WITNESS;
    }
    // 7. Flush and try on the schedule.
    if (seq0 + k > done_upto) done_upto = seq0 + k;
    while (T <= done_upto) {
      int cnt = 0;
      // Images drawn at T or later stay queued for a later attempt, even if they are already
      // there.
      for (int i = 0; i < w->lift.qcount; i++) cnt += w->lift.qtags[i] < T;
      t0 = sarn_clock();
      mm_lift_flush(&w->lift, cnt, workers);
      ck->crt += sarn_clock() - t0;
      if (sarn_alg_verbose > 1) sarn_printf("%d-", w->lift.nprimes);
      if (w->lift.nprimes > 0) {
        t0 = sarn_clock();
        const int ok = mm_lift_try(&w->lift, workers);
        ck->ratrec += sarn_clock() - t0;
        if (ok) {
          done = true;
          break;
        }
      }
      T += mm_next_block(w->lift.nprimes, batch);
      // The limit is on primes drawn for the schedule, refused ones included, and is checked
      // before more of them are computed.
      if (T - 1 > a->max_primes) sarn_raise(SARN_EINTERNAL, "no reconstruction after %d primes", a->max_primes);
    }
    // 8.
    mm_lift_set_root(&w->lift);
    // The lift and the captured factors are what this turn hands on to the next, so they are
    // rooted before the collection.
    if (w->captured) {
      bup_zp32_set_root(&w->cap_fac);
      vec_intgr_set_root(&w->cap_exps);
    }
    collecte_heap(hp);
    unmark_heap(hp);
  }
  ck->drawn = drawn;
  // Finishing.
  rur_qq *out = a->out;
  const double tm0 = sarn_clock();
  // 1. Multiplicity factors from the witness.
  if (w->mult_witness) {
    dup_bz F;
    bz q;
    vec_bz_init(&F);
    mpz_init(&q);
    lift_vector(&F, &q, &w->lift, 0);
    // The bound grows with the length of F and the size of its largest number: length 11 and 20
    // bits give 2 (11 + 127 + 40) = 356.
    const int B = 2 * (F.dim + 127 + 2 * bits_max(&F, &q));
    const int r = nexp;
    w->hfac = (dup_bz *)heap_block((size_t)r * sizeof(dup_bz));
    w->hden = (bz *)heap_block((size_t)r * sizeof(bz));
    for (int j = 0; j < r; j++) {
      vec_bz_init(&w->hfac[j]);
      mpz_init(&w->hden[j]);
    }
    w->nhfac = r;
    if (g_fail_hensel) {
      if (sarn_alg_verbose > 0)
        sarn_printf("(the multiplicity factors of the witness do not lift to Q: again, from every prime) ");
      return RUR_QQ_RERUN_ALL_PRIMES;
    }
    // A single factor with exponent 2 or more is the eliminant itself, so no Hensel lifting is
    // needed.
    if (r == 1) {
      vec_bz_set(&w->hfac[0], &F);
      mpz_set(&w->hden[0], &q);
    } else {
      const dup_zp64 **imgs = (const dup_zp64 **)heap_block((size_t)r * sizeof(dup_zp64 *));
      for (int j = 0; j < r; j++) imgs[j] = &w->w64.data[w->nlift0 + j];
      // The witness's factors, stored behind the lifted polynomials, are the starting point. A
      // failure is not an error: the caller runs everything again and lifts the factors from all
      // primes.
      if (!dup_bz_hensel_monic(w->hfac, w->hden, &F, &q, imgs, r, pw, B)) {
        if (sarn_alg_verbose > 0)
          sarn_printf("(the multiplicity factors of the witness do not lift to Q: again, from every prime) ");
        return RUR_QQ_RERUN_ALL_PRIMES;
      }
    }
  }
  ck->mult += sarn_clock() - tm0;
  // Output polynomials (the check reads them).
  rur_qq_init(out);
  out->nvars = n;
  out->sep = A.sep;
  set_form(&out->form, n, A.sep, (int)shear);
  bup_bz_resize(&out->polys, w->nlift0, 0);
  vec_bz_resize(&out->dens, w->nlift0, 0);
  for (int i = 0; i < w->nlift0; i++) lift_vector(&out->polys.data[i], &out->dens.data[i], &w->lift, i);
  // 2. The check prime.
  t0 = sarn_clock();
  // This raises when the system is not satisfied, so the code below works on a parameterization
  // that passed at one further prime.
  const uint32_t pc = check_result(a, w, (uint32_t)last, &out->polys, &out->dens, &out->form, A.sep);
  ck->check += sarn_clock() - t0;
  // 3. Confirmation of the factors from the witness.
  if (w->mult_witness) {
    const double t1 = sarn_clock();
    int agree = -1;
    uint32_t at = pc;
    if (w->captured) {
      at = w->cap_prime;
      // Differing exponents or a differing number of factors count as a contradiction; -1 only
      // says that a denominator vanishes modulo the captured prime.
      agree = same_exps(&w->cap_exps, &w->wexps) && w->cap_fac.dim == w->nhfac ? mult_agree(w, &w->cap_fac, at) : 0;
    }
    // Without a usable capture, one more job with multiplicities runs at the check prime, which
    // was chosen so that it divides no denominator. It computes its own image, since the check may
    // have used another system.
    if (!w->captured || agree == -1) {
      at = pc;
      qq_job *jb = &w->jobs[0];
      job_setup(jb, w, a);
      jb->prime = pc;
      jb->row = w->rows[0];
      jb->prow = w->prows;
      jb->in_worker = 1;
      jb->want = degf;
      jb->sep_full = A.sep;
      jb->skip_mult = 0;
      run_job(jb);
      agree = jb->status == 1 && same_exps(&jb->res.mfac_exps, &w->wexps) ? mult_agree(w, &jb->res.mfac, pc) : 0;
    }
    ck->mult += sarn_clock() - t1;
    // The factors came from a single prime, so both a contradiction and an impossible comparison
    // discard them and start the run that lifts them from all primes.
    if (agree != 1) {
      if (sarn_alg_verbose > 0)
        sarn_printf("(the multiplicities from the witness %s modulo %u: again, from every prime) ",
                    agree == 0 ? "do not hold" : "cannot be checked", at);
      return RUR_QQ_RERUN_ALL_PRIMES;
    }
  }
  // 4. and 6. The factors and the rest of the output.
  vec_intgr_set(&out->mfac_exps, &w->wexps);
  if (w->mult_witness) {
    bup_bz_resize(&out->mfac, w->nhfac, 0);
    vec_bz_resize(&out->mfac_dens, w->nhfac, 0);
    for (int j = 0; j < w->nhfac; j++) {
      vec_bz_set(&out->mfac.data[j], &w->hfac[j]);
      mpz_set(&out->mfac_dens.data[j], &w->hden[j]);
    }
  } else if (w->nlift > w->nlift0) {
    const int r = w->nlift - w->nlift0;
    bup_bz_resize(&out->mfac, r, 0);
    vec_bz_resize(&out->mfac_dens, r, 0);
    for (int j = 0; j < r; j++) lift_vector(&out->mfac.data[j], &out->mfac_dens.data[j], &w->lift, w->nlift0 + j);
    // Factors lifted from all primes have no separate confirmation, so their product is compared
    // with the eliminant exactly, over the rationals.
    if (!mfac_product_is_f(&out->mfac, &out->mfac_dens, &out->polys.data[0], &out->dens.data[0]))
      sarn_raise(SARN_EINTERNAL, "the reconstructed multiplicity factors do not multiply to the eliminant");
  } else if (nexp == 1) {
    bup_bz_resize(&out->mfac, 1, 0);
    vec_bz_resize(&out->mfac_dens, 1, 0);
    vec_bz_set(&out->mfac.data[0], &out->polys.data[0]);
    mpz_set(&out->mfac_dens.data[0], &out->dens.data[0]);
  }
  out->nprimes = w->lift.nprimes;
  // 5. Statistics and the report.
  rur_qq_times *tt = qq_thread_times();
  tt->t_callback = ck->callback;
  // When the workers compute the images, the engine figure includes their image time, summed over
  // the jobs.
  tt->t_engine = ck->engine + (in_workers ? ck->img_workers : 0);
  tt->t_crt = ck->crt;
  tt->t_ratrec = ck->ratrec;
  tt->t_total = sarn_clock() - ck->t0;
  tt->t_prefetch = ck->prefetch;
  tt->t_images_workers = ck->img_workers;
  tt->t_image_share = ck->image_share;
  tt->t_mult = ck->mult;
  tt->t_check = ck->check;
  tt->mult_from_witness = w->mult_witness;
  tt->images_in_workers = in_workers;
  tt->t_witness = ck->witness;
  tt->nprimes = w->lift.nprimes;
  tt->ndrawn = drawn;
  tt->dim = D;
  tt->deg_f = degf;
  tt->workers_requested = workers;
  tt->workers_best = wc.best;
  tt->workers_cap = wc.cap;
  tt->bytes_per_prime = (double)wc.bytes;
  tt->trials = wc.trials;
  (void)probing_turns;
  if (sarn_alg_verbose > 0) {
    if (!in_workers)
      sarn_printf(
          "ok  [callback %.2fs (%.2fs behind the workers), engine %.2fs, CRT %.2fs, reconstruction %.2fs, "
          "total %.2fs, %d primes",
          tt->t_callback, tt->t_prefetch, tt->t_engine, tt->t_crt, tt->t_ratrec, tt->t_total, tt->nprimes);
    else
      sarn_printf(
          "ok  [callback %.2fs, images and engine %.2fs (images %.2fs over the workers), CRT %.2fs, "
          "reconstruction %.2fs, total %.2fs, %d primes",
          tt->t_callback, tt->t_engine, tt->t_images_workers, tt->t_crt, tt->t_ratrec, tt->t_total, tt->nprimes);
    if (workers > 1)
      sarn_printf(", %d of %d workers%s (%d probing turns, %.0f MB per prime)", wc.best, workers,
                  wc.cap < workers ? " -- memory" : "", wc.trials, (double)wc.bytes / 1048576.0);
    sarn_printf("]\n");
  }
  return 1;
}

int qq_body(const qq_args *a, qq_work *w) {
  qq_clock ck;
  memset(&ck, 0, sizeof ck);
  ck.t0 = sarn_clock();
  // Cleared at the start, so that a failed run does not leave the figures of an earlier one.
  memset(qq_thread_times(), 0, sizeof(rur_qq_times));
  rur_qq_choice_info *lc = qq_thread_choice();
  memset(lc, 0, sizeof *lc);
  lc->chosen = -1;
  return qq_body_run(a, w, &ck);
}

}  // namespace

extern "C" {

void rur_qq_test_fail_hensel(int flag) { g_fail_hensel = flag; }

SARN_EXPORT int rur_qq_zp32_solve_ex(rur_qq *out, const polys_zp32 *shape, qq_image_fn fn, void *context,
                                     const polys_zp32 *check_shape, qq_image_fn check_fn, void *check_context, int sep,
                                     int bits, int max_primes, int workers, int mode) {
  rur_qq_init(out);
  // Refused before any mark or frame is set; the output is already initialised and may be read as
  // empty.
  if (bits < 8 || bits > 30) return SARN_EINPUT;
  qq_work w;
  memset(&w, 0, sizeof w);
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  sarn_error_frame fr;
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    qq_args A = {out, shape, fn,         context, check_shape, check_fn, check_context,
                 sep, bits,  max_primes, workers, mode,        0,        0};
    // The first witness lies below 2^bits, and the other primes are drawn onwards from it.
    A.witness = (uint32_t)sarn_prime_below(UINT64_C(1) << bits);
    int r;
    for (;;) {
      r = qq_body(&A, &w);
      // The rerun keeps the same witness but switches off the lifting of the factors from it. The
      // flag belongs to the thread and is reset at once, and on the error path below as well. If
      // the rerun asks for another witness, the loop goes on normally.
      if (r == RUR_QQ_RERUN_ALL_PRIMES) {
        work_clear(&w);
        rur_qq_init(out);
        sarn_mult_retry = 1;
        r = qq_body(&A, &w);
        sarn_mult_retry = 0;
      }
      if (r != QQ_NEXT_WITNESS) break;
      work_clear(&w);
      rur_qq_init(out);
      A.attempt++;
      A.witness = (uint32_t)sarn_prime_next(A.witness, nullptr, nullptr);
    }
    work_clear(&w);
    // Only a result of 1 leaves data in the output; on any other status the caller gets an empty
    // record.
    if (r != 1) rur_qq_init(out);
    sarn_error_clear(&fr);
    // The record is rooted after the work is cleared, so the collection keeps the output and frees
    // what the attempts allocated.
    rur_qq_set_root(out);
    collecte_heap(h);
    unmark_heap(h);
    return r;
  }
  // Restoring comes after clearing, because the record's parts must still be readable when they
  // are released.
  work_clear(&w);
  sarn_mult_retry = 0;
  restore_heap(h);
  unmark_heap(h);
  rur_qq_init(out);
  return fr.code < 0 ? fr.code : SARN_EINTERNAL;
}

SARN_EXPORT int rur_qq_zp32_solve(rur_qq *out, const polys_zp32 *shape, qq_image_fn fn, void *context,
                                  const polys_zp32 *check_shape, qq_image_fn check_fn, void *check_context, int sep,
                                  int bits, int max_primes, int workers) {
  return rur_qq_zp32_solve_ex(out, shape, fn, context, check_shape, check_fn, check_context, sep, bits, max_primes,
                              workers, 0);
}

}  // extern "C"
