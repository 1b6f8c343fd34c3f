// Integer polynomials for the tests of the Descartes primitives, made with
// FLINT in host mode: polynomials with known roots in (0, 1), and the exact
// sign-variation count the primitives' counts are checked against.
#ifndef SARN_TESTS_DSC_SUPPORT_H
#define SARN_TESTS_DSC_SUPPORT_H

#include <flint/fmpz.h>
#include <flint/fmpz_poly.h>

#include "../poly/fmpz_ref.h"

namespace dsc_support {

using fmpz_ref::Ref;
using fmpz_ref::Rng;

// r := prod (b_i x - a_i) with 0 < a_i < b_i < 2^min(bits, 60) (roots in
// (0, 1)), times a random polynomial of length extra and coefficients of
// `bits`: polynomials whose counts are not trivial.
inline void with_roots(Ref &r, Rng &rng, int roots, int extra, int bits) {
  Host host;
  fmpz_poly_t f;
  fmpz_poly_init(f);
  fmpz_poly_set_ui(r.f, 1);
  for (int i = 0; i < roots; i++) {
    ulong b = 2 + rng() % ((1ul << (bits < 60 ? bits : 60)) - 2);
    ulong a = 1 + rng() % (b - 1);
    fmpz_poly_zero(f);
    fmpz_poly_set_coeff_si(f, 0, -(slong)a);
    fmpz_poly_set_coeff_ui(f, 1, b);
    fmpz_poly_mul(r.f, r.f, f);
  }
  fmpz_poly_clear(f);
  if (extra > 0) {
    Ref g;
    fmpz_ref::random_poly(g, rng, extra, bits);
    fmpz_poly_mul(r.f, r.f, g.f);
  }
}

// Sign variations of the coefficients, zeros skipped.
inline int variations(const fmpz_poly_struct *f) {
  int v = 0, last = 0;
  for (slong i = 0; i < fmpz_poly_length(f); i++) {
    int s = fmpz_sgn(f->coeffs + i);
    if (s == 0) continue;
    if (last != 0 && s != last) v++;
    last = s;
  }
  return v;
}

// The variations of (x+1)^d P(1/(x+1)), P of length n (d = n - 1), by FLINT.
inline int direct_count(const fmpz_poly_struct *p, slong n) {
  Host host;
  fmpz_poly_t r;
  fmpz_poly_init(r);
  fmpz_poly_reverse(r, p, n);
  fmpz_t one;
  fmpz_init_set_ui(one, 1);
  fmpz_poly_taylor_shift(r, r, one);
  int v = variations(r);
  fmpz_clear(one);
  fmpz_poly_clear(r);
  return v;
}

}  // namespace dsc_support

#endif
