// The decomposition record, the certification switch, the signed principal
// coefficients, the genericity test polynomials and the decomposition
// modulo one prime.
#include "bivariate/biv_dec.h"

#include <gmp.h>
#include <setjmp.h>
#include <string.h>

#include <atomic>

#include "bivariate/biv_dec_impl.h"
#include "poly/bup_rgcd.h"
#include "poly/dup_bz.h"
#include "poly/dup_zp.h"
#include "poly/dup_zp_sqf.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"
#include "rur/crt.h"
#include "types/primes.h"

namespace {

// The certification switch: read once per decomposition, so relaxed order
// suffices.
std::atomic<int> certify_switch{0};

// (-1)^((p - j)(p - j - 1) / 2).
int sign_of(int p, int j) {
  long d = (long)p - j;
  // The exponent is odd exactly when d mod 4 is 2 or 3: d = 2 gives 1 and d = 3 gives 3, both sign
  // -1, while d = 1 gives 0 and d = 4 gives 6, both sign +1.
  return ((d * (d - 1) / 2) & 1) ? -1 : 1;
}

// The residues of R as integers in [0, p), y-coefficient by y-coefficient.
void ints_of(bup_bz *out, const bup_zp64 *R) {
  bup_bz_resize(out, R->dim, 0);
  for (int j = 0; j < R->dim; j++) dup_bz_set_zp64(&out->data[j], &R->data[j]);
}

}  // namespace

// Overwrites the blocks pointer without freeing it, so a record that still owns memory must go
// through biv_dec_clear first.
void biv_dec_init(biv_dec *dec) {
  vec_bz_init(&dec->res);
  vec_bz_init(&dec->asym);
  dec->nlevels = 0;
  bup_bz_init(&dec->generic);
  bup_bz_init(&dec->nongeneric);
  dec->blocks = nullptr;
  bup_bz_init(&dec->psc);
  dec->nprimes = 0;
  dec->shear = 0;
}

void biv_dec_clear(biv_dec *dec) {
  vec_bz_clear(&dec->res);
  vec_bz_clear(&dec->asym);
  bup_bz_clear(&dec->generic);
  bup_bz_clear(&dec->nongeneric);
  bup_bz_clear(&dec->psc);
  if (dec->blocks) {
    // nlevels doubles as the length of the blocks array, so it must not change while blocks is
    // set.
    for (int k = 0; k < dec->nlevels; k++) bup_bz_clear(&dec->blocks[k]);
    vemo_free(dec->blocks, sarn_default_heap());
  }
  dec->blocks = nullptr;
  dec->nlevels = 0;
}

void biv_dec_set_root(biv_dec *dec) {
  vec_bz_set_root(&dec->res);
  vec_bz_set_root(&dec->asym);
  bup_bz_set_root(&dec->generic);
  bup_bz_set_root(&dec->nongeneric);
  bup_bz_set_root(&dec->psc);
  if (dec->blocks) {
    // The array itself is registered first, then what each of its elements holds.
    set_object(sarn_default_heap(), (void **)&dec->blocks, (uint32_t)(sizeof(bup_bz) * (size_t)dec->nlevels), 0);
    for (int k = 0; k < dec->nlevels; k++) bup_bz_set_root(&dec->blocks[k]);
  }
}

int biv_set_certify(int flag) {
  int v = flag != 0;
  certify_switch.store(v, std::memory_order_relaxed);
  return v;
}

int biv_get_certify(void) { return certify_switch.load(std::memory_order_relaxed); }

void psc_signed(biv_dec *dec, const bup_bz *P, const bup_bz *Q) {
  const bup_bz *F = P, *G = Q;
  // A strict comparison keeps P as F on a tie, which also decides whose leading coefficient lands
  // in entry q.
  if (Q->dim > P->dim) {
    F = Q;
    G = P;
  }
  if (G->dim == 0) {
    bup_bz_resize(&dec->psc, 0, 0);
    return;
  }
  int p = F->dim - 1, q = G->dim - 1;
  // The new list is built aside because the old entries are still being read; the swap at the end
  // hands the old list to out, which frees it.
  bup_bz out;
  bup_bz_init(&out);
  bup_bz_resize(&out, p + 1, 0);
  for (int j = 0; j < q && j < dec->psc.dim; j++) {
    dup_bz *e = &out.data[j];
    if (sign_of(p, j) < 0)
      dup_bz_neg(e, &dec->psc.data[j]);
    else
      vec_bz_set(e, &dec->psc.data[j]);
    dup_bz_normalize(e);
  }
  // Entry q: lc_y(G)^(p - q), taken at least once.
  dup_bz *e = &out.data[q];
  vec_bz_set(e, &G->data[q]);
  // Starting at 1 leaves the single factor already in e: p - q = 3 multiplies twice and gives the
  // cube, while p - q = 0 or 1 multiplies not at all.
  for (int i = 1; i < p - q; i++) dup_bz_mul(e, e, &G->data[q]);
  if (sign_of(p, q) < 0) dup_bz_neg(e, e);
  dup_bz_normalize(e);
  // With p = q, entry p is entry q, which is already filled and must not be overwritten.
  if (p > q) {
    vec_bz_set(&out.data[p], &F->data[p]);
    dup_bz_normalize(&out.data[p]);
  }
  bup_bz_swap(&dec->psc, &out);
  bup_bz_clear(&out);
}

