// Random integer polynomials for the benchmarks: the same coefficients as a
// library polynomial on the heap and as a FLINT polynomial made in host mode.
#ifndef SARN_BENCH_BZ_FILL_H
#define SARN_BENCH_BZ_FILL_H

#include <flint/fmpz_poly.h>
#include <gmp.h>

#include <random>

#include "poly/dup.h"
#include "runtime/sarn_memory.h"

// Random signed integers of `bits` bits, as a library polynomial (on the
// heap) and as FLINT's (made in host mode).
inline void fill_bz(dup_bz *a, fmpz_poly_t f, int len, int bits, unsigned seed) {
  gmp_randstate_t rs;
  std::mt19937_64 rng(seed);
  vec_bz_init(a);
  vec_bz_resize(a, len, 0);
  memory_suspend();
  gmp_randinit_default(rs);
  gmp_randseed_ui(rs, seed);
  fmpz_poly_init(f);
  mpz_t z;
  mpz_init(z);
  for (int i = 0; i < len; i++) {
    mpz_urandomb(z, rs, bits);
    mpz_setbit(z, bits - 1);
    if (rng() % 2) mpz_neg(z, z);
    fmpz_poly_set_coeff_mpz(f, i, z);
  }
  mpz_clear(z);
  gmp_randclear(rs);
  memory_resume();
  for (int i = 0; i < len; i++) fmpz_get_mpz(&a->data[i], fmpz_poly_get_coeff_ptr(f, i));
}

#endif
