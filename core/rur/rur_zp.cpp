// The records and pieces of the RUR modulo a prime, written once over the
// residues modulo a 32- or 64-bit prime: squarefree eliminant, separation
// test of a stratum, coordinates from strata and of linear variables,
// multiplicity factors, packing and assembly, the check against a system
// (32-bit) and the text writers.
#include "rur/rur_zp.h"

#include <string.h>

#include "poly/bup_impl.h"
#include "poly/bup_zp.h"
#include "poly/dup_zp.h"
#include "poly/dup_zp_sqf.h"
#include "quotient/rur_steps_impl.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_sort.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"
#include "types/elem_impl.h"
#include "types/vec_impl.h"

namespace sarn {
namespace {

// Builds the parts of a rational parameterization modulo the calling thread's current prime and
// tests a finished one against a system. An eliminant f comes from its lower coefficients; each
// coordinate becomes a numerator over f', read off bivariate generators or combined from earlier
// numerators. These numerators wait in a per-variable array until pack_coords moves them behind f,
// and assemble then spreads them to one per input variable. Rur<W> holds the algorithms once,
// RurOps binds them to the arithmetic of one residue width, and C wrappers export both widths. The
// check substitutes the coordinates into the system's terms modulo f.
template <class W>
struct RurOps;

// Binds the dup_<dom> functions as compile-time constants under width-free names, so Rur<W> can
// call O::mul or O::gcd for either width. The specialization is keyed by dom but looked up by W,
// so zp32 and zp64 must be the same types as uint32_t and uint64_t. An operation newly used in Rur
// needs an entry here first.
#define SARN_RUR_OPS(dom)                                                           \
  template <>                                                                       \
  struct RurOps<dom> {                                                              \
    using P = dup_##dom;                                                            \
    using B = bup_##dom;                                                            \
    using L = bivlex_##dom;                                                         \
    using R = rurparam_##dom;                                                       \
    using U = rur_##dom;                                                            \
    static constexpr auto normalize = dup_##dom##_normalize;                        \
    static constexpr auto one = dup_##dom##_one;                                    \
    static constexpr auto set_coeff = dup_##dom##_set_coeff;                        \
    static constexpr auto add = dup_##dom##_add;                                    \
    static constexpr auto neg = dup_##dom##_neg;                                    \
    static constexpr auto equal = dup_##dom##_equal;                                \
    static constexpr auto scalar_mul = dup_##dom##_scalar_mul;                      \
    static constexpr auto scalar_mul_add = dup_##dom##_scalar_mul_add;              \
    static constexpr auto shift_left = dup_##dom##_shift_left;                      \
    static constexpr auto derivative = dup_##dom##_derivative;                      \
    static constexpr auto mul = dup_##dom##_mul;                                    \
    static constexpr auto mulmod = dup_##dom##_mulmod;                              \
    static constexpr auto rem = dup_##dom##_rem;                                    \
    static constexpr auto gcd = dup_##dom##_gcd;                                    \
    static constexpr auto invmod = dup_##dom##_invmod;                              \
    static constexpr auto divexact = dup_##dom##_divexact;                          \
    static constexpr auto squarefree_part = dup_##dom##_squarefree_part;            \
    static constexpr auto sqf_decomposition = dup_##dom##_squarefree_decomposition; \
  };

SARN_RUR_OPS(zp32)
SARN_RUR_OPS(zp64)

template <class W>
struct Rur {
  using O = RurOps<W>;
  using P = typename O::P;
  using B = typename O::B;
  using L = typename O::L;
  using R = typename O::R;
  using U = typename O::U;
  using E = Elem<W>;
  using PV = Vec<W>;
  using BV = Vec<P>;
  using IV = Vec<intgr>;

  // Relies on a normalized polynomial: zero has length 0 and so degree -1, a nonzero constant has
  // degree 0. Tests of the form deg < 1 therefore catch both.
  static int deg(const P *a) { return a->dim - 1; }

