// The regular gcd modulo a prime: the squarefree resultant split into strata
// by the degree of the gcd in y, every level read from one sweep table.
#include "poly/bup_rgcd.h"

#include "poly/bup_impl.h"
#include "poly/bup_zp.h"

namespace sarn {
namespace {

// Splits the roots of the resultant of two bivariate polynomials by the degree in y of their gcd
// there. The exported functions forward to RegularGcd::run, which reaches the functions of each
// residue width through RgcdOps. run orders the operands, opens one sweep table, reads the
// resultant from it and reduces that to its squarefree part. It then climbs the levels, moving the
// roots settled at each into a factor with its generator. The table must stay open until the last
// level is read.
template <class W>
struct RgcdOps;

// The argument is both a residue type and part of the pasted names, so it must be spelled exactly
// as in those names.
#define SARN_RGCD_OPS(dom)                                                 \
  template <>                                                              \
  struct RgcdOps<dom> {                                                    \
    using B = bup_##dom;                                                   \
    using P = dup_##dom;                                                   \
    using S = bup_##dom##_sweep;                                           \
    using L = bivlex_##dom;                                                \
    static constexpr auto sweep_init = bup_##dom##_sweep_init;             \
    static constexpr auto sweep_res = bup_##dom##_sweep_res;               \
    static constexpr auto sweep_lc = bup_##dom##_sweep_lc;                 \
    static constexpr auto sweep_level = bup_##dom##_sweep_level;           \
    static constexpr auto sweep_clear = bup_##dom##_sweep_clear;           \
    static constexpr auto subres_sweep = bup_##dom##_subres_sweep;         \
    static constexpr auto gcd = dup_##dom##_gcd;                           \
    static constexpr auto divexact = dup_##dom##_divexact;                 \
    static constexpr auto squarefree_part = dup_##dom##_squarefree_part;   \
    static constexpr auto mul = dup_##dom##_mul;                           \
  };

SARN_RGCD_OPS(zp64)
SARN_RGCD_OPS(zp32)

template <class W>
struct RegularGcd {
  using O = RgcdOps<W>;
  using B = typename O::B;
  using P = typename O::P;
  using S = typename O::S;
  using L = typename O::L;
  using PV = Vec<W>;   // a polynomial in x as a record
  using BV = Vec<P>;   // a bivariate polynomial, or a list of polynomials in x

  // Needs a record that run has reset. A second call does nothing, since gens is then null and
  // ngens 0.
  static void clear(L *st) {
    for (int k = 0; k < st->ngens; k++) BV::clear(&st->gens[k]);
    if (st->gens) vemo_free(st->gens, heap());
    st->gens = nullptr;
    st->ngens = 0;
  }

  // psc := s_0 .. s_(npsc-1) from an open table.
  static void fill_psc(B *psc, const S *sw, int npsc) {
    BV::resize(psc, npsc, 0);
    for (int i = 0; i < npsc; i++) O::sweep_lc(&psc->data[i], sw, i);
  }

  // R := Res_y(F, G) without a table of its own when dG <= 0.
  static void small_resultant(P *r, const B *F, const B *G) {
    // The sweep refuses an operand without coefficients, so the zero resultant is written here.
    if (G->dim == 0)
      PV::resize(r, 0, 0);
    else
      O::subres_sweep(r, nullptr, 0, F, G);
  }

