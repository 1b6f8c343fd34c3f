// Element rules: for every element domain, the one definition of what the
// container families do with a single element.  Vectors, vector arithmetic,
// matrices, sparse polynomials and packed systems are templates over these
// rules and write no element operation of their own.
//
// The rule of the element type E is the specialisation Elem<E>; the nine
// element types are distinct C types (bfr, bfi, bz, double, int, uint64_t,
// uint32_t, fi64, fi128), so a family template takes E itself as parameter.
// Every member is static.  A rule defines the members its families use;
// members marked (dense) are the element operations of the dense univariate
// polynomials over bz, bfi, intgr, zp32 and zp64.
//
// Storage, in every rule:
//   E, V             the element and the vector record over it
//   plain            true: elements own no storage and are copied, filled and
//                    compared as bytes; the vector buffer is their only root
//   zero_new         (plain rules) new vector elements are zero bits (false for
//                    double, whose new elements stay unset)
//   init(x)          a new element at MPFR's default precision (bfr: NaN,
//                    bfi: NaN endpoints, bz: 0; plain: nothing is written)
//   init_prec(x, p)  the same at precision p (bfr: p as given, it must be a
//                    valid MPFR precision; bfi: p <= 0 means the default)
//   clear(x), prec(x) (0 where elements carry no precision)
//   copy(d, s)       d := s, rounded to d's precision (bfr: default rounding
//                    mode; bfi: outward); d may be s
//   set_root(x), unset_root(x)   the collector roots of x's limbs
//   zero(x), is_zero(x)          the domain's zero and zero test (bfr: a NaN
//                    passes; bfi: both endpoints zero of either sign)
//   out(x)           x's text on standard output
// Values and comparisons:
//   set_d(x, d)      from a double (bz, intgr: truncated toward zero; a bz
//                    from a non-finite double is 0, an intgr saturates)
//   set_str(x, s)    from decimal text, not inspected
//   below(x, y)      x compares below y (bfi: lies entirely below; double: a
//                    NaN on either side counts as below)
//   equal(x, y)      (bfr: a NaN equals everything; bfi: the intervals
//                    overlap, a NaN equals nothing)
//   is_exact_zero(x) exactly 0 (bfr: a NaN is not), may_be_zero(x) cannot
//                    be divided by (bfi: holds 0, or a NaN), mag_above(x, y)
//                    |x| > |y| (bfi: entirely above)
//   reinit(x)        back to a fresh element at MPFR's default precision
//                    (bz: 0)
//   is_one(x), set_ui(x, u), set_si(x, s) (dense): u and s are 32-bit; the
//                    residues reduce them, intgr reads u as signed
//   divide_by(x, n, v) (dense) x[i] := x[i] / v for i < n, the division of
//                    the subresultant recurrence: exact for bz; by the inverse
//                    of v, formed once, in the residues (-4 when v has none)
//                    and in bfi (1/v at MPFR's default precision); truncated
//                    toward zero in intgr, where a quotient the processor
//                    cannot form (by 0, INT_MIN by -1) is 0
// Arithmetic (r may be any operand; the bfr operations round in MPFR's
// default rounding mode read at the call, the bfi ones outward, the intgr
// ones wrap modulo 2^32, the zp32 and zp64 ones reduce modulo the calling
// thread's current prime):
//   add(r, a, b), sub(r, a, b), neg(r, a), mul(r, a, b), mul_d(r, x, d),
//   inv(r, a), neg_inv(r, a)
//   mul_add(r, a, b, c, t)    r := a + b*c, the product formed first in the
//                    scratch element t at r's precision (the precision of t
//                    is changed when it differs); t must not be an operand
//   mul_add_d(r, a, b, d, t)  r := a + b*d likewise
//   collects         true when the exported single-number multiply-add of the
//                    domain (bfr_mul_add, bfi_mul_add, ...) runs under a heap
//                    mark and a collection of its own: a loop of mul_add opens
//                    one mark for the whole loop instead (FusedLoop below)
//
// fi64 and fi128 have storage rules only: their arithmetic comes with the
// double-interval operations.
#ifndef SARN_ELEM_IMPL_H
#define SARN_ELEM_IMPL_H

#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <flint/nmod.h>
#include <mpfi_io.h>