  // k reduced modulo the prime.
  static W small(int k) {
    // The cast to unsigned requires k >= 0; the callers pass x-degrees and the counters derived
    // from them. The result is 0 when the prime divides k.
    W r;
    E::set_ui(&r, (unsigned)k);
    return r;
  }

  // r = a b mod m for any a, b (reduced first); m of degree >= 1.
  static void mulmod(P *r, const P *a, const P *b, const P *m) {
    // The reduced operands live in x and y, and r is written only by the last product. So r may be
    // a or b, which callers use to multiply in place, but it must not be m.
    P x, y;
    PV::init(&x);
    PV::init(&y);
    O::rem(&x, a, m);
    O::rem(&y, b, m);
    O::mulmod(r, &x, &y, m);
    PV::clear(&x);
    PV::clear(&y);
  }

  // The lists are set to empty without freeing anything, so a record that already holds data must
  // go through param_clear instead.
  static void param_init(R *p) {
    BV::init(&p->polys);
    BV::init(&p->mfac);
    IV::init(&p->mfac_exps);
    p->sep = -1;
    p->fail_var = -1;
    p->ok = 0;
    p->D = -1;
  }

  static void param_clear(R *p) {
    BV::clear(&p->polys);
    BV::clear(&p->mfac);
    IV::clear(&p->mfac_exps);
    p->sep = -1;
    p->fail_var = -1;
    p->ok = 0;
  }

  static void param_set_root(R *p) {
    BV::set_root(&p->polys);
    BV::set_root(&p->mfac);
    IV::set_root(&p->mfac_exps);
  }

  // D keeps its old value here; only nvars and sep_var show that the record is empty.
  static void rur_clear(U *u) {
    IV::clear(&u->form);
    BV::clear(&u->polys);
    BV::clear(&u->mfac);
    IV::clear(&u->mfac_exps);
    u->nvars = 0;
    u->sep_var = -1;
  }

  static void rur_set_root(U *u) {
    IV::set_root(&u->form);
    BV::set_root(&u->polys);
    BV::set_root(&u->mfac);
    IV::set_root(&u->mfac_exps);
  }

  static void monic_from_low(P *out, const P *low) {
    // The length is read before anything is written, because out may be low itself. The length
    // fixes the degree, so zeros at the top count: low = (6, 0) gives t^2 + 6, not t + 6, and an
    // empty low gives the constant 1.
    const int n = low->dim;
    if (out != low) PV::set(out, low);
    W one;
    E::set_ui(&one, 1);
    O::set_coeff(out, n, &one);
  }

  static void squarefree_minpoly(P *out, const P *low) {
    // For a minimal polynomial t^2 (t - 1), that is low = (0, 0, -1), the result is t (t - 1).
    // Later steps divide by f' modulo f, which is possible only after repeated roots are gone.
    rur_step s = rur_step_begin();
    P m;
    PV::init(&m);
    monic_from_low(&m, low);
    O::squarefree_part(out, &m);
    PV::clear(&m);
    rur_step_end(&s, RUR_STEP_MINPOLY);
  }

