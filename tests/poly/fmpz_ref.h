// FLINT integer polynomials as references for the tests of integer
// polynomial code: made, filled and cleared in host mode (malloc, with Host
// and HostObject of dup_support.h), compared with GMP integer arrays on the heap, and random
// ones of a given length and coefficient size.
#ifndef SARN_TESTS_FMPZ_REF_H
#define SARN_TESTS_FMPZ_REF_H

#include <flint/fmpz.h>
#include <flint/fmpz_poly.h>
#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "poly/dup.h"
#include "poly/dup_support.h"

namespace fmpz_ref {

using Rng = std::mt19937_64;

// A FLINT integer polynomial made and cleared in host mode.
struct Ref : HostObject<fmpz_poly_struct, fmpz_poly_init, fmpz_poly_clear> {
  fmpz_poly_struct *const f = v;
  long len() const { return fmpz_poly_length(f); }
};

// z := a random integer of 1 to `bits` bits (exactly `bits` when exact),
// negative with probability 1/2 when signed_ (host mode).
inline void random_int(fmpz_t z, Rng &rng, int bits, bool exact = false, bool signed_ = true) {
  int b = exact ? bits : 1 + (int)(rng() % (uint64_t)bits);
  mpz_t m;
  mpz_init(m);
  int limbs = (b + 63) / 64;
  mp_limb_t *p = mpz_limbs_write(m, limbs);
  for (int i = 0; i < limbs; i++) p[i] = rng();
  if (b % 64) p[limbs - 1] &= (~(mp_limb_t)0) >> (64 - b % 64);
  p[limbs - 1] |= (mp_limb_t)1 << ((b - 1) % 64);
  mpz_limbs_finish(m, limbs);
  if (signed_ && rng() % 2) mpz_neg(m, m);
  fmpz_set_mpz(z, m);
  mpz_clear(m);
}

// f := a polynomial of exactly len coefficients of up to `bits` bits, some of
// them zero when sparse.
inline void random_poly(Ref &r, Rng &rng, int len, int bits, bool sparse = false, bool signed_ = true) {
  Host h;
  fmpz_poly_zero(r.f);
  fmpz_poly_fit_length(r.f, len);
  for (int i = 0; i < len; i++)
    if (!(sparse && rng() % 3 == 0)) random_int(r.f->coeffs + i, rng, bits, false, signed_);
  _fmpz_poly_set_length(r.f, len);
  if (len > 0 && fmpz_is_zero(r.f->coeffs + len - 1)) random_int(r.f->coeffs + len - 1, rng, bits, false, signed_);
  _fmpz_poly_normalise(r.f);
}

// d := the coefficients of f followed by zero_tops zeros (computation mode:
// on the heap); d is initialised here.
inline void to_dup(dup_bz *d, const fmpz_poly_struct *f, int zero_tops = 0) {
  int len = (int)fmpz_poly_length(f);
  vec_bz_init(d);
  vec_bz_resize(d, len + zero_tops, 0);
  for (int i = 0; i < len; i++) fmpz_get_mpz(&d->data[i], f->coeffs + i);
}

// f := c_0 .. c_{n-1} (host mode inside).
inline void from_array(Ref &r, const bz *c, int n) {
  Host h;
  fmpz_poly_zero(r.f);
  for (int i = 0; i < n; i++) fmpz_poly_set_coeff_mpz(r.f, i, &c[i]);
}

inline std::string show(const fmpz *z) {
  Host h;
  char *s = fmpz_get_str(nullptr, 10, z);
  std::string out(s);
  flint_free(s);
  return out.size() > 60 ? out.substr(0, 28) + "..." + out.substr(out.size() - 28) : out;
}

// c_0 .. c_{n-1} are the coefficients of f, zero past its length.
inline testing::AssertionResult same(const bz *c, int n, const fmpz_poly_struct *f) {
  Host h;
  long len = fmpz_poly_length(f);
  if (len > n) return testing::AssertionFailure() << "expected " << len << " coefficients, have " << n;
  fmpz_t t;
  fmpz_init(t);
  for (long i = 0; i < n; i++) {
    fmpz_set_mpz(t, &c[i]);
    const fmpz *e = i < len ? f->coeffs + i : nullptr;
    if (e ? !fmpz_equal(t, e) : !fmpz_is_zero(t)) {
      std::string got = show(t), want = e ? show(e) : "0";
      fmpz_clear(t);
      return testing::AssertionFailure() << "coefficient " << i << " is " << got << ", expected " << want;
    }
  }
  fmpz_clear(t);
  return testing::AssertionSuccess();
}

// The polynomial d equals f and is normalised.
inline testing::AssertionResult same(const dup_bz *d, const fmpz_poly_struct *f) {
  if (d->dim != fmpz_poly_length(f))
    return testing::AssertionFailure() << "length " << d->dim << ", expected " << fmpz_poly_length(f);
  return same(d->data, d->dim, f);
}

}  // namespace fmpz_ref

#endif