#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "types/primes.h"
#include "types/scalar.h"
#include "types/vec.h"

namespace sarn {

// The calling thread's default heap (a thread without a heap of its own gets
// it here, at its first allocation).
inline vemo_heap *heap() { return sarn_default_heap(); }

// A double truncated toward zero to a 32-bit int, saturating outside the
// int range (NaN gives 0), so that the conversion is always defined.
inline int trunc_int(double d) {
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return (int)d;
}

// Wrapping 32-bit arithmetic, computed in unsigned words.
inline int wrap_add(int a, int b) { return (int)((unsigned)a + (unsigned)b); }
inline int wrap_sub(int a, int b) { return (int)((unsigned)a - (unsigned)b); }
inline int wrap_mul(int a, int b) { return (int)((unsigned)a * (unsigned)b); }

// x mod p by the modulus's floor(2^64 / p): the quotient estimate from one
// multiply-high is at most one short, so one conditional subtraction ends it.
inline uint32_t zp32_reduce_u64(uint64_t x, const zp32_mod *m) {
  uint64_t q = (uint64_t)(((unsigned __int128)x * m->pinv) >> 64);
  uint64_t r = x - q * m->p;
  if (r >= m->p) r -= m->p;
  return (uint32_t)r;
}

// x mod p for a 64-bit modulus, by its pre-inverse (FLINT's one-word macro
// shifts an int zero by the normalisation, which is undefined beyond 31
// bits).
inline uint64_t zp64_reduce_u64(uint64_t x, const zp64_mod *m) {
  const zp64_mod &mod = *m;
  uint64_t r, zero = 0;
  NMOD_RED2(r, zero, x, mod);
  return r;
}

// (hi 2^64 + lo) mod p for a 64-bit modulus, for any hi.
inline uint64_t zp64_reduce_u128(uint64_t hi, uint64_t lo, const zp64_mod *m) {
  const zp64_mod &mod = *m;
  if (hi >= mod.n) hi = zp64_reduce_u64(hi, m);
  uint64_t r;
  NMOD_RED2(r, hi, lo, mod);
  return r;
}

template <class E>
struct Elem;

// ---------------------------------------------------------------------------
// MPFR numbers

template <>
struct Elem<bfr> {
  using E = bfr;
  using V = vec_bfr;
  static constexpr bool plain = false;
  static constexpr bool collects = true;
  static mpfr_rnd_t rnd() { return mpfr_get_default_rounding_mode(); }

  static void init(E *x) { mpfr_init(x); }
  static void init_prec(E *x, int p) { mpfr_init2(x, p); }
  static void clear(E *x) { mpfr_clear(x); }
  static int prec(const E *x) { return (int)mpfr_get_prec(x); }
  static void copy(E *d, const E *s) { mpfr_set(d, s, rnd()); }
  static void set_root(E *x) { bfr_set_root(x); }
  static void unset_root(E *x) { bfr_unset_root(x); }
  static void zero(E *x) { mpfr_set_uj(x, 0, MPFR_RNDN); }
  static bool is_zero(const E *x) { return mpfr_cmp_si(x, 0) == 0; }
  static void out(const E *x) { mpfr_out_str(stdout, 10, 0, x, rnd()); }

  static void set_d(E *x, double d) { mpfr_set_d(x, d, rnd()); }
  static void set_str(E *x, const char *s) { mpfr_set_str(x, s, 10, rnd()); }
  static bool below(const E *x, const E *y) { return mpfr_cmp(x, y) < 0; }
  static bool equal(const E *x, const E *y) { return mpfr_cmp(x, y) == 0; }
  static bool is_exact_zero(const E *x) { return mpfr_zero_p(x); }
  static bool may_be_zero(const E *x) { return mpfr_zero_p(x); }
  // |x| > |y|.
  static bool mag_above(const E *x, const E *y) { return mpfr_cmpabs(x, y) > 0; }