  // Writes S = c_k x^k + ... + c_0 and compares it with c_k (x + s)^k, where s = c_{k-1} / (k c_k)
  // is the only candidate. Successive coefficients of such a power satisfy i c_{j-1} = j s c_j
  // with j = k - i + 1, so no binomials or powers of s are needed. For x^2 - 6x + 9, s = -3 and
  // the one step compares 2 * 9 with 1 * (-3) * (-6), both 18.
  static int separated(const B *S, const P *fk) {
    const int k = S->dim - 1;
    if (k < 1) return 0;
    if (deg(fk) < 1) return 1;  // nothing lies over a constant factor
    P lk, inv, s, a, b;
    PV::init(&lk);
    PV::init(&inv);
    PV::init(&s);
    PV::init(&a);
    PV::init(&b);
    W kk = small(k);
    O::scalar_mul(&lk, &S->data[k], &kk);
    // The inverse fails when c_k shares a root with fk or when the prime divides k. Both are
    // reported as a prime problem rather than as "not separated". The temporaries are cleared
    // first because control does not come back from the raise.
    if (!O::invmod(&inv, &lk, fk)) {
      PV::clear(&lk);
      PV::clear(&inv);
      PV::clear(&s);
      PV::clear(&a);
      PV::clear(&b);
      sarn_raise(SARN_EPRIME, "separation test: %d lc is not invertible modulo f", k);
    }
    mulmod(&s, &S->data[k - 1], &inv, fk);  // s = -a(t)
    int ok = 1;
    // Starts at i = 2 because the relation for i = 1 is the definition of s. For k = 1 the loop is
    // empty and S, being linear in x, passes.
    for (int i = 2; i <= k && ok; i++) {
      const int j = k - i + 1;
      W ii = small(i), jj = small(j);
      O::scalar_mul(&a, &S->data[j - 1], &ii);
      mulmod(&b, &s, &S->data[j], fk);
      W mj;
      E::neg(&mj, &jj);
      O::scalar_mul_add(&a, &a, &b, &mj);
      // The product b is already reduced but the coefficient c_{j-1} need not be, so the
      // difference has to be reduced before its length can decide whether it is zero modulo fk.
      O::rem(&a, &a, fk);
      if (a.dim != 0) ok = 0;
    }
    PV::clear(&lk);
    PV::clear(&inv);
    PV::clear(&s);
    PV::clear(&a);
    PV::clear(&b);
    return ok;
  }

  // On the stratum f_i the generator of x-degree k gives x = -c_{k-1} / (k c_k). The per-stratum
  // fractions are merged into one, s0 / s1, with term i weighted by the product Pr of the earlier
  // strata, and g = -(s0 / s1) f' mod f. With test <= 0 no power test is made, and the value is
  // then the mean of the x-roots over each t. On a return of 0 or -1, g is left untouched.
  static int coord_from_strata(P *g, const P *f, const L *biv, const B *strata, int test) {
    rur_step st = rur_step_begin();
    const int n = biv->ngens;
    B derived;
    BV::init(&derived);
    P r, c, fp, Pr, s0, s1, tmp, lk;
    P *all[] = {&r, &c, &fp, &Pr, &s0, &s1, &tmp, &lk};
    for (P *x : all) PV::init(x);
    auto release = [&] {
      for (P *x : all) PV::clear(x);
      BV::clear(&derived);
    };
    if (!strata) {
      BV::resize(&derived, n, 0);
      // r holds the part of f no generator has claimed yet. Generator i takes the roots where its
      // leading coefficient does not vanish, r / c, and passes on c, where it does. With f = (t -
      // 1)(t - 2) and a first leading coefficient t - 1, the first stratum is t - 2 and t - 1 goes
      // to the next generator.
      PV::set(&r, f);
      for (int i = 0; i < n; i++) {
        const B *S = &biv->gens[i];
        if (S->dim - 1 < 1) {
          release();
          sarn_raise(SARN_EINPUT, "bivariate generator of degree 0 in x_j: the eliminant is passed apart");
        }
        O::gcd(&c, &r, &S->data[S->dim - 1]);
        O::divexact(&derived.data[i], &r, &c);
        PV::set(&r, &c);
      }
      // Some roots of f make the leading coefficient of every generator vanish, so no generator
      // gives a value there. This ends the call with -1, distinct from the 0 of a failed power
      // test.
      if (deg(&r) >= 1) {
        release();
        rur_step_end(&st, RUR_STEP_COORD);
        return -1;
      }
      strata = &derived;
    }
    O::derivative(&fp, f);
    // Pr starts at 1 and is multiplied by a stratum only after that stratum's terms are added.
    // Terms of later generators thus vanish on the earlier strata. On the later strata the terms
    // of an earlier generator must vanish by themselves, through its two top coefficients, or the
    // merged fraction would be wrong there.
    O::one(&Pr);
    for (int i = 0; i < n && i < strata->dim; i++) {
      const P *fi = &strata->data[i];
      if (deg(fi) < 1) continue;
      const B *S = &biv->gens[i];
      if (test > 0 && !separated(S, fi)) {
        release();
        rur_step_end(&st, RUR_STEP_COORD);
        return 0;
      }
      const int k = S->dim - 1;
      W kk = small(k);
      O::scalar_mul(&lk, &S->data[k], &kk);
      mulmod(&tmp, &lk, &Pr, f);
      O::add(&s1, &s1, &tmp);
      mulmod(&tmp, &S->data[k - 1], &Pr, f);
      O::add(&s0, &s0, &tmp);
      O::mul(&Pr, &Pr, fi);
    }
    // One inversion serves all strata. It fails, for instance, when the prime divides the x-degree
    // k of a derived stratum, since k c_k and with it s1 is then 0 on those roots.
    if (!O::invmod(&tmp, &s1, f)) {
      release();
      sarn_raise(SARN_EPRIME, "parameterization: s1 is not invertible modulo f");
    }
    mulmod(&c, &s0, &tmp, f);
    mulmod(&c, &c, &fp, f);
    O::neg(g, &c);
    release();
    rur_step_end(&st, RUR_STEP_COORD);
    return 1;
  }