  static int run(P *res, P *sqf, B *factors, L *st, const B *A, const B *Bq, int limit, P *lcfac, B *psc, int npsc,
                 int *deg) {
    const B *F = A, *G = Bq;
    // Same order as in the sweep, ties included, so lcF, lcG and the top generator match the
    // table's levels.
    if (Bq->dim > A->dim) {
      F = Bq;
      G = A;
    }
    int dF = F->dim - 1, dG = G->dim - 1;
    if (dF <= 0 && dG <= 0) sarn_raise(SARN_EINPUT, "neither polynomial involves the variable to eliminate");
    int kmax;
    // Level dG is G itself and the sweep rejects an index of dG or more. With dG = 3, limit 2
    // gives kmax 2, while limit 0 becomes 3 with kmax still 2.
    if (limit > 0 && limit < dG) {
      kmax = limit;
    } else {
      limit = dG;
      kmax = dG - 1;
    }
    if (npsc < 0 || npsc > dG) npsc = dG;

    // Resultant mode.
    if (!factors) {
      if (dG <= 0) {
        if (res) small_resultant(res, F, G);
        if (psc) BV::resize(psc, 0, 0);
        return BUP_RGCD_COMPLETE;
      }
      S sw;
      O::sweep_init(&sw, F, G, psc && npsc > 1 ? npsc - 1 : 0, 1);
      if (res) O::sweep_res(res, &sw);
      if (psc) fill_psc(psc, &sw, npsc);
      O::sweep_clear(&sw);
      return BUP_RGCD_COMPLETE;
    }

    // Strata mode.
    st->ngens = 0;
    st->var = 1;
    st->gens = nullptr;
    BV::resize(factors, 0, 0);
    P R, s, g, c;
    PV::init(&R);
    PV::init(&s);
    PV::init(&g);
    PV::init(&c);
    S sw;
    bool open = dG >= 1;
    if (open) {
      // The table must cover both the strata and psc: dG = 5, limit = 2, npsc = 5 opens levels up
      // to 4.
      O::sweep_init(&sw, F, G, psc && npsc - 1 > kmax ? npsc - 1 : kmax, 1);
      O::sweep_res(&R, &sw);
      if (psc) fill_psc(psc, &sw, npsc);
    } else {
      small_resultant(&R, F, G);
      if (psc) BV::resize(psc, 0, 0);
    }
    // A non-zero constant passes when psc is given; s then has no roots and the loop ends at once
    // with no strata.
    if (R.dim <= 1 && (R.dim == 0 || !psc)) {
      if (open) O::sweep_clear(&sw);
      bool zero = R.dim == 0;
      PV::clear(&R);
      if (zero) sarn_raise(SARN_ENOTZERODIM, "the resultant vanishes: the two polynomials have a common factor");
      sarn_raise(SARN_ENOSOL, "the resultant is a constant");
    }
    O::squarefree_part(sqf, &R);
    if (deg) *deg = sqf->dim - 1;
    if (res) PV::set(res, &R);
    const P *lcF = &F->data[dF], *lcG = dG >= 0 ? &G->data[dG] : nullptr;
    // Roots of lc(F) leave sqf, those of lc(G) stay. With sqf = (x-1)(x-2)(x-3), lc(F) = x-1 and
    // lc(G) = x-2, lcfac is (x-1)(x-2) and sqf becomes (x-2)(x-3).
    if (lcfac) {
      O::gcd(lcfac, sqf, lcF);
      O::divexact(sqf, sqf, lcfac);
      if (dG >= 1) {
        O::gcd(&g, sqf, lcG);
        O::mul(lcfac, lcfac, &g);
      }
    }
    PV::set(&s, sqf);
    // At most one generator per level 1 .. dG, or a single one when dG = 0, so dG + 1 slots
    // suffice.
    st->gens = (B *)vemo_alloc((uint32_t)((size_t)(dG + 1) * sizeof(B)), heap());
    int first = dG >= 1 ? 1 : dF, last = dG >= 1 ? limit : dF, result = BUP_RGCD_COMPLETE;
    // On entry to level n, s holds the roots at which the earlier levels' coefficients all vanish.
    // Testing s before n lets a last level that takes every root count as complete.
    for (int n = first;; n++) {
      if (s.dim <= 1) {
        result = BUP_RGCD_COMPLETE;
        break;
      }
      if (n > last) {
        result = BUP_RGCD_PARTIAL;
        break;
      }
      const P *cn = &c;
      if (dG >= 1 && n < dG)
        O::sweep_lc(&c, &sw, n);
      else
        cn = dG >= 1 ? lcG : lcF;
      if (cn->dim == 0) continue;
      // g keeps the roots where the coefficient vanishes, and s / g those settled here. For s =
      // (x-1)(x-2) and coefficient x-2, the factor is x-1 and x-2 goes on to the next level.
      O::gcd(&g, &s, cn);
      if (g.dim == s.dim) continue;
      int nf = factors->dim;
      BV::resize(factors, nf + 1, 0);
      O::divexact(&factors->data[nf], &s, &g);
      B *gen = &st->gens[st->ngens];
      BV::init(gen);
      if (dG >= 1 && n < dG)
        O::sweep_level(gen, &sw, n);
      else
        BV::set(gen, dG >= 1 ? G : F);
      // Counted only once built, so clear never meets a half-made generator.
      st->ngens++;
      PV::swap(&s, &g);
    }
    if (open) O::sweep_clear(&sw);
    PV::clear(&c);
    PV::clear(&g);
    PV::clear(&s);
    PV::clear(&R);
    return result;
  }
};

}  // namespace
}  // namespace sarn

#define SARN_BUP_RGCD_DEFINE(dom)                                                                                 \
  void bivlex_##dom##_clear(bivlex_##dom *strata) { sarn::RegularGcd<dom>::clear(strata); }                       \
  int bup_##dom##_regular_gcd(dup_##dom *res, dup_##dom *sqf, bup_##dom *factors, bivlex_##dom *strata,           \
                              const bup_##dom *A, const bup_##dom *B, int limit, dup_##dom *lcfac, bup_##dom *psc, \
                              int npsc, int *deg) {                                                               \
    return sarn::RegularGcd<dom>::run(res, sqf, factors, strata, A, B, limit, lcfac, psc, npsc, deg);             \
  }

extern "C" {
SARN_BUP_RGCD_DEFINE(zp64)
SARN_BUP_RGCD_DEFINE(zp32)
}