  static void add(E *r, const E *a, const E *b) { mpfr_add(r, a, b, rnd()); }
  static void sub(E *r, const E *a, const E *b) { mpfr_sub(r, a, b, rnd()); }
  static void neg(E *r, const E *a) { mpfr_neg(r, a, rnd()); }
  static void mul(E *r, const E *a, const E *b) { mpfr_mul(r, a, b, rnd()); }
  static void mul_d(E *r, const E *x, double d) { mpfr_mul_d(r, x, d, rnd()); }
  static void inv(E *r, const E *a) { mpfr_ui_div(r, 1, a, rnd()); }
  static void neg_inv(E *r, const E *a) { mpfr_si_div(r, -1, a, rnd()); }
  static void match_prec(E *t, const E *r) {
    if (mpfr_get_prec(t) != mpfr_get_prec(r)) mpfr_set_prec(t, mpfr_get_prec(r));
  }
  static void mul_add(E *r, const E *a, const E *b, const E *c, E *t) {
    mpfr_rnd_t m = rnd();
    match_prec(t, r);
    mpfr_mul(t, b, c, m);
    mpfr_add(r, a, t, m);
  }
  static void mul_add_d(E *r, const E *a, const E *b, double d, E *t) {
    mpfr_rnd_t m = rnd();
    match_prec(t, r);
    mpfr_mul_d(t, b, d, m);
    mpfr_add(r, a, t, m);
  }
};

// ---------------------------------------------------------------------------
// MPFI intervals

template <>
struct Elem<bfi> {
  using E = bfi;
  using V = vec_bfi;
  static constexpr bool plain = false;
  static constexpr bool collects = true;

  static void init(E *x) { mpfi_init(x); }
  static void init_prec(E *x, int p) {
    if (p <= 0)
      mpfi_init(x);
    else
      mpfi_init2(x, p);
  }
  static void clear(E *x) { mpfi_clear(x); }
  static int prec(const E *x) { return bfi_get_prec(x); }
  static void copy(E *d, const E *s) { mpfi_set(d, s); }
  static void set_root(E *x) { bfi_set_root(x); }
  static void unset_root(E *x) { bfi_unset_root(x); }
  static void zero(E *x) { mpfi_set_ui(x, 0); }
  static bool is_zero(const E *x) { return mpfr_zero_p(&x->left) && mpfr_zero_p(&x->right); }
  static void out(const E *x) { mpfi_out_str(stdout, 10, 0, const_cast<E *>(x)); }
  // Back to a fresh interval at MPFR's default precision (NaN endpoints).
  static void reinit(E *x) { mpfi_set_prec(x, mpfr_get_default_prec()); }

  static void set_d(E *x, double d) { mpfi_set_d(x, d); }
  static void set_str(E *x, const char *s) { mpfi_set_str(x, s, 10); }
  static void set_ui(E *x, unsigned u) { mpfi_set_ui(x, u); }
  static void set_si(E *x, int s) { mpfi_set_si(x, s); }
  // MPFI's comparison: overlapping intervals are equal, a NaN compares above.
  static bool below(const E *x, const E *y) { return mpfi_cmp(x, y) < 0; }
  static bool equal(const E *x, const E *y) { return mpfi_cmp(x, y) == 0; }
  // Both endpoints equal 1 (MPFR reports a NaN endpoint as equal).
  static bool is_one(const E *x) {
    return mpfr_cmp_ui_2exp(&x->left, 1, 0) == 0 && mpfr_cmp_ui_2exp(&x->right, 1, 0) == 0;
  }
  static bool is_exact_zero(const E *x) { return is_zero(x); }
  // An interval that may be 0 cannot be divided by; a NaN proves nothing.
  static bool may_be_zero(const E *x) { return mpfi_nan_p(x) || mpfi_cmp_si(x, 0) == 0; }
  // |x| lies entirely above |y|.
  static bool mag_above(const E *x, const E *y) { return bfi_cmpabs(x, y) > 0; }

