// Powers, exact division, monic associates and Yun's squarefree
// decomposition modulo the thread's prime, one template over both residue
// widths on top of the FLINT-backed kernels.  Temporaries are records on the
// thread's heap, cleared before returning; an error leaves them to the heap
// mark of the frame that catches it.
#include "poly/dup_zp_sqf.h"

#include "poly/dup_impl.h"
#include "poly/dup_zp.h"
#include "runtime/sarn_state_impl.h"
#include "types/primes.h"

namespace {

// Left undefined on purpose: instantiating Sqf for a residue type without a specialisation below
// fails at compile time.
template <class W>
struct Ops;

// Binds the C kernels of one width to common names, so Sqf can write O::mul for either width.
#define SARN_ZP_OPS(dom)                                            \
  using V = dup_##dom;                                              \
  static constexpr auto mul = dup_##dom##_mul;                      \
  static constexpr auto divrem = dup_##dom##_divrem;                \
  static constexpr auto gcd = dup_##dom##_gcd;                      \
  static constexpr auto derivative = dup_##dom##_derivative;        \
  static constexpr auto scalar_mul = dup_##dom##_scalar_mul;        \
  static constexpr auto sub = dup_##dom##_sub;                      \
  static constexpr auto one = dup_##dom##_one;

template <>
struct Ops<zp64> {
  // The two modulus records name their prime differently (n here, p for zp32); prime() hides that
  // and widens both to 64 bits. It reads the thread's state at each call, so the modulus must stay
  // the same throughout an operation.
  SARN_ZP_OPS(zp64)
  static uint64_t prime() { return sarn_ts.sarn_zp64_mod.n; }
};

template <>
struct Ops<zp32> {
  SARN_ZP_OPS(zp32)
  static uint64_t prime() { return sarn_ts.sarn_zp32_mod.p; }
};

#undef SARN_ZP_OPS

template <class W>
struct Sqf {
  using O = Ops<W>;
  using V = typename O::V;
  using Store = sarn::Vec<W>;
  using T = sarn::Dup<W>;

  [[noreturn]] static void inexact() { sarn_raise(SARN_EINPUT, "inexact polynomial division"); }

  // q := a / b, raising for a remainder; rm is a scratch record.
  static void exact(V *q, const V *a, const V *b, V *rm) {
    // q has already been overwritten when a non-zero remainder raises.
    O::divrem(q, rm, a, b);
    if (rm->dim != 0) inexact();
  }

  // Right-to-left square-and-multiply.
  static void pow_ui(V *r, const V *a, unsigned e) {
    // Anything to the power 0 is 1, the zero polynomial included. It also guarantees a set bit for
    // the loop below, whose only exit is at the top one.
    if (e == 0) return O::one(r);
    V res, base;
    Store::init(&res);
    Store::init_copy(&base, a);
    O::one(&res);
    for (;;) {
      unsigned bit = e & 1;
      e >>= 1;
      if (bit) {
        // For e = 5 (binary 101): res = a, base goes to a^2 and then a^4, res = a^5, and the break
        // skips a useless squaring to a^8.
        O::mul(&res, &res, &base);
        if (e == 0) break;
      }
      O::mul(&base, &base, &base);
    }
    // The result is built apart from r and swapped in at the end, so r may be the same record as
    // a.
    Store::swap(r, &res);
    Store::clear(&res);
    Store::clear(&base);
  }

  static void div(V *q, const V *a, const V *b) { O::divrem(q, nullptr, a, b); }
  static void rem(V *r, const V *a, const V *b) { O::divrem(nullptr, r, a, b); }

  static void divexact(V *q, const V *a, const V *b) {
    V rm;
    Store::init(&rm);
    O::divrem(q, &rm, a, b);
    bool left = rm.dim != 0;
    // The scratch record is cleared before raising, so only its flag outlives it.
    Store::clear(&rm);
    if (left) inexact();
  }

  // Returns the degree of r, negative for the zero polynomial, which has no leading coefficient to
  // invert. Normalising first ensures that data[d] is non-zero.
  static int monic(V *r, const V *a) {
    if (r != a) Store::set(r, a);
    int d = T::normalize(r);
    if (d < 0 || r->data[d] == 1) return d;
    W inv = (W)sarn_inv_mod_ui(r->data[d], O::prime());
    O::scalar_mul(r, r, &inv);
    return d;
  }

