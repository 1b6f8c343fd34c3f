// The bivariate RUR modulo a prime by shears, over 32- and 64-bit primes.
#include "rur/rur_biv.h"

#include <setjmp.h>

#include "poly/bup_zp.h"
#include "poly/dup_zp.h"
#include "poly/dup_zp_sqf.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"
#include "rur/rur_zp.h"
#include "types/elem_impl.h"

namespace sarn {
namespace {

// The bivariate RUR is computed by trying shears until one separates the solutions. Each attempt
// shears the pair when a is nonzero, takes the regular gcd with its strata, tests separation and
// reads g_y off the strata; g_x then follows from f and g_y alone. The search works under a heap
// mark and an error frame, so that it leaves behind only its three results. The check is
// independent of the search and substitutes a parameterization into one polynomial. BivOps binds
// these templates to the routines of the 32- or 64-bit prime, whose modulus belongs to the calling
// thread and must be set beforehand.
template <class W>
struct BivOps;

#define SARN_BIV_OPS(dom)                                              \
  template <>                                                          \
  struct BivOps<dom> {                                                 \
    using P = dup_##dom;                                               \
    using B = bup_##dom;                                               \
    using L = bivlex_##dom;                                            \
    static constexpr auto init = vec_##dom##_init;                     \
    static constexpr auto b_init = bup_##dom##_init;                   \
    static constexpr auto set = vec_##dom##_set;                       \
    static constexpr auto one = dup_##dom##_one;                       \
    static constexpr auto derivative = dup_##dom##_derivative;         \
    static constexpr auto shift_left = dup_##dom##_shift_left;         \
    static constexpr auto scalar_mul_add = dup_##dom##_scalar_mul_add; \
    static constexpr auto rem = dup_##dom##_rem;                       \
    static constexpr auto mulmod = dup_##dom##_mulmod;                 \
    static constexpr auto normalize = dup_##dom##_normalize;           \
    static constexpr auto shear = bup_##dom##_shear;                   \
    static constexpr auto regular_gcd = bup_##dom##_regular_gcd;       \
    static constexpr auto separated = rur_##dom##_separated;           \
    static constexpr auto coord = rur_##dom##_coord_from_strata;       \
    static constexpr auto set_root = vec_##dom##_set_root;             \
    static constexpr auto coords_init = coords_init_##dom;             \
  };

SARN_BIV_OPS(zp32)
SARN_BIV_OPS(zp64)

template <class W>
struct Biv {
  using O = BivOps<W>;
  using P = typename O::P;
  using B = typename O::B;
  using L = typename O::L;
  using E = Elem<W>;

  // Generator i is tested against stratum i and the first failure ends the loop. Levels beyond the
  // shorter of the two lists are not looked at, so an empty list counts as separated.
  static int separated(const L *biv, const B *strata) {
    for (int i = 0; i < biv->ngens && i < strata->dim; i++)
      if (!O::separated(&biv->gens[i], &strata->data[i])) return 0;
    return 1;
  }

  // The decomposition of (A, B) and, when it is complete and separated, g_y.
  static int rur(P *f, P *g_y, const B *A, const B *Bq, int test) {
    B strata;
    O::b_init(&strata);
    L biv;
    const int r = O::regular_gcd(nullptr, f, &strata, &biv, A, Bq, 0, nullptr, nullptr, 0, nullptr);
    if (test > 0 && !separated(&biv, &strata)) return 0;
    // Any status other than complete goes up unchanged, and g_y is written only past this line. A
    // caller must therefore compare the result with 1 before reading g_y.
    if (r != BUP_RGCD_COMPLETE) return r;
    return O::coord(g_y, f, &biv, &strata, 0);
  }

  // From x = t - a y, multiplying by f' gives g_x = t f' - a g_y. With f = t^2 - 2, g_y = 3 and a
  // = 1: f' = 2t, t f' = 2t^2 = 4 modulo f, so g_x = 4 - 3 = 1.
  static void numx(P *g_x, const P *f, const P *g_y, W a) {
    P t;
    O::init(&t);
    O::derivative(&t, f);
    O::shift_left(&t, &t, 1);
    if (a != 0) {
      W ma;
      E::neg(&ma, &a);
      O::scalar_mul_add(&t, &t, g_y, &ma);
    }
    O::rem(g_x, &t, f);
  }

  // The shear of attempt i: a = -k with k = 0, 1, -1, 2, -2, ...
  static W shear_of(int i) {
    // Attempt 3 gives k = 2 and a = -2, attempt 4 gives k = -2 and a = 2. The field element is
    // built from a signed integer, so a negative shear becomes the residue p - 2.
    const int64_t k = i == 0 ? 0 : (i % 2 ? (i + 1) / 2 : -(i / 2));
    W a;
    E::set_si(&a, (int)-k);
    return a;
  }

  // With a = 0 the caller's polynomials are used directly; otherwise sheared copies are made, so A
  // and Bq stay intact for the next attempt. The separation test is always on here, because it is
  // what rejects a shear.
  static int attempt(P *f, P *g_y, const B *A, const B *Bq, W a) {
    const B *sa = A, *sb = Bq;
    B ta, tb;
    if (a != 0) {
      O::b_init(&ta);
      O::b_init(&tb);
      O::shear(&ta, A, a);
      O::shear(&tb, Bq, a);
      sa = &ta;
      sb = &tb;
    }
    return rur(f, g_y, sa, sb, 1);
  }

