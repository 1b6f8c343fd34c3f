// Helpers of the tests on GMP integers, MPFR numbers and MPFI intervals,
// overloaded so that a test template can run over the three.
#ifndef SARN_TEST_NUMBERS_H
#define SARN_TEST_NUMBERS_H

#include <gmp.h>
#include <mpfi.h>
#include <mpfr.h>
#include <stdint.h>

#include <random>

#include "types/scalar.h"

// Equality to the bit: the same precision, the same value (or both NaN) and
// the same sign of zero, so that two computations that round alike compare
// equal and any difference in rounding shows.
inline bool same(const bfr *x, const bfr *y) {
  return mpfr_get_prec(x) == mpfr_get_prec(y) && (mpfr_equal_p(x, y) || (mpfr_nan_p(x) && mpfr_nan_p(y))) &&
         mpfr_signbit(x) == mpfr_signbit(y);
}
inline bool same(const bfi *x, const bfi *y) { return same(&x->left, &y->left) && same(&x->right, &y->right); }
inline bool same(const bz *x, const bz *y) { return mpz_cmp(x, y) == 0; }

// Random values with about 60 significant bits (so that products at 200 bits
// are exact and results at low precisions must round); intervals are up to
// 143 wide, so that some contain 0.
inline void random_value(bfi *x, std::mt19937 &rng) {
  double l = (double)(int64_t)(rng() % 2000001) - 1000000.0;
  mpfi_interv_d(x, l / 3.0, l / 3.0 + (double)(rng() % 1000) / 7.0);
}
inline void random_value(bfr *x, std::mt19937 &rng) {
  mpfr_set_d(x, ((double)(int64_t)(rng() % 2000001) - 1000000.0) / 3.0, MPFR_RNDN);
}
inline void random_value(bz *x, std::mt19937 &rng) {
  mpz_set_si(x, (long)(rng() % 2000001) - 1000000);
  mpz_mul_2exp(x, x, rng() % 130);
}

// The exported single-number multiply-adds r = a + b*c and r = a + b*d (for
// integers, d truncated toward zero).
inline void mul_add_helper(bfi *r, const bfi *a, const bfi *b, const bfi *c) { bfi_mul_add(r, a, b, c); }
inline void mul_add_helper(bfr *r, const bfr *a, const bfr *b, const bfr *c) { bfr_mul_add(r, a, b, c); }
inline void mul_add_helper(bz *r, const bz *a, const bz *b, const bz *c) { bz_mul_add(r, a, b, c); }
inline void mul_add_d_helper(bfi *r, const bfi *a, const bfi *b, double d) { bfi_mul_add_d(r, a, b, d); }
inline void mul_add_d_helper(bfr *r, const bfr *a, const bfr *b, double d) { bfr_mul_add_d(r, a, b, d); }
inline void mul_add_d_helper(bz *r, const bz *a, const bz *b, double d) {
  mpz_t k;
  mpz_init_set_d(k, d);
  bz_mul_add(r, a, b, k);
  mpz_clear(k);
}

#endif