  // All numerators share the denominator f', so the constant enters as c0 f' and the others add
  // linearly: x = 2 + 3y gives g_x = 2 f' + 3 g_y. The entry of coords for sep is never read, its
  // numerator t f' mod f being built here, so that slot may still be empty.
  static void linear_coord(P *g, const P *f, W c0, const int *vars, const W *coefs, int count, int sep,
                           const P *coords) {
    rur_step st = rur_step_begin();
    P acc, fp, tf, tmp;
    PV::init(&acc);
    PV::init(&fp);
    PV::init(&tf);
    PV::init(&tmp);
    O::derivative(&fp, f);
    O::scalar_mul(&acc, &fp, &c0);
    for (int i = 0; i < count; i++) {
      if (coefs[i] == 0) continue;
      const P *gv = &coords[vars[i]];
      if (vars[i] == sep) {
        O::shift_left(&tf, &fp, 1);
        O::rem(&tf, &tf, f);
        gv = &tf;
      }
      O::scalar_mul_add(&acc, &acc, gv, &coefs[i]);
    }
    O::rem(g, &acc, f);
    PV::clear(&acc);
    PV::clear(&fp);
    PV::clear(&tf);
    PV::clear(&tmp);
    rur_step_end(&st, RUR_STEP_COORD);
  }

  static P *coords_init(int n) {
    // At least one slot is requested, so n = 0 still returns an array that can be freed.
    // coords_clear needs the same n, as the array does not record its length.
    P *c = (P *)vemo_alloc((uint32_t)((size_t)(n > 0 ? n : 1) * sizeof(P)), heap());
    if (!c) sarn_raise(SARN_ENOMEM, "a coordinate array of %d polynomials", n);
    for (int i = 0; i < n; i++) PV::init(&c[i]);
    return c;
  }

  static void coords_clear(P *c, int n) {
    if (!c) return;
    for (int i = 0; i < n; i++) PV::clear(&c[i]);
    vemo_free(c, heap());
  }

