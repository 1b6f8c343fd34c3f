// Exact check of a decomposition against its two polynomials: asymptotic
// factor, strata, genericity of each level, covering of the squarefree
// resultant and the vanishing pattern of the principal coefficients.
#include <gmp.h>
#include <setjmp.h>

#include "bivariate/biv_dec.h"
#include "bivariate/biv_dec_impl.h"
#include "poly/dup_bz.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"

namespace {

// Degree after skipping zero top coefficients; -1 for zero.
int deg_of(const dup_bz *a) { return bz_array_degree(a->data, a->dim); }
bool is_const(const dup_bz *a) { return deg_of(a) <= 0; }

// A failed test's message, at verbosity 2 and above.
#define SAY(...)                                        \
  do {                                                  \
    if (sarn_alg_verbose > 1) sarn_printf(__VA_ARGS__); \
  } while (0)

// The primitive part of a, 1 when a is constant or empty.
void pp_or_one(dup_bz *r, const dup_bz *a) {
  if (is_const(a))
    dup_bz_one(r);
  else
    dup_bz_primitive_part(r, a);
}

// The checks, on temporaries of the heap level the caller opened.
int run_checks(const biv_dec *dec, const bup_bz *P, const bup_bz *Q, int with_asym) {
  const bup_bz *F = P, *G = Q;
  if (Q->dim > P->dim) {
    F = Q;
    G = P;
  }
  int q = G->dim - 1, n = dec->nlevels;
  int npsc = dec->psc.dim;
  if (q >= 1 && (n + 1 < q ? n + 1 : q) > npsc) return -1;
  if (deg_of(&dec->res) < 0) return 0;
  const dup_bz *lcF = F->dim > 0 ? &F->data[F->dim - 1] : nullptr;
  const dup_bz *lcG = q >= 0 ? &G->data[q] : nullptr;

  dup_bz Rs, rest, B, C, t, u, Pi, Fk, H, cl, tmp;
  dup_bz *all[] = {&Rs, &rest, &B, &C, &t, &u, &Pi, &Fk, &H, &cl, &tmp};
  for (dup_bz *d : all) vec_bz_init(d);
  bz z[1];
  mpz_init(z);
  dup_bz_squarefree_part(&Rs, &dec->res);
  vec_bz_set(&rest, &Rs);

  // Asymptotic factor.
  if (with_asym) {
    if (lcF) dup_bz_gcd(&B, &Rs, lcF);
    if (lcF && !is_const(&B))
      dup_bz_div(&rest, &Rs, &B);
    else
      dup_bz_one(&B);
    if (q >= 1)
      dup_bz_gcd(&C, &rest, lcG);
    else
      dup_bz_one(&C);
    dup_bz_mul(&t, &B, &C);
    pp_or_one(&u, &t);
    pp_or_one(&t, &dec->asym);
    if (!dup_bz_equal(&u, &t)) {
      SAY("[certification: the asymptotic factor] ");
      return 0;
    }
  } else if (!is_const(&dec->asym)) {
    return 0;
  }

  // Levels.
  dup_bz_one(&Pi);
  for (int k = 1; k <= n; k++) {
    const dup_bz *Gk = k - 1 < dec->generic.dim ? &dec->generic.data[k - 1] : nullptr;
    const dup_bz *Nk = k - 1 < dec->nongeneric.dim ? &dec->nongeneric.data[k - 1] : nullptr;
    bool hasG = Gk && deg_of(Gk) >= 0, hasN = Nk && deg_of(Nk) >= 0;
    dup_bz_one(&t);
    if (hasG) dup_bz_mul(&t, &t, Gk);
    if (hasN) dup_bz_mul(&t, &t, Nk);
    pp_or_one(&Fk, &t);
    dup_bz_mul(&Pi, &Pi, &Fk);
    if (is_const(&Fk)) continue;
    // The stratum: the coefficient that must not vanish on the level.
    bool ok = k <= q;
    if (ok) {
      const dup_bz *c = k < q ? &dec->psc.data[k] : lcG;
      ok = deg_of(c) >= 0;
      if (ok && !is_const(c) && !dup_bz_coprime_mod_p(&Fk, c)) {
        dup_bz_gcd(&t, &Fk, c);
        ok = is_const(&t);
      }
    }
    if (!ok) {
      SAY("[certification: the stratum of level %d] ", k);
      return 0;
    }
    if (k == 1) {
      if (hasN && !is_const(Nk)) return 0;
      continue;
    }
    const bup_bz *S = dec->blocks ? &dec->blocks[k - 1] : nullptr;
    if (!S || S->dim != k + 1) return 0;
    if (hasN && !is_const(Nk))
      vec_bz_set(&H, Nk);
    else
      dup_bz_one(&H);
    bool genG = hasG && !is_const(Gk);
    for (int l = 0; l <= k - 2; l++) {
      cofactor(&cl, S, k, l, &tmp, z);
      if (deg_of(&cl) < 0) continue;
      if (genG && !dup_bz_divides(&cl, Gk)) {
        SAY("[certification: the generic factor of level %d] ", k);
        return 0;
      }
      if (!is_const(&H)) dup_bz_gcd(&H, &H, &cl);
    }
    if (!is_const(&H)) {
      SAY("[certification: the rest of level %d] ", k);
      return 0;
    }
  }

  // The strata lie in the squarefree resultant.
  if (!dup_bz_divides(&rest, &Pi)) {
    SAY("[certification: the strata] ");
    return 0;
  }
  // The roots left must be roots of lc_y(G) with every psc vanishing.
  dup_bz &M = u;
  dup_bz_div(&M, &rest, &Pi);
  if (!is_const(&M)) {
    bool pass = q >= 1 && q <= npsc && with_asym && dup_bz_divides(lcG, &M);
    if (!pass) {
      SAY("[certification: the roots left] ");
      return 0;
    }
  }
  // psc_i vanishes on the roots left and on the levels above i.
  int top = q < npsc ? q : npsc;
  for (int i = 0; i < top; i++) {
    const dup_bz *pi = &dec->psc.data[i];
    if (deg_of(pi) < 0) continue;
    vec_bz_set(&t, &M);
    for (int k = i + 1; k <= n; k++) {
      const dup_bz *Gk = k - 1 < dec->generic.dim ? &dec->generic.data[k - 1] : nullptr;
      const dup_bz *Nk = k - 1 < dec->nongeneric.dim ? &dec->nongeneric.data[k - 1] : nullptr;
      dup_bz_one(&C);
      if (Gk && deg_of(Gk) >= 0) dup_bz_mul(&C, &C, Gk);
      if (Nk && deg_of(Nk) >= 0) dup_bz_mul(&C, &C, Nk);
      pp_or_one(&Fk, &C);
      dup_bz_mul(&t, &t, &Fk);
    }
    if (!is_const(&t) && !dup_bz_divides(pi, &t)) {
      SAY("[certification: sres_%d] ", i);
      return 0;
    }
  }
  return 1;
}

}  // namespace

int dec_check(const biv_dec *dec, const bup_bz *P, const bup_bz *Q, int with_asym) {
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  int r = run_checks(dec, P, Q, with_asym);
  restore_heap(h);
  unmark_heap(h);
  return r;
}

int biv_dec_check(const biv_dec *dec, const bup_bz *P, const bup_bz *Q) {
  vemo_heap *h = sarn_default_heap();
  sarn_thread_state *ts = &sarn_ts;
  int own_host = ts->_sarn_host_depth;
  mark_heap(h);
  volatile int result = 0;
  sarn_error_frame fr;
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    result = dec_check(dec, P, Q, 1);
    sarn_error_clear(&fr);
  } else {
    result = sarn_frame_status(&fr, own_host);
  }
  sarn_level_end(h, 0);
  return result;
}
