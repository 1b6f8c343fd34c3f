// Quadratic Hensel lifting of monic factors on a split tree, with rational
// reconstruction after every step and the last factor by exact division.
#include "rur/hensel.h"

#include <flint/fmpq.h>
#include <flint/fmpq_poly.h>
#include <flint/fmpz_mod.h>
#include <flint/fmpz_mod_poly.h>
#include <flint/nmod_poly.h>
#include <string.h>

#include "poly/fmpz_section_impl.h"
#include "runtime/sarn_error.h"
#include "types/scalar.h"

namespace {

constexpr int HENSEL_MAX_FACTORS = 64;

// Everything the lift allocates, all made and cleared in host mode.
struct hensel_work {
  int r;
  int live;                          // the objects below are initialised
  fmpz_poly_struct A[HENSEL_MAX_FACTORS - 1], B[HENSEL_MAX_FACTORS - 1];
  fmpz_poly_struct S[HENSEL_MAX_FACTORS - 1], T[HENSEL_MAX_FACTORS - 1];
  fmpq_poly_struct rec[HENSEL_MAX_FACTORS];
  fmpq_poly_struct f, prod, quo, rem;
  fmpz_poly_struct Fz, H, tmp;
  fmpz_t m, c, q;
  fmpq_t coef;
  fmpz_mod_ctx_t ctx;
  fmpz_mod_poly_struct a, b, s, t, e, u, v, Q, R;
};

void hensel_work_init(hensel_work *w, int r) {
  w->r = r;
  for (int i = 0; i < r - 1; i++) {
    fmpz_poly_init(w->A + i);
    fmpz_poly_init(w->B + i);
    fmpz_poly_init(w->S + i);
    fmpz_poly_init(w->T + i);
  }
  for (int i = 0; i < r; i++) fmpq_poly_init(w->rec + i);
  fmpq_poly_init(&w->f);
  fmpq_poly_init(&w->prod);
  fmpq_poly_init(&w->quo);
  fmpq_poly_init(&w->rem);
  fmpz_poly_init(&w->Fz);
  fmpz_poly_init(&w->H);
  fmpz_poly_init(&w->tmp);
  fmpz_init(w->m);
  fmpz_init(w->c);
  fmpz_init(w->q);
  fmpq_init(w->coef);
  fmpz_mod_ctx_init_ui(w->ctx, 2);
  fmpz_mod_poly_struct *mp[] = {&w->a, &w->b, &w->s, &w->t, &w->e, &w->u, &w->v, &w->Q, &w->R};
  for (auto *x : mp) fmpz_mod_poly_init(x, w->ctx);
  w->live = 1;
}

// The clean-up of the lift: clears every FLINT object in host mode.
void hensel_work_clear(void *data) {
  hensel_work *w = (hensel_work *)data;
  if (!w->live) return;
  memory_suspend();
  int r = w->r;
  for (int i = 0; i < r - 1; i++) {
    fmpz_poly_clear(w->A + i);
    fmpz_poly_clear(w->B + i);
    fmpz_poly_clear(w->S + i);
    fmpz_poly_clear(w->T + i);
  }
  for (int i = 0; i < r; i++) fmpq_poly_clear(w->rec + i);
  fmpq_poly_clear(&w->f);
  fmpq_poly_clear(&w->prod);
  fmpq_poly_clear(&w->quo);
  fmpq_poly_clear(&w->rem);
  fmpz_poly_clear(&w->Fz);
  fmpz_poly_clear(&w->H);
  fmpz_poly_clear(&w->tmp);
  fmpz_clear(w->m);
  fmpz_clear(w->c);
  fmpz_clear(w->q);
  fmpq_clear(w->coef);
  fmpz_mod_poly_struct *mp[] = {&w->a, &w->b, &w->s, &w->t, &w->e, &w->u, &w->v, &w->Q, &w->R};
  for (auto *x : mp) fmpz_mod_poly_clear(x, w->ctx);
  fmpz_mod_ctx_clear(w->ctx);
  w->live = 0;
  memory_resume();
}

// Degree of a residue polynomial, skipping zero top coefficients.
int zp_degree(const dup_zp64 *g, uint64_t p) {
  int d = g->dim - 1;
  while (d >= 0 && g->data[d] % p == 0) d--;
  return d;
}

// One Hensel step of level i modulo the context's modulus, target H:
// A B = H and S A + T B = 1 afterwards.
void hensel_step(hensel_work *w, int i, const fmpz_poly_struct *H) {
  const fmpz_mod_ctx_struct *ctx = w->ctx;
  fmpz_mod_poly_set_fmpz_poly(&w->a, w->A + i, ctx);
  fmpz_mod_poly_set_fmpz_poly(&w->b, w->B + i, ctx);
  fmpz_mod_poly_set_fmpz_poly(&w->s, w->S + i, ctx);
  fmpz_mod_poly_set_fmpz_poly(&w->t, w->T + i, ctx);
  // e = H - A B; (Q, R) = divrem(S e, B); A += T e + Q A; B += R.
  fmpz_mod_poly_set_fmpz_poly(&w->e, H, ctx);
  fmpz_mod_poly_mul(&w->u, &w->a, &w->b, ctx);
  fmpz_mod_poly_sub(&w->e, &w->e, &w->u, ctx);
  fmpz_mod_poly_mul(&w->u, &w->s, &w->e, ctx);
  fmpz_mod_poly_divrem(&w->Q, &w->R, &w->u, &w->b, ctx);
  fmpz_mod_poly_mul(&w->u, &w->t, &w->e, ctx);
  fmpz_mod_poly_mul(&w->v, &w->Q, &w->a, ctx);
  fmpz_mod_poly_add(&w->a, &w->a, &w->u, ctx);
  fmpz_mod_poly_add(&w->a, &w->a, &w->v, ctx);
  fmpz_mod_poly_add(&w->b, &w->b, &w->R, ctx);
  // e = S A + T B - 1; (Q, R) = divrem(S e, B); S -= R; T -= T e + Q A.
  fmpz_mod_poly_mul(&w->e, &w->s, &w->a, ctx);
  fmpz_mod_poly_mul(&w->u, &w->t, &w->b, ctx);
  fmpz_mod_poly_add(&w->e, &w->e, &w->u, ctx);
  fmpz_mod_poly_get_coeff_fmpz(w->c, &w->e, 0, ctx);
  fmpz_sub_ui(w->c, w->c, 1);
  fmpz_mod(w->c, w->c, w->m);
  fmpz_mod_poly_set_coeff_fmpz(&w->e, 0, w->c, ctx);
  fmpz_mod_poly_mul(&w->u, &w->s, &w->e, ctx);
  fmpz_mod_poly_divrem(&w->Q, &w->R, &w->u, &w->b, ctx);
  fmpz_mod_poly_sub(&w->s, &w->s, &w->R, ctx);
  fmpz_mod_poly_mul(&w->u, &w->t, &w->e, ctx);
  fmpz_mod_poly_mul(&w->v, &w->Q, &w->a, ctx);
  fmpz_mod_poly_sub(&w->t, &w->t, &w->u, ctx);
  fmpz_mod_poly_sub(&w->t, &w->t, &w->v, ctx);
  fmpz_mod_poly_get_fmpz_poly(w->A + i, &w->a, ctx);
  fmpz_mod_poly_get_fmpz_poly(w->B + i, &w->b, ctx);
  fmpz_mod_poly_get_fmpz_poly(w->S + i, &w->s, ctx);
  fmpz_mod_poly_get_fmpz_poly(w->T + i, &w->t, ctx);
}

// rec = the reconstruction of every coefficient of P modulo m; 0 when one
// has none within the balanced bounds.
int reconstruct(fmpq_poly_struct *rec, const fmpz_poly_struct *P, hensel_work *w) {
  fmpq_poly_zero(rec);
  for (slong i = 0; i < fmpz_poly_length(P); i++) {
    if (!fmpq_reconstruct_fmpz(w->coef, P->coeffs + i, w->m)) return 0;
    fmpq_poly_set_coeff_fmpq(rec, i, w->coef);
  }
  return 1;
}

// The lift proper, in host mode; 1 when rec[] holds the factors.
int lift(hensel_work *w, const dup_bz *F, const bz *q, const dup_zp64 *const *images, int r, uint64_t p, int maxbits) {
  // Factors by increasing length, equal lengths in the caller's order.
  int ord[HENSEL_MAX_FACTORS], pos[HENSEL_MAX_FACTORS];
  int len[HENSEL_MAX_FACTORS];
  for (int j = 0; j < r; j++) {
    len[j] = zp_degree(images[j], p) + 1;
    int k = j;
    while (k > 0 && len[ord[k - 1]] > len[j]) {
      ord[k] = ord[k - 1];
      k--;
    }
    ord[k] = j;
  }
  for (int k = 0; k < r; k++) pos[ord[k]] = k;
  // The split tree modulo p: A_i = g_i, B_i = g_{i+1} ... g_{r-1}, S_i A_i + T_i B_i = 1.
  {
    nmod_poly_t g[HENSEL_MAX_FACTORS];
    nmod_poly_t Bm, G, S, T;
    for (int k = 0; k < r; k++) {
      nmod_poly_init(g[k], p);
      const dup_zp64 *im = images[ord[k]];
      for (int i = 0; i < len[ord[k]]; i++) nmod_poly_set_coeff_ui(g[k], i, im->data[i] % p);
    }
    nmod_poly_init(Bm, p);
    nmod_poly_init(G, p);
    nmod_poly_init(S, p);
    nmod_poly_init(T, p);
    int ok = 1;
    nmod_poly_set(Bm, g[r - 1]);
    // B_{r-2} = g_{r-1}; build the products from the bottom up.
    for (int i = r - 2; i >= 0 && ok; i--) {
      nmod_poly_xgcd(G, S, T, g[i], Bm);
      if (!nmod_poly_is_one(G)) ok = 0;
      for (slong c = 0; c < nmod_poly_length(g[i]); c++) fmpz_poly_set_coeff_ui(w->A + i, c, nmod_poly_get_coeff_ui(g[i], c));
      for (slong c = 0; c < nmod_poly_length(Bm); c++) fmpz_poly_set_coeff_ui(w->B + i, c, nmod_poly_get_coeff_ui(Bm, c));
      for (slong c = 0; c < nmod_poly_length(S); c++) fmpz_poly_set_coeff_ui(w->S + i, c, nmod_poly_get_coeff_ui(S, c));
      for (slong c = 0; c < nmod_poly_length(T); c++) fmpz_poly_set_coeff_ui(w->T + i, c, nmod_poly_get_coeff_ui(T, c));
      nmod_poly_mul(Bm, Bm, g[i]);
    }
    for (int k = 0; k < r; k++) nmod_poly_clear(g[k]);
    nmod_poly_clear(Bm);
    nmod_poly_clear(G);
    nmod_poly_clear(S);
    nmod_poly_clear(T);
    if (!ok) return 0;
  }
  // f = F / q.
  sarn::fmpz_poly_from(&w->Fz, F->data, F->dim);
  fmpz_set_mpz(w->q, q);
  fmpq_poly_set_fmpz_poly(&w->f, &w->Fz);
  fmpq_poly_scalar_div_fmpz(&w->f, &w->f, w->q);
  fmpz_set_ui(w->m, p);
  for (;;) {
    fmpz_mul(w->m, w->m, w->m);
    if ((long)fmpz_bits(w->m) > (long)maxbits) return 0;
    if (!fmpz_invmod(w->c, w->q, w->m)) return 0;
    fmpz_mod_ctx_set_modulus(w->ctx, w->m);
    fmpz_poly_scalar_mul_fmpz(&w->H, &w->Fz, w->c);
    fmpz_poly_scalar_mod_fmpz(&w->H, &w->H, w->m);
    for (int i = 0; i < r - 1; i++) hensel_step(w, i, i == 0 ? &w->H : w->B + (i - 1));
    // Reconstruction in the caller's order.
    int failed = -1, nfailed = 0;
    for (int j = 0; j < r; j++) {
      int k = pos[j];
      const fmpz_poly_struct *P = k < r - 1 ? w->A + k : w->B + (r - 2);
      if (!reconstruct(w->rec + j, P, w)) {
        nfailed++;
        failed = j;
      }
    }
    if (nfailed >= 2) continue;
    int j0 = failed;
    if (j0 < 0) {
      j0 = 0;
      for (int j = 1; j < r; j++)
        if (fmpq_poly_length(w->rec + j) > fmpq_poly_length(w->rec + j0)) j0 = j;
    }
    fmpq_poly_one(&w->prod);
    for (int j = 0; j < r; j++)
      if (j != j0) fmpq_poly_mul(&w->prod, &w->prod, w->rec + j);
    fmpq_poly_divrem(&w->quo, &w->rem, &w->f, &w->prod);
    if (fmpq_poly_is_zero(&w->rem)) {
      fmpq_poly_swap(w->rec + j0, &w->quo);
      return 1;
    }
  }
}

}  // namespace