  static void add(E *r, const E *a, const E *b) { mpfi_add(r, a, b); }
  static void sub(E *r, const E *a, const E *b) { mpfi_sub(r, a, b); }
  static void neg(E *r, const E *a) { mpfi_neg(r, a); }
  static void mul(E *r, const E *a, const E *b) { mpfi_mul(r, a, b); }
  static void mul_d(E *r, const E *x, double d) { mpfi_mul_d(r, x, d); }
  static void inv(E *r, const E *a) { mpfi_inv(r, a); }
  static void neg_inv(E *r, const E *a) { mpfi_si_div(r, -1, a); }
  static void match_prec(E *t, const E *r) {
    if (mpfi_get_prec(t) != mpfi_get_prec(r)) mpfi_set_prec(t, mpfi_get_prec(r));
  }
  static void mul_add(E *r, const E *a, const E *b, const E *c, E *t) {
    match_prec(t, r);
    mpfi_mul(t, b, c);
    mpfi_add(r, a, t);
  }
  static void mul_add_d(E *r, const E *a, const E *b, double d, E *t) {
    match_prec(t, r);
    mpfi_mul_d(t, b, d);
    mpfi_add(r, a, t);
  }
  static void divide_by(E *x, int n, const E *v) {
    mpfi_t w;
    mpfi_init(w);
    mpfi_ui_div(w, 1, v);
    for (int i = 0; i < n; i++) mpfi_mul(&x[i], &x[i], w);
    mpfi_clear(w);
  }
};

// ---------------------------------------------------------------------------
// GMP integers

template <>
struct Elem<bz> {
  using E = bz;
  using V = vec_bz;
  static constexpr bool plain = false;
  static constexpr bool collects = false;

  static void init(E *x) { mpz_init(x); }
  static void init_prec(E *x, int) { mpz_init(x); }
  static void clear(E *x) { mpz_clear(x); }
  static int prec(const E *) { return 0; }
  static void copy(E *d, const E *s) { mpz_set(d, s); }
  static void set_root(E *x) { bz_set_root(x); }
  static void unset_root(E *x) { bz_unset_root(x); }
  static void zero(E *x) { mpz_set_ui(x, 0); }
  static bool is_zero(const E *x) { return mpz_sgn(x) == 0; }
  static void out(const E *x) { mpz_out_str(stdout, 10, x); }
  static void reinit(E *x) { mpz_set_ui(x, 0); }

  // Truncated toward zero; a double without an integer value gives 0.
  static void set_d(E *x, double d) { mpz_set_d(x, isfinite(d) ? d : 0.0); }
  static void set_str(E *x, const char *s) { mpz_set_str(x, s, 10); }
  static void set_ui(E *x, unsigned u) { mpz_set_ui(x, u); }
  static void set_si(E *x, int s) { mpz_set_si(x, s); }
  static bool below(const E *x, const E *y) { return mpz_cmp(x, y) < 0; }
  static bool equal(const E *x, const E *y) { return mpz_cmp(x, y) == 0; }
  static bool is_one(const E *x) { return mpz_cmp_ui(x, 1) == 0; }

