// The RUR over the rationals of a bivariate pair, read off its sheared
// decomposition, and the pair read out of a packed system.
#include "bivariate/biv_rur.h"

#include <gmp.h>

#include "bivariate/biv_dec.h"
#include "poly/bup_bz.h"
#include "poly/dup_bz.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"

namespace {

// Fills q from level k (block S, generic factor f) of a decomposition with
// shear s.
void component(rur_qq *q, const bup_bz *S, const dup_bz *f, int k, int s, int nprimes) {
  rur_qq_init(q);
  q->nvars = 2;
  // With s = 0 the parameter t is x_2 itself. A nonzero shear makes t = s x_1 + x_2, so x_2 needs
  // a third polynomial of its own.
  q->sep = s == 0 ? 1 : -1;
  set_form(&q->form, 2, q->sep, s);
  const int npolys = s == 0 ? 2 : 3;
  bup_bz_resize(&q->polys, npolys, 0);
  vec_bz_set(&q->polys.data[0], f);
  // s_k and s_(k-1); a block shorter than k + 1 reads zeros.
  dup_bz zero;
  vec_bz_init(&zero);
  const dup_bz *sk = k < S->dim ? &S->data[k] : &zero;
  const dup_bz *sk1 = k - 1 < S->dim ? &S->data[k - 1] : &zero;
  dup_bz_neg(&q->polys.data[1], sk1);
  dup_bz_normalize(&q->polys.data[1]);
  // The factor k comes from S_k = s_k (y - y_0)^k over a root, whose y^(k-1) coefficient is -k y_0
  // s_k. With k = 2 and S_2 = y^2 - 6y + 9 this gives y_0 = 6 / 2 = 3.
  bz kz[1];
  mpz_init_set_si(kz, k);
  dup_bz_scalar_mul(&q->den_poly, sk, kz);
  dup_bz_normalize(&q->den_poly);
  if (s != 0) {
    // t k s_k + s s_(k-1): x_2 = t - s x_1 over the denominator k s_k.
    bz sz[1];
    mpz_init_set_si(sz, s);
    dup_bz *x2 = &q->polys.data[2];
    dup_bz_shift_left(x2, &q->den_poly, 1);
    dup_bz_scalar_mul_add(x2, x2, sk1, sz);
    dup_bz_normalize(x2);
  }
  vec_bz_resize(&q->dens, npolys, 0);
  for (int i = 0; i < npolys; i++) mpz_set_ui(&q->dens.data[i], 1);
  q->mult = k;
  q->nprimes = nprimes;
}

}  // namespace

int rur_biv_qq(rur_qq **out, int *count, const bup_bz *P, const bup_bz *Q, int shear_mode, int bits, int threads) {
  *out = nullptr;
  *count = 0;
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  biv_dec dec;
  biv_dec_init(&dec);
  const int r = bup_bz_decomposition_sheared(&dec, P, Q, shear_mode, bits, threads);
  if (r != 1) {
    restore_heap(h);
    unmark_heap(h);
    return r;
  }
  int c = 0;
  // This must be the same test as in the fill loop below, because the array is sized from c and at
  // runs up to it.
  for (int k = 1; k <= dec.nlevels; k++)
    if (bz_array_degree(dec.generic.data[k - 1].data, dec.generic.data[k - 1].dim) >= 0) c++;
  rur_qq *comps = (rur_qq *)vemo_alloc((uint32_t)(sizeof(rur_qq) * (size_t)(c > 0 ? c : 1)), h);
  int at = 0;
  for (int k = 1; k <= dec.nlevels; k++) {
    const dup_bz *f = &dec.generic.data[k - 1];
    if (bz_array_degree(f->data, f->dim) < 0) continue;
    component(&comps[at++], &dec.blocks[k - 1], f, k, dec.shear, dec.nprimes);
  }
  biv_dec_clear(&dec);
  // comps is rooted before the collection, which would otherwise reclaim it with the rest of this
  // level. *out is taken from comps only afterwards.
  set_object(h, (void **)&comps, (uint32_t)(sizeof(rur_qq) * (size_t)(c > 0 ? c : 1)), 0);
  for (int i = 0; i < c; i++) rur_qq_set_root(&comps[i]);
  collecte_heap(h);
  unmark_heap(h);
  *out = comps;
  *count = c;
  return 1;
}

int rur_biv_pair_of_basis(bup_bz *P, bup_bz *Q, const polys_bz *sys, const vec_bz *coeffs) {
  bup_bz_init(P);
  bup_bz_init(Q);
  const int n = sys->nvars;
  if (n != 2 || sys->npolys < 2 || sys->offsets.dim < 3) return -1;
  const int *off = sys->offsets.data;
  // The offsets delimit the terms: {0, 3, 5} gives terms 0 to 2 to P and 3 to 4 to Q. Later
  // polynomials of sys are ignored.
  const int nterms = off[2];
  if (off[0] < 0 || off[1] < off[0] || off[2] < off[1] || coeffs->dim < nterms || sys->exps.dim < n * nterms) return -1;
  // Checking every exponent before the first write is what leaves P and Q zero on a failed return.
  for (int t = off[0]; t < nterms; t++)
    if (sys->exps.data[t * n] < 0 || sys->exps.data[t * n + 1] < 0) return -1;
  bz c[1];
  mpz_init(c);
  bup_bz *dst[2] = {P, Q};
  for (int i = 0; i < 2; i++) {
    bup_bz *F = dst[i];
    for (int t = off[i]; t < off[i + 1]; t++) {
      const int ey = sys->exps.data[t * n], ex = sys->exps.data[t * n + 1];
      // Reading the coefficient back before adding makes repeated monomials sum up. They may
      // cancel to zero, hence the normalisations after the loop.
      bup_bz_get_coeff_xy(c, F, ex, ey);
      mpz_add(c, c, &coeffs->data[t]);
      bup_bz_set_coeff_xy(F, ex, ey, c);
    }
    // The inner polynomials are trimmed first, so that the outer call can recognise a vanished top
    // coefficient in y and drop it.
    for (int j = 0; j < F->dim; j++) dup_bz_normalize(&F->data[j]);
    bup_bz_normalize(F);
  }
  mpz_clear(c);
  return Q->dim - 1;
}