int dup_bz_hensel_monic(dup_bz *factors, bz *dens, const dup_bz *F, const bz *q, const dup_zp64 *const *images, int r,
                        uint64_t p, int maxbits) {
  if (r < 2 || r > HENSEL_MAX_FACTORS) return 0;
  if (p < 2 || mpz_sgn(q) <= 0) return 0;
  // Monic images whose degrees add up to that of F.
  int degF = F->dim - 1;
  while (degF >= 0 && mpz_sgn(&F->data[degF]) == 0) degF--;
  long sum = 0;
  for (int j = 0; j < r; j++) {
    int d = zp_degree(images[j], p);
    if (d < 1 || images[j]->data[d] % p != 1) return 0;
    sum += d;
  }
  if (sum != degF) return 0;
  // f = F / q must be monic, as the product of monic factors.
  if (mpz_cmp(&F->data[degF], q) != 0) return 0;
  hensel_work w;
  memset(&w, 0, sizeof w);
  sarn_cleanup cl;
  sarn_cleanup_push(&cl, hensel_work_clear, &w);
  sarn::fmpz_enter();
  hensel_work_init(&w, r);
  int ok = lift(&w, F, q, images, r, p, maxbits);
  if (ok) {
    sarn::fmpz_to_heap();
    for (int j = 0; j < r; j++) {
      fmpq_poly_struct *g = w.rec + j;
      int n = (int)fmpq_poly_length(g);
      vec_bz_resize(factors + j, n, 0);
      for (int i = 0; i < n; i++) fmpz_get_mpz(&factors[j].data[i], g->coeffs + i);
      fmpz_get_mpz(&dens[j], g->den);
    }
    sarn::fmpz_clearing();
  }
  sarn_cleanup_pop(&cl);
  hensel_work_clear(&w);
  sarn::fmpz_leave();
  return ok;
}