  static void multiplicities(B *mfac, vec_intgr *mult, const P *chi, const P *f) {
    rur_step st = rur_step_begin();
    // Equal degrees are taken to mean chi = f, both being monic and f the squarefree part of chi.
    // The decomposition is skipped and f becomes the single factor with exponent 1.
    if (deg(chi) == deg(f)) {
      BV::resize(mfac, 1, 0);
      PV::set(&mfac->data[0], f);
      IV::resize(mult, 1, 0);
      mult->data[0] = 1;
      rur_step_end(&st, RUR_STEP_CHARPOLY);
      return;
    }
    // Bounds the number of distinct multiplicities: r different exponents need a degree of at
    // least 1 + 2 + ... + r. Degree 10 gives cap = 4, since 1 + 2 + 3 + 4 = 10 and a fifth would
    // need 15; degree 9 gives 3.
    int cap = 1;
    while ((int64_t)(cap + 1) * (cap + 2) / 2 <= deg(chi)) cap++;
    P *fac = coords_init(cap);
    int *exps = (int *)vemo_alloc((uint32_t)((size_t)cap * sizeof(int)), heap());
    if (!exps) sarn_raise(SARN_ENOMEM, "the exponents of %d factors", cap);
    const int cnt = O::sqf_decomposition(fac, exps, cap, chi);
    BV::resize(mfac, cnt, 0);
    IV::resize(mult, cnt, 0);
    P prod;
    PV::init(&prod);
    O::one(&prod);
    for (int i = 0; i < cnt; i++) {
      // Swapping moves the factor's storage into mfac without a copy, and whatever the slot held
      // before is released with fac below.
      PV::swap(&mfac->data[i], &fac[i]);
      mult->data[i] = exps[i];
      O::mul(&prod, &prod, &mfac->data[i]);
    }
    // Ties chi to f: the product without exponents must be the eliminant. A mismatch means the two
    // polynomials do not belong to the same element. The temporaries are freed before the error is
    // raised.
    const int same = O::equal(&prod, f);
    PV::clear(&prod);
    vemo_free(exps, heap());
    coords_clear(fac, cap);
    if (!same)
      sarn_raise(SARN_EINTERNAL,
                 "the squarefree factors of the characteristic polynomial do not multiply to the eliminant");
    rur_step_end(&st, RUR_STEP_CHARPOLY);
  }

  static void multiplicities_of_chi(R *param, const P *chi, const P *f, int D) {
    // A characteristic polynomial has the dimension of the quotient as its degree, so the
    // exponents weighted by factor degrees add up to D only if this holds.
    if (deg(chi) != D)
      sarn_raise(SARN_EINTERNAL, "characteristic polynomial of degree %d on a quotient of dimension %d", deg(chi), D);
    multiplicities(&param->mfac, &param->mfac_exps, chi, f);
  }

  static void pack_coords(R *param, P *coords, int n, int sep) {
    if (param->polys.dim < 1) BV::resize(&param->polys, 1, 0);
    BV::resize(&param->polys, n, 0);
    // Slot 0 stays f. For n = 3 and sep = 1, coords[0] goes to slot 1 and coords[2] to slot 2. The
    // bound k < n keeps the writes inside the list when sep matches no variable; the last
    // coordinate then stays behind. The swap leaves the old slot contents in coords, which the
    // caller still has to clear.
    int k = 1;
    for (int i = 0; i < n && k < n; i++) {
      if (i == sep) continue;
      PV::swap(&param->polys.data[k++], &coords[i]);
    }
  }

  // Only the polynomials and multiplicities are written; nvars, form, sep_var and D must be set by
  // the caller. With sep = -1 every variable takes an entry of param, which then needs n + 1
  // polynomials.
  static void assemble(U *u, const R *param, int n, int sep) {
    BV::resize(&u->polys, n + 1, 0);
    const P *f = &param->polys.data[0];
    PV::set(&u->polys.data[0], f);
    int next = 1;
    for (int i = 0; i < n; i++) {
      P *out = &u->polys.data[i + 1];
      if (i == sep) {
        // Here t f' is not reduced modulo f, unlike in linear_coord, so it can reach the degree of
        // f itself. Both forms have the same value at the roots.
        O::derivative(out, f);
        O::shift_left(out, out, 1);
      } else {
        PV::set(out, &param->polys.data[next++]);
      }
    }
    BV::set(&u->mfac, &param->mfac);
    IV::set(&u->mfac_exps, &param->mfac_exps);
  }

  static void write_poly(FILE *o, const P *a) {
    fprintf(o, " %d", a->dim);
    // Widening to unsigned long long lets one format serve both residue widths. The zero
    // polynomial prints as a lone length 0.
    for (int i = 0; i < a->dim; i++) fprintf(o, " %llu", (unsigned long long)a->data[i]);
  }

  static void write_mfac(FILE *o, const B *mfac, const vec_intgr *exps) {
    for (int i = 0; i < mfac->dim; i++) {
      fprintf(o, "mfac %d", i < exps->dim ? exps->data[i] : 0);
      write_poly(o, &mfac->data[i]);
      fputc('\n', o);
    }
  }