// Every c_l vanishes when S is s_k (y - b)^k. For k = 2, s_1 = -2b s_2 and s_0 = b^2 s_2, so c_0 =
// 4 s_0 s_2 - s_1^2 = 4b^2 s_2^2 - 4b^2 s_2^2 = 0. Coefficients past the end of S count as zero.
// out and t must be distinct and lie outside S, since S is read again after out is written.
void cofactor(dup_bz *out, const bup_bz *S, int k, int l, dup_bz *t, bz *z) {
  static const dup_bz empty = {0, 0, nullptr};
  auto s = [&](int j) -> const dup_bz * { return j < S->dim ? &S->data[j] : &empty; };
  // out = k (k - l) s_l s_k - (l + 1) s_(k-1) s_(l+1).
  dup_bz_mul(out, s(l), s(k));
  mpz_set_si(z, (long)k * (k - l));
  dup_bz_scalar_mul(out, out, z);
  dup_bz_mul(t, s(k - 1), s(l + 1));
  mpz_set_si(z, (long)l + 1);
  dup_bz_scalar_mul(t, t, z);
  dup_bz_sub(out, out, t);
  dup_bz_normalize(out);
}

namespace {

// The arguments of one modular decomposition.
struct modp_args {
  biv_dec *dec;
  const bup_bz *P, *Q;
  uint64_t p;
  int psc;
};

// The decomposition modulo a->p into a->dec, under the caller's frame.
void modp_body(const modp_args *a) {
  biv_dec *dec = a->dec;
  uint64_t p = a->p;
  if (!sarn_is_prime(p)) sarn_raise(SARN_EPRIME, "%llu is not a prime", (unsigned long long)p);
  zp64_set_modulus(p);
  bup_zp64 A, B;
  bup_zp64_init(&A);
  bup_zp64_init(&B);
  bup_zp64_set_bz(&A, a->P);
  bup_zp64_set_bz(&B, a->Q);
  // The degree comes from the integer polynomials, so a leading coefficient that vanishes modulo p
  // does not lower it. Two empty inputs give -1, which the next test must exclude before its
  // unsigned cast.
  int m = a->P->dim > a->Q->dim ? a->P->dim - 1 : a->Q->dim - 1;
  if (m >= 0 && (uint64_t)m >= p) sarn_raise(SARN_EPRIME, "the prime must exceed the degree %d in x_1", m);

  dup_zp64 res, sqf, lcfac;
  bup_zp64 factors, pscl;
  bivlex_zp64 strata;
  vec_zp64_init(&res);
  vec_zp64_init(&sqf);
  vec_zp64_init(&lcfac);
  bup_zp64_init(&factors);
  bup_zp64_init(&pscl);
  memset(&strata, 0, sizeof strata);
  bup_zp64_regular_gcd(&res, &sqf, &factors, &strata, &A, &B, 0, &lcfac, a->psc ? &pscl : nullptr, -1, nullptr);
  int d = res.dim - 1;
  if (d >= 0 && (uint64_t)d >= p) sarn_raise(SARN_EPRIME, "the prime must exceed the degree %d of the resultant", d);

  dec->nprimes = 1;
  dup_bz_set_zp64(&dec->res, &res);
  if (lcfac.dim > 1) dup_bz_set_zp64(&dec->asym, &lcfac);

  int nl = 0;
  // Levels index the arrays directly, so the largest one sets their length: strata at levels 1 and
  // 3 give nl = 3, and level 2 stays empty.
  for (int i = 0; i < strata.ngens && i < factors.dim; i++)
    if (factors.data[i].dim > 1 && strata.gens[i].dim - 1 > nl) nl = strata.gens[i].dim - 1;
  dec->nlevels = nl;
  bup_bz_resize(&dec->generic, nl, 0);
  bup_bz_resize(&dec->nongeneric, nl, 0);
  if (nl > 0) {
    dec->blocks = (bup_bz *)vemo_alloc((uint32_t)(sizeof(bup_bz) * (size_t)nl), sarn_default_heap());
    for (int k = 0; k < nl; k++) bup_bz_init(&dec->blocks[k]);
  }
  dup_zp64 g, c, t, quo;
  vec_zp64_init(&g);
  vec_zp64_init(&c);
  vec_zp64_init(&t);
  vec_zp64_init(&quo);
  for (int i = 0; i < strata.ngens && i < factors.dim; i++) {
    const dup_zp64 *fac = &factors.data[i];
    // The same filter as in the scan for nl, which keeps k - 1 inside the arrays.
    if (fac->dim <= 1) continue;
    const bup_zp64 *S = &strata.gens[i];
    int k = S->dim - 1;
    ints_of(&dec->blocks[k - 1], S);
    // g starts as the whole factor and keeps only the roots shared with each c_l. At k = 1 there
    // is no test, so the whole factor is generic.
    vec_zp64_set(&g, fac);
    for (int l = 0; l <= k - 2 && g.dim > 1; l++) {
      // c_l = k (k - l) s_l s_k - (l + 1) s_(k-1) s_(l+1) modulo p.
      zp64 u = (zp64)(((unsigned __int128)k * (unsigned)(k - l)) % p), v = (zp64)((unsigned)(l + 1) % p);
      dup_zp64_mul(&c, &S->data[l], &S->data[k]);
      dup_zp64_scalar_mul(&c, &c, &u);
      dup_zp64_mul(&t, &S->data[k - 1], &S->data[l + 1]);
      dup_zp64_scalar_mul(&t, &t, &v);
      dup_zp64_sub(&c, &c, &t);
      dup_zp64_normalize(&c);
      // A c_l that is zero modulo p holds at every root and removes nothing from g.
      if (c.dim > 0) dup_zp64_gcd(&g, &g, &c);
    }
    if (g.dim > 1) {
      dup_bz_set_zp64(&dec->generic.data[k - 1], &g);
      // g divides fac, so the quotient carries the roots that failed a test; it is constant when
      // all passed, and the non-generic part then stays empty.
      dup_zp64_divexact(&quo, fac, &g);
      dup_zp64_monic(&quo, &quo);
      if (quo.dim > 1) dup_bz_set_zp64(&dec->nongeneric.data[k - 1], &quo);
    } else {
      dup_bz_set_zp64(&dec->nongeneric.data[k - 1], fac);
    }
  }

  if (a->psc) {
    bup_bz_resize(&dec->psc, pscl.dim, 0);
    for (int j = 0; j < pscl.dim; j++) dup_bz_set_zp64(&dec->psc.data[j], &pscl.data[j]);
    bup_bz Pz, Qz;
    bup_bz_init(&Pz);
    bup_bz_init(&Qz);
    // psc_signed works on integers, so it gets the residues of A and B. These are the polynomials
    // the list was computed from, and their degrees modulo p fix the signs.
    ints_of(&Pz, &A);
    ints_of(&Qz, &B);
    psc_signed(dec, &Pz, &Qz);
    bz pz[1];
    mpz_init(pz);
    mpz_import(pz, 1, -1, sizeof(uint64_t), 0, 0, &p);
    for (int j = 0; j < dec->psc.dim; j++) {
      dup_bz *e = &dec->psc.data[j];
      // Negation and powers leave [0, p). Floor division brings the entries back without negative
      // remainders: -3 modulo 7 becomes 4.
      for (int i = 0; i < e->dim; i++) mpz_fdiv_r(&e->data[i], &e->data[i], pz);
      dup_bz_normalize(e);
    }
  }
}

}  // namespace

int bup_bz_decomposition_modp(biv_dec *dec, const bup_bz *P, const bup_bz *Q, uint64_t p, int psc) {
  biv_dec_clear(dec);
  biv_dec_init(dec);
  vemo_heap *h = sarn_default_heap();
  sarn_thread_state *ts = &sarn_ts;
  zp64_mod saved = ts->sarn_zp64_mod;
  int own_host = ts->_sarn_host_depth;
  mark_heap(h);
  // Written after setjmp and read after a possible longjmp, hence volatile.
  volatile int result = 0;
  sarn_error_frame fr;
  modp_args a = {dec, P, Q, p, psc};
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    modp_body(&a);
    result = 1;
    sarn_error_clear(&fr);
  } else {
    result = sarn_frame_status(&fr, own_host);
  }
  // Runs on both paths, since modp_body may raise after it has changed the modulus.
  sarn_ts.sarn_zp64_mod = saved;
  // The record must be registered before the heap level opened by mark_heap ends.
  if (result == 1) biv_dec_set_root(dec);
  sarn_level_end(h, result == 1);
  // After a failure the fields may still point into the ended level, so they are reset rather than
  // freed.
  if (result != 1) biv_dec_init(dec);
  return result;
}