  static void add(E *r, const E *a, const E *b) { mpz_add(r, a, b); }
  static void sub(E *r, const E *a, const E *b) { mpz_sub(r, a, b); }
  static void neg(E *r, const E *a) { mpz_neg(r, a); }
  static void mul(E *r, const E *a, const E *b) { mpz_mul(r, a, b); }
  // The double truncated toward zero to an integer first.
  static void mul_d(E *r, const E *x, double d) {
    mpz_t k;
    mpz_init_set_d(k, isfinite(d) ? d : 0.0);
    mpz_mul(r, x, k);
    mpz_clear(k);
  }
  // Exact.  When r is a factor the product goes to t first; otherwise it is
  // added into r in place.
  static void mul_add(E *r, const E *a, const E *b, const E *c, E *t) {
    if (r == b || r == c) {
      mpz_mul(t, b, c);
      mpz_add(r, a, t);
    } else {
      if (r != a) mpz_set(r, a);
      mpz_addmul(r, b, c);
    }
  }
  static void mul_add_d(E *r, const E *a, const E *b, double d, E *t) {
    set_d(t, d);
    mpz_mul(t, b, t);
    mpz_add(r, a, t);
  }
  static void divide_by(E *x, int n, const E *v) {
    for (int i = 0; i < n; i++) mpz_divexact(&x[i], &x[i], v);
  }
};

// ---------------------------------------------------------------------------
// The plain domains: new elements are zero bits (double: left unset), no
// release, only the vector buffer is a root.

template <class T, class Vec, bool ZeroNew>
struct PlainElem {
  using E = T;
  using V = Vec;
  static constexpr bool plain = true;
  static constexpr bool zero_new = ZeroNew;
  static constexpr bool collects = false;
  static void init(E *x) {
    if constexpr (ZeroNew) memset((void *)x, 0, sizeof *x);
  }
  static void init_prec(E *x, int) { init(x); }
  static void clear(E *) {}
  static int prec(const E *) { return 0; }
  static void copy(E *d, const E *s) { *d = *s; }
  static void set_root(E *) {}
  static void unset_root(E *) {}
  static void zero(E *x) { memset((void *)x, 0, sizeof *x); }
};

template <>
struct Elem<double> : PlainElem<double, vec_dbl, false> {
  static bool is_zero(const E *x) { return *x == 0.0; }
  static void out(const E *x) { printf("%f", *x); }
  static void set_d(E *x, double d) { *x = d; }
  static void set_str(E *x, const char *s) { *x = atof(s); }
  // A NaN on either side counts as below.
  static bool below(const E *x, const E *y) { return !(*x >= *y); }
  static bool equal(const E *x, const E *y) { return *x == *y; }
  // Each product and sum rounded to double on its own (no fused operation).
  static void add(E *r, const E *a, const E *b) { *r = *a + *b; }
  static void sub(E *r, const E *a, const E *b) { *r = *a - *b; }
  static void mul(E *r, const E *a, const E *b) { *r = *a * *b; }
  static void mul_d(E *r, const E *x, double d) { *r = *x * d; }
  static void mul_add(E *r, const E *a, const E *b, const E *c, E *) {
    double p = *b * *c;
    *r = *a + p;
  }
  static void mul_add_d(E *r, const E *a, const E *b, double d, E *) {
    double p = *b * d;
    *r = *a + p;
  }
};

template <>
struct Elem<int> : PlainElem<int, vec_intgr, true> {
  static bool is_zero(const E *x) { return *x == 0; }
  static void out(const E *x) { printf("%d", *x); }
  static void set_d(E *x, double d) { *x = trunc_int(d); }
  // The longest valid prefix in base 10, saturating at the int range.
  static void set_str(E *x, const char *s) {
    long v = strtol(s, nullptr, 10);
    *x = v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : (int)v);
  }
  // The 32 bits of u read as a signed value.
  static void set_ui(E *x, unsigned u) { *x = (int)u; }
  static void set_si(E *x, int s) { *x = s; }
  static bool below(const E *x, const E *y) { return *x < *y; }
  static bool equal(const E *x, const E *y) { return *x == *y; }
  static bool is_one(const E *x) { return *x == 1; }
  static void add(E *r, const E *a, const E *b) { *r = wrap_add(*a, *b); }
  static void sub(E *r, const E *a, const E *b) { *r = wrap_sub(*a, *b); }
  static void neg(E *r, const E *a) { *r = wrap_sub(0, *a); }
  static void mul(E *r, const E *a, const E *b) { *r = wrap_mul(*a, *b); }
  // The double truncated toward zero to an int first.
  static void mul_d(E *r, const E *x, double d) { *r = wrap_mul(*x, trunc_int(d)); }
  static void mul_add(E *r, const E *a, const E *b, const E *c, E *) { *r = wrap_add(*a, wrap_mul(*b, *c)); }
  static void mul_add_d(E *r, const E *a, const E *b, double d, E *) {
    *r = wrap_add(*a, wrap_mul(*b, trunc_int(d)));
  }
  static void divide_by(E *x, int n, const E *v) {
    int d = *v;
    if (d == 0) {
      memset((void *)x, 0, (size_t)(n > 0 ? n : 0) * sizeof(E));
      return;
    }
    for (int i = 0; i < n; i++) x[i] = (d == -1 && x[i] == INT_MIN) ? 0 : x[i] / d;
  }
};

// Residues in [0, p) modulo the calling thread's current prime p, read at
// every operation; R gives the prime and the reductions of its width.
template <class T, class Vec, class R>
struct ResidueElem : PlainElem<T, Vec, true> {
  using E = T;
  static bool is_zero(const E *x) { return *x == 0; }
  static bool is_one(const E *x) { return *x == 1; }
  static bool equal(const E *x, const E *y) { return *x == *y; }
  // A sum of two residues never overflows (p < 2^63, respectively 2^30).
  static void add(E *r, const E *a, const E *b) {
    E p = R::prime(), s = *a + *b;
    *r = s >= p ? s - p : s;
  }
  static void sub(E *r, const E *a, const E *b) { *r = *a >= *b ? *a - *b : *a + R::prime() - *b; }
  static void neg(E *r, const E *a) { *r = *a ? R::prime() - *a : 0; }
  // |s| reduced (INT_MIN included), then negated modulo p.
  static void set_si(E *x, int s) {
    R::set_ui(x, s < 0 ? 0u - (unsigned)s : (unsigned)s);
    if (s < 0) neg(x, x);
  }
  static void divide_by(E *x, int n, const E *v) {
    E w = (E)sarn_inv_mod_ui(*v, R::prime());
    for (int i = 0; i < n; i++) R::mul(&x[i], &x[i], &w);
  }
};