  static void param_write(FILE *o, const R *p, int n) {
    // Variables are numbered from 1 in the text, so an unset sep prints as 0. For n = 3 and sep =
    // 1 the lines are "sep 2", "f", "num 1" and "num 3"; a numerator not present yet leaves its
    // line without a polynomial.
    fprintf(o, "sep %d\n", p->sep + 1);
    fputs("f", o);
    if (p->polys.dim > 0) write_poly(o, &p->polys.data[0]);
    fputc('\n', o);
    int next = 1;
    for (int k = 0; k < n; k++) {
      if (k == p->sep) continue;
      fprintf(o, "num %d", k + 1);
      if (next < p->polys.dim) write_poly(o, &p->polys.data[next++]);
      fputc('\n', o);
    }
    write_mfac(o, &p->mfac, &p->mfac_exps);
  }

  static void rur_write(FILE *o, const U *u) {
    fputs("sep_lin", o);
    for (int i = 0; i < u->nvars && i < u->form.dim; i++) fprintf(o, " %d", u->form.data[i]);
    fprintf(o, "\nsep_var %d\n", u->sep_var + 1);
    fputs("f", o);
    if (u->polys.dim > 0) write_poly(o, &u->polys.data[0]);
    fputc('\n', o);
    // polys[0] is f, so index i is already the 1-based number of the variable.
    for (int i = 1; i <= u->nvars; i++) {
      fprintf(o, "num %d", i);
      if (i < u->polys.dim) write_poly(o, &u->polys.data[i]);
      fputc('\n', o);
    }
    write_mfac(o, &u->mfac, &u->mfac_exps);
  }
};

using R32 = Rur<uint32_t>;

// The exponent rows of a system's terms, compared bytewise.
struct RowOrder {
  const int *exps;
  int nvars;
};

// Bytewise order need not be the numeric order of the exponents. That is enough here, because the
// sort only has to bring equal rows next to each other.
int row_cmp(void *ctx, uint32_t a, uint32_t b) {
  const RowOrder *o = (const RowOrder *)ctx;
  return memcmp(o->exps + (size_t)a * o->nvars, o->exps + (size_t)b * o->nvars, (size_t)o->nvars * sizeof(int));
}

// The check with everything on the heap above the caller's mark.
int check_body(const polys_zp32 *sys, const bup_zp32 *polys, int sep) {
  using P = dup_zp32;
  using PV = Vec<uint32_t>;
  // The polynomials allocated below are not cleared on any return path; check_res frees them all
  // by restoring the heap to its mark. Calling this function without that mark would leave them on
  // the heap.
  const int n = sys->nvars;
  const int want = sep >= 0 ? n : n + 1;
  if (polys->dim != want || (sep >= n)) return 0;
  const P *f = &polys->data[0];
  if (f->dim < 2) return 0;
  P fp, g, finv;
  PV::init(&fp);
  PV::init(&g);
  PV::init(&finv);
  dup_zp32_derivative(&fp, f);
  dup_zp32_gcd(&g, f, &fp);
  // A gcd of length 1 is a nonzero constant, so f is squarefree and f' can be inverted modulo f.
  // Otherwise g_i / f' has no meaning at some root and the representation is rejected.
  if (g.dim != 1 || !dup_zp32_invmod(&finv, &fp, f)) return 0;
  // The value of every variable as a polynomial in t.
  P *x = R32::coords_init(n);
  int next = 1;
  for (int i = 0; i < n; i++) {
    if (i == sep) {
      // Multiplying t f' by the inverse of f' leaves t mod f, so the separating variable passes
      // through the same formula as the others.
      dup_zp32_shift_left(&x[i], &fp, 1);
      R32::mulmod(&x[i], &x[i], &finv, f);
    } else {
      R32::mulmod(&x[i], &polys->data[next++], &finv, f);
    }
  }
  // The last offset is the number of terms of the whole system. Row t of exps holds the n
  // exponents of term t.
  const int T = sys->offsets.dim > 0 ? sys->offsets.data[sys->npolys] : 0;
  const int *exps = sys->exps.data;
  // The powers x_i^0 .. x_i^e_i, e_i the largest exponent of x_i.
  P **pw = (P **)vemo_alloc((uint32_t)((size_t)(n > 0 ? n : 1) * sizeof(P *)), heap());
  for (int i = 0; i < n; i++) {
    int e = 0;
    for (int t = 0; t < T; t++) e = exps[(size_t)t * n + i] > e ? exps[(size_t)t * n + i] : e;
    // coords_init serves as a plain array of polynomials here, with e + 1 slots for the powers 0
    // to e. Each power costs one product modulo f.
    pw[i] = R32::coords_init(e + 1);
    dup_zp32_one(&pw[i][0]);
    for (int k = 1; k <= e; k++) R32::mulmod(&pw[i][k], &pw[i][k - 1], &x[i], f);
  }
  // The distinct monomials, each evaluated once.
  uint32_t *order = (uint32_t *)vemo_alloc((uint32_t)((size_t)(T > 0 ? T : 1) * sizeof(uint32_t)), heap());
  // Maps each term to the index of its monomial. Rows (1,0), (0,2), (1,0) sort with (0,2) first,
  // so the terms get indices 1, 0, 1 and two values are computed instead of three.
  int *mon_of = (int *)vemo_alloc((uint32_t)((size_t)(T > 0 ? T : 1) * sizeof(int)), heap());
  for (int t = 0; t < T; t++) order[t] = (uint32_t)t;
  RowOrder ro{exps, n};
  sarn_msort_u32(order, (size_t)T, row_cmp, &ro);
  int nmon = 0;
  for (int t = 0; t < T; t++) {
    if (t > 0 && row_cmp(&ro, order[t - 1], order[t]) == 0)
      mon_of[order[t]] = nmon - 1;
    else
      mon_of[order[t]] = nmon++;
  }
  P *val = R32::coords_init(nmon);
  for (int t = 0; t < T; t++) {
    const int m = mon_of[order[t]];
    // Equal rows are neighbours in order, so comparing with the previous term finds repeats, and
    // only the first row of each group is evaluated.
    if (t > 0 && mon_of[order[t - 1]] == m) continue;
    P *v = &val[m];
    dup_zp32_one(v);
    const int *row = exps + (size_t)order[t] * n;
    for (int i = 0; i < n; i++)
      if (row[i] > 0) R32::mulmod(v, v, &pw[i][row[i]], f);
  }
  // Every polynomial must vanish.
  vemo_heap *h = heap();
  for (int j = 0; j < sys->npolys; j++) {
    // A mark per polynomial drops the storage of each sum before the next one starts, while val,
    // allocated earlier, survives. The zero test must come before the restore, and the early
    // return after the unmark so that marks stay paired.
    mark_heap(h);
    P sum;
    PV::init(&sum);
    for (int t = sys->offsets.data[j]; t < sys->offsets.data[j + 1]; t++)
      dup_zp32_scalar_mul_add(&sum, &sum, &val[mon_of[t]], &sys->coeffs.data[t]);
    const int zero = dup_zp32_normalize(&sum) < 0;
    restore_heap(h);
    unmark_heap(h);
    if (!zero) return 0;
  }
  return 1;
}

}  // namespace
}  // namespace sarn

