// The integer polynomial families of the isolation benchmarks, built with
// FLINT and copied into a vec_bz on the calling thread's heap (call inside a
// computation, after memory_push):
// - Chebyshev polynomials T_d (d real roots in (-1, 1));
// - Wilkinson's product of (x - i) for i = 1 .. d;
// - the Mignotte-like x^d - 2(a x - 1)^2, two roots very close to 1/a;
// - the shifted Legendre polynomial P_d(2x - 1), sum over k of
//   (-1)^(d+k) C(d,k) C(d+k,k) x^k (d real roots in (0, 1), coefficients of
//   about 2.5 d bits);
// - the Laguerre polynomial times d!, sum over k of (-1)^k C(d,k) d!/k! x^k
//   (d positive real roots up to about 4d, coefficients of about d log2 d
//   bits);
// - the product of the close rationals: (2i+1) x - (2i+2) for i = 1 .. d
//   (roots 1 + 1/(2i+1), about 1/(2 i^2) apart);
// - random dense polynomials whose coefficients have the given bit width w:
//   coefficient i (constant first) is N mod 2^w - 2^(w-1), N made of the
//   next ceil(w/64) values of the sequence s_{j+1} = 6364136223846793005 s_j
//   + 1442695040888963407 modulo 2^64, s_0 = 1, the first of them lowest
//   (for w = 64: s_{i+1} - 2^63).  bench/dsc_isolate_pari.sh builds the same
//   polynomials for PARI/GP.
#ifndef SARN_BENCH_DSC_FAMILIES_H
#define SARN_BENCH_DSC_FAMILIES_H

#include <flint/fmpz_poly.h>
#include <gmp.h>

#include "runtime/sarn_memory.h"
#include "types/vec.h"

enum DscFamily { DSC_CHEBYSHEV, DSC_WILKINSON, DSC_MIGNOTTE, DSC_RANDOM, DSC_LEGENDRE, DSC_LAGUERRE, DSC_CLOSE };

// The random coefficients of DSC_RANDOM, w bits wide, into f.
inline void dsc_family_lcg(fmpz_poly_t f, int d, int w) {
  mpz_t s, a, b, n, word;
  mpz_inits(s, a, b, n, word, nullptr);
  mpz_set_ui(s, 1);
  mpz_set_str(a, "6364136223846793005", 10);
  mpz_set_str(b, "1442695040888963407", 10);
  fmpz_t z;
  fmpz_init(z);
  fmpz_poly_zero(f);
  for (int i = 0; i <= d; i++) {
    mpz_set_ui(n, 0);
    for (int j = 0; 64 * j < w; j++) {
      mpz_mul(s, s, a);
      mpz_add(s, s, b);
      mpz_fdiv_r_2exp(s, s, 64);
      mpz_mul_2exp(word, s, 64 * (mp_bitcnt_t)j);
      mpz_add(n, n, word);
    }
    mpz_fdiv_r_2exp(n, n, (mp_bitcnt_t)w);
    mpz_set_ui(word, 1);
    mpz_mul_2exp(word, word, (mp_bitcnt_t)w - 1);
    mpz_sub(n, n, word);
    fmpz_set_mpz(z, n);
    fmpz_poly_set_coeff_fmpz(f, i, z);
  }
  fmpz_clear(z);
  mpz_clears(s, a, b, n, word, nullptr);
}

// The product of (2i+1) x - (2i+2) for i = lo .. hi into f, by halves.
inline void dsc_family_close(fmpz_poly_t f, int lo, int hi) {
  if (lo == hi) {
    fmpz_poly_zero(f);
    fmpz_poly_set_coeff_si(f, 1, 2 * lo + 1);
    fmpz_poly_set_coeff_si(f, 0, -(2 * lo + 2));
    return;
  }
  const int mid = lo + (hi - lo) / 2;
  fmpz_poly_t g;
  fmpz_poly_init(g);
  dsc_family_close(f, lo, mid);
  dsc_family_close(g, mid + 1, hi);
  fmpz_poly_mul(f, f, g);
  fmpz_poly_clear(g);
}

// The family's polynomial of degree d into p (uninitialised): `param` is a
// for DSC_MIGNOTTE, the coefficient width w for DSC_RANDOM, unused otherwise.
inline void dsc_family_make(vec_bz *p, DscFamily fam, int d, unsigned long param = 0) {
  // FLINT's integers and the temporaries stay with malloc; only the copy
  // lives on the heap.
  memory_suspend();
  fmpz_poly_t f;
  fmpz_poly_init(f);
  switch (fam) {
    case DSC_CHEBYSHEV:
      fmpz_poly_chebyshev_t(f, (ulong)d);
      break;
    case DSC_WILKINSON: {
      fmpz *r = _fmpz_vec_init(d);
      for (int i = 0; i < d; i++) fmpz_set_si(r + i, i + 1);
      fmpz_poly_product_roots_fmpz_vec(f, r, d);
      _fmpz_vec_clear(r, d);
      break;
    }
    case DSC_MIGNOTTE: {
      // x^d - 2 a^2 x^2 + 4 a x - 2
      fmpz_t c;
      fmpz_init_set_ui(c, param);
      fmpz_mul_ui(c, c, 4);
      fmpz_poly_set_coeff_fmpz(f, 1, c);
      fmpz_set_ui(c, param);
      fmpz_mul_ui(c, c, param);
      fmpz_mul_si(c, c, -2);
      fmpz_poly_set_coeff_fmpz(f, 2, c);
      fmpz_poly_set_coeff_si(f, 0, -2);
      fmpz_poly_get_coeff_fmpz(c, f, d);
      fmpz_add_ui(c, c, 1);
      fmpz_poly_set_coeff_fmpz(f, d, c);
      fmpz_clear(c);
      break;
    }
    case DSC_RANDOM:
      dsc_family_lcg(f, d, (int)param);
      break;
    case DSC_LEGENDRE:
      fmpz_poly_legendre_pt(f, (ulong)d);
      break;
    case DSC_LAGUERRE: {
      // c_0 = d!, c_k = -c_{k-1} (d - k + 1) / k^2 (exact).
      fmpz_t c;
      fmpz_init(c);
      fmpz_fac_ui(c, (ulong)d);
      fmpz_poly_set_coeff_fmpz(f, 0, c);
      for (int k = 1; k <= d; k++) {
        fmpz_mul_si(c, c, -(d - k + 1));
        fmpz_divexact_ui(c, c, (ulong)k * (ulong)k);
        fmpz_poly_set_coeff_fmpz(f, k, c);
      }
      fmpz_clear(c);
      break;
    }
    case DSC_CLOSE:
      dsc_family_close(f, 1, d);
      break;
  }
  memory_resume();
  vec_bz_init2(p, (int)fmpz_poly_length(f));
  for (int i = 0; i < p->dim; i++) fmpz_get_mpz(&p->data[i], f->coeffs + i);
  memory_suspend();
  fmpz_poly_clear(f);
  memory_resume();
}

#endif