  static int solve_framed(P *f, P *g_x, P *g_y, W *a_out, const B *A, const B *Bq, int tries) {
    vemo_heap *h = sarn_default_heap();
    mark_heap(h);
    sarn_error_frame fr;
    // An error raised in any attempt comes back here with a nonzero value and continues below the
    // block, where the heap goes back to its mark and the outputs are emptied before the code is
    // returned.
    if (setjmp(fr.jb) == 0) {
      sarn_error_install(&fr);
      for (int i = 0;; i++) {
        const W a = shear_of(i);
        if (attempt(f, g_y, A, Bq, a) == 1) {
          numx(g_x, f, g_y, a);
          *a_out = a;
          sarn_error_clear(&fr);
          // The three results must be roots before the collection, which discards the other
          // allocations made since the mark.
          O::set_root(f);
          O::set_root(g_x);
          O::set_root(g_y);
          collecte_heap(h);
          unmark_heap(h);
          return 1;
        }
        if (tries > 0 && i + 1 >= tries) break;
      }
      sarn_error_clear(&fr);
      restore_heap(h);
      unmark_heap(h);
      // The outputs may point into the heap part just given back, so they are initialised again,
      // not merely truncated.
      O::init(f);
      O::init(g_x);
      O::init(g_y);
      return 0;
    }
    restore_heap(h);
    unmark_heap(h);
    O::init(f);
    O::init(g_x);
    O::init(g_y);
    return fr.code < 0 ? fr.code : SARN_EINTERNAL;
  }

  // Denominators are avoided by multiplying F with d^e, where e is the total degree. For F = x y +
  // 3, e = 2 and the sum is g_x g_y + 3 d^2 modulo f. This is equivalent to F(g_x / d, g_y / d) =
  // 0 when d is invertible modulo f.
  static int check(const B *F, const P *g_x, const P *g_y, const P *d, const P *f) {
    int e = -1;
    for (int j = 0; j < F->dim; j++)
      if (F->data[j].dim > 0 && j + F->data[j].dim - 1 > e) e = j + F->data[j].dim - 1;
    if (e < 0) return 1;
    // A zero F has already passed above; for any other F a constant or empty f is refused, since
    // it gives no proper modulus to reduce by.
    if (f->dim < 2) return 0;
    vemo_heap *h = sarn_default_heap();
    mark_heap(h);
    P *px = O::coords_init(e + 1), *py = O::coords_init(e + 1), *pd = O::coords_init(e + 1);
    O::one(&px[0]);
    O::one(&py[0]);
    O::one(&pd[0]);
    P gx, gy, dd;
    O::init(&gx);
    O::init(&gy);
    O::init(&dd);
    O::rem(&gx, g_x, f);
    O::rem(&gy, g_y, f);
    O::rem(&dd, d, f);
    // The tables hold the powers 0 to e of the three residues, so each term below costs two
    // modular products.
    for (int k = 1; k <= e; k++) {
      O::mulmod(&px[k], &px[k - 1], &gx, f);
      O::mulmod(&py[k], &py[k - 1], &gy, f);
      O::mulmod(&pd[k], &pd[k - 1], &dd, f);
    }
    P sum, term;
    O::init(&sum);
    O::init(&term);
    for (int j = 0; j < F->dim; j++)
      for (int i = 0; i < F->data[j].dim; i++) {
        const W c = F->data[j].data[i];
        if (c == 0) continue;
        O::mulmod(&term, &px[i], &py[j], f);
        // The exponent e - i - j cannot be negative, since e is the largest i + j over the stored
        // coefficients.
        O::mulmod(&term, &term, &pd[e - i - j], f);
        O::scalar_mul_add(&sum, &sum, &term, &c);
      }
    O::rem(&sum, &sum, f);
    // The verdict is taken as a plain integer before the heap is restored, because sum lives in
    // the part that is given back.
    const int zero = O::normalize(&sum) < 0;
    restore_heap(h);
    unmark_heap(h);
    return zero;
  }
};

}  // namespace
}  // namespace sarn

using namespace sarn;

extern "C" {

#define SARN_RUR_BIV_DEFINE(dom, W)                                                                             \
  int rur_biv_##dom##_separated(const bivlex_##dom *biv, const bup_##dom *strata) {                             \
    return Biv<W>::separated(biv, strata);                                                                      \
  }                                                                                                             \
  int rur_biv_##dom##_rur(dup_##dom *f, dup_##dom *g_y, const bup_##dom *A, const bup_##dom *B, int test) {     \
    return Biv<W>::rur(f, g_y, A, B, test);                                                                     \
  }                                                                                                             \
  void rur_biv_##dom##_numx(dup_##dom *g_x, const dup_##dom *f, const dup_##dom *g_y, dom a) {                  \
    Biv<W>::numx(g_x, f, g_y, a);                                                                               \
  }                                                                                                             \
  int rur_biv_##dom##_solve(dup_##dom *f, dup_##dom *g_x, dup_##dom *g_y, dom *a, const bup_##dom *A,           \
                            const bup_##dom *B, int tries) {                                                    \
    return Biv<W>::solve_framed(f, g_x, g_y, a, A, B, tries);                                                   \
  }                                                                                                             \
  int rur_biv_##dom##_check(const bup_##dom *F, const dup_##dom *g_x, const dup_##dom *g_y, const dup_##dom *d, \
                            const dup_##dom *f) {                                                               \
    return Biv<W>::check(F, g_x, g_y, d, f);                                                                    \
  }

SARN_RUR_BIV_DEFINE(zp32, uint32_t)
SARN_RUR_BIV_DEFINE(zp64, uint64_t)

}  // extern "C"