// Modulo a 64-bit prime 2 <= p < 2^63 in FLINT's nmod_t layout.
template <>
struct Elem<uint64_t> : ResidueElem<uint64_t, vec_zp64, Elem<uint64_t>> {
  static const zp64_mod *mod() { return &sarn_ts.sarn_zp64_mod; }
  static uint64_t prime() { return mod()->n; }
  static void out(const E *x) { printf("%llu", (unsigned long long)*x); }
  static void set_ui(E *x, unsigned u) {
    uint64_t p = prime();
    *x = u < p ? u : u % p;
  }
  // The exact residue of the 128-bit product by the modulus's pre-inverse.
  static void mul(E *r, const E *a, const E *b) { *r = nmod_mul(*a, *b, *mod()); }
  static void mul_add(E *r, const E *a, const E *b, const E *c, E *) {
    E p = nmod_mul(*b, *c, *mod());
    add(r, a, &p);
  }
};

// Modulo a 32-bit prime 2 <= p < 2^30: every product is reduced at once by
// the Barrett constant of the modulus.
template <>
struct Elem<uint32_t> : ResidueElem<uint32_t, vec_zp32, Elem<uint32_t>> {
  static const zp32_mod *mod() { return &sarn_ts.sarn_zp32_mod; }
  static uint32_t prime() { return mod()->p; }
  static uint32_t reduce(uint64_t x) { return zp32_reduce_u64(x, mod()); }
  static void out(const E *x) { printf("%u", *x); }
  static void set_ui(E *x, unsigned u) { *x = reduce(u); }
  static void mul(E *r, const E *a, const E *b) { *r = reduce((uint64_t)*a * *b); }
  // One reduction of the 64-bit sum b*c + a.
  static void mul_add(E *r, const E *a, const E *b, const E *c, E *) { *r = reduce((uint64_t)*b * *c + *a); }
};

// Intervals of doubles, stored (-lower, upper).
template <>
struct Elem<fi64> : PlainElem<fi64, vec_fi64, true> {
  static bool is_zero(const E *x) { return x->w1 == 0.0 && x->w2 == 0.0; }
  static void out(const E *x) { printf("[%.17g, %.17g]", -x->w1, x->w2); }
};

// Intervals of double-doubles, stored (-lower.hi, -lower.lo, upper.hi, upper.lo).
template <>
struct Elem<fi128> : PlainElem<fi128, vec_fi128, true> {
  static bool is_zero(const E *x) { return x->w1 == 0.0 && x->w2 == 0.0 && x->w3 == 0.0 && x->w4 == 0.0; }
  static void out(const E *x) {
    double lo = (-x->w1) - x->w2, hi = x->w3 + x->w4;
    printf("[%.17g, %.17g]", lo, hi);
  }
};

// ---------------------------------------------------------------------------
// A loop of fused multiply-adds keeps one scratch element from open to close.
// For the collecting domains the loop runs under one heap mark: close keeps
// the limbs of the results (keep() registers them) and drops everything else
// made since open, so that the loop leaves on the heap what the per-element
// helpers would have left.  Nothing in between may keep a pointer to a block
// made in the loop other than through keep().  No destructor: a raise may
// cross the loop.

template <class E>
struct FusedLoop {
  E t;
  void open() {
    if constexpr (Elem<E>::collects) mark_heap(heap());
    Elem<E>::init(&t);
  }
  template <class Keep>
  void close(Keep keep) {
    Elem<E>::clear(&t);
    if constexpr (Elem<E>::collects) {
      vemo_heap *h = heap();
      keep();
      collecte_heap(h);
      unmark_heap(h);
    }
  }
};

}  // namespace sarn

#endif