using namespace sarn;

extern "C" {

#define SARN_RUR_ZP_DEFINE(dom, W)                                                                                    \
  void rurparam_##dom##_init(rurparam_##dom *p) { Rur<W>::param_init(p); }                                            \
  void rurparam_##dom##_clear(rurparam_##dom *p) { Rur<W>::param_clear(p); }                                          \
  void rurparam_##dom##_set_root(rurparam_##dom *p) { Rur<W>::param_set_root(p); }                                    \
  void rur_##dom##_clear(rur_##dom *u) { Rur<W>::rur_clear(u); }                                                      \
  void rur_##dom##_set_root(rur_##dom *u) { Rur<W>::rur_set_root(u); }                                                \
  void monic_from_low_##dom(dup_##dom *out, const vec_##dom *low) { Rur<W>::monic_from_low(out, low); }               \
  void rur_##dom##_squarefree_minpoly(dup_##dom *out, const vec_##dom *low) { Rur<W>::squarefree_minpoly(out, low); } \
  int rur_##dom##_separated(const bup_##dom *S, const dup_##dom *fk) { return Rur<W>::separated(S, fk); }             \
  int rur_##dom##_coord_from_strata(dup_##dom *g, const dup_##dom *f, const bivlex_##dom *biv,                        \
                                    const bup_##dom *strata, int test) {                                              \
    return Rur<W>::coord_from_strata(g, f, biv, strata, test);                                                        \
  }                                                                                                                   \
  int rur_##dom##_coord_from_bivlex(dup_##dom *g, const dup_##dom *f, const bivlex_##dom *biv, int test) {            \
    return Rur<W>::coord_from_strata(g, f, biv, nullptr, test);                                                       \
  }                                                                                                                   \
  void rur_##dom##_linear_coord(dup_##dom *g, const dup_##dom *f, dom c0, const int *vars, const dom *coefs,          \
                                int count, int sep, const dup_##dom *coords) {                                        \
    Rur<W>::linear_coord(g, f, c0, vars, coefs, count, sep, coords);                                                  \
  }                                                                                                                   \
  void multiplicities_of_##dom(bup_##dom *mfac, vec_intgr *mult, const dup_##dom *chi, const dup_##dom *f) {          \
    Rur<W>::multiplicities(mfac, mult, chi, f);                                                                       \
  }                                                                                                                   \
  void multiplicities_of_chi_##dom(rurparam_##dom *param, const dup_##dom *chi, const dup_##dom *f, int D) {          \
    Rur<W>::multiplicities_of_chi(param, chi, f, D);                                                                  \
  }                                                                                                                   \
  dup_##dom *coords_init_##dom(int n) { return Rur<W>::coords_init(n); }                                              \
  void coords_clear_##dom(dup_##dom *coords, int n) { Rur<W>::coords_clear(coords, n); }                              \
  void pack_coords_##dom(rurparam_##dom *param, dup_##dom *coords, int n, int sep) {                                  \
    Rur<W>::pack_coords(param, coords, n, sep);                                                                       \
  }                                                                                                                   \
  void assemble_result_##dom(rur_##dom *rur, const rurparam_##dom *param, int n, int sep) {                           \
    Rur<W>::assemble(rur, param, n, sep);                                                                             \
  }                                                                                                                   \
  void rurparam_##dom##_write(FILE *stream, const rurparam_##dom *param, int n) {                                     \
    Rur<W>::param_write(stream, param, n);                                                                            \
  }                                                                                                                   \
  void rur_##dom##_write(FILE *stream, const rur_##dom *rur) { Rur<W>::rur_write(stream, rur); }

SARN_RUR_ZP_DEFINE(zp32, uint32_t)
SARN_RUR_ZP_DEFINE(zp64, uint64_t)

int check_res(const polys_zp32 *sys, const bup_zp32 *polys, int sep) {
  // The result is a plain int, so it outlives the restore that discards everything check_body
  // allocated.
  vemo_heap *h = heap();
  mark_heap(h);
  const int r = check_body(sys, polys, sep);
  restore_heap(h);
  unmark_heap(h);
  return r;
}

int rur_zp32_check(const polys_zp32 *sys, const rurparam_zp32 *param) {
  // A parameterization with sep = -1 can pass this test but is then rejected by check_body, which
  // expects n + 1 polynomials in that case.
  if (!param->ok || param->polys.dim != sys->nvars) return 0;
  return check_res(sys, &param->polys, param->sep);
}

int rur_zp32_check_rur(const polys_zp32 *sys, const rur_zp32 *rur) {
  if (rur->nvars != sys->nvars || rur->polys.dim != sys->nvars + 1) return 0;
  // Passes -1 even when sep_var names a variable, because assemble has stored t f' as that
  // variable's own numerator and nothing has to be rebuilt.
  return check_res(sys, &rur->polys, -1);
}

}  // extern "C"