  // Divides f by gcd(f, f'), which strips the repeated factors. r may be f itself, since f is last
  // read by the division that writes r. A zero f makes the gcd zero, and the division raises.
  static void squarefree_part(V *r, const V *f) {
    V d, g, rm;
    Store::init(&d);
    Store::init(&g);
    Store::init(&rm);
    O::derivative(&d, f);
    O::gcd(&g, f, &d);
    exact(r, f, &g, &rm);
    monic(r, r);
    Store::clear(&rm);
    Store::clear(&g);
    Store::clear(&d);
  }

  // Yun's algorithm on the monic associate of f.
  static int squarefree_decomposition(V *factors, int *mult, int c, const V *f) {
    int n = f->dim - 1;
    if (n < 1) return 0;
    // Multiplicities are at most n, so with n below the prime none of them vanishes in the
    // derivative.
    if ((uint64_t)n >= O::prime())
      sarn_raise(SARN_EPRIME, "squarefree decomposition: the prime must exceed the degree %d", n);
    W lc = f->data[n];
    V fp, A, B, C, G, rm;
    Store::init(&fp);
    Store::init(&A);
    Store::init(&B);
    Store::init(&C);
    Store::init(&G);
    Store::init(&rm);
    O::derivative(&fp, f);
    O::gcd(&G, f, &fp);
    exact(&A, f, &G, &rm);
    monic(&A, &A);
    exact(&B, &fp, &G, &rm);
    // A was made monic, so B = f'/G must be divided by the same leading coefficient, or B - A'
    // would mix two scalings.
    if (lc != 1) {
      W inv = (W)sarn_inv_mod_ui(lc, O::prime());
      O::scalar_mul(&B, &B, &inv);
    }
    int i = 0, k = 0;
    // At the top of pass i, the gcd of A and B - A' is the product of the factors of multiplicity
    // i. For (x-1)^2(x-2) modulo 5: A = (x-1)(x-2) and B = 3x-5 give C = x-2, the factor of
    // multiplicity 1. Then A = x-1 and B = 1 give C = 0, so the gcd is x-1, of multiplicity 2. A
    // is now 1 and the loop ends.
    for (;;) {
      O::derivative(&C, &A);
      O::sub(&C, &B, &C);
      if (A.dim <= 1) break;
      O::gcd(&G, &A, &C);
      i++;
      // A constant gcd means that no factor has multiplicity i; i still advances, but nothing is
      // stored.
      if (G.dim >= 2) {
        if (k == c) sarn_raise(SARN_EINPUT, "squarefree decomposition: more than %d factors", c);
        Store::set(&factors[k], &G);
        mult[k] = i;
        k++;
      }
      exact(&A, &A, &G, &rm);
      exact(&B, &C, &G, &rm);
    }
    Store::clear(&rm);
    Store::clear(&G);
    Store::clear(&C);
    Store::clear(&B);
    Store::clear(&A);
    Store::clear(&fp);
    return k;
  }
};

}  // namespace

// Sqf has internal linkage, so these wrappers are how other files reach it.
#define SARN_DUP_ZP_SQF_DEFINE(dom)                                                                                \
  void dup_##dom##_pow_ui(dup_##dom *r, const dup_##dom *a, unsigned e) { Sqf<dom>::pow_ui(r, a, e); }            \
  void dup_##dom##_div(dup_##dom *q, const dup_##dom *a, const dup_##dom *b) { Sqf<dom>::div(q, a, b); }          \
  void dup_##dom##_rem(dup_##dom *r, const dup_##dom *a, const dup_##dom *b) { Sqf<dom>::rem(r, a, b); }          \
  void dup_##dom##_divexact(dup_##dom *q, const dup_##dom *a, const dup_##dom *b) { Sqf<dom>::divexact(q, a, b); } \
  int dup_##dom##_monic(dup_##dom *r, const dup_##dom *a) { return Sqf<dom>::monic(r, a); }                       \
  void dup_##dom##_squarefree_part(dup_##dom *r, const dup_##dom *f) { Sqf<dom>::squarefree_part(r, f); }        \
  int dup_##dom##_squarefree_decomposition(dup_##dom *factors, int *mult, int c, const dup_##dom *f) {            \
    return Sqf<dom>::squarefree_decomposition(factors, mult, c, f);                                               \
  }

extern "C" {
SARN_DUP_ZP_SQF_DEFINE(zp64)
SARN_DUP_ZP_SQF_DEFINE(zp32)
}
