// Integer polynomials in the benchmarks: random ones, the same coefficients
// as a library polynomial on the heap and as a FLINT polynomial made in host
// mode; the product of two of them by the library and by FLINT, and FLINT's
// Taylor shift by 1.
#ifndef SARN_BENCH_BZ_BENCH_H
#define SARN_BENCH_BZ_BENCH_H

#include <benchmark/benchmark.h>
#include <flint/fmpz_poly.h>
#include <gmp.h>

#include <random>

#include "computation.h"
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

// w := a coefficient by coefficient (w has a's length): a fresh input for a
// transform that works in place.
inline void reset_bz(dup_bz *w, const dup_bz *a) {
  for (int i = 0; i < a->dim; i++) mpz_set(&w->data[i], &a->data[i]);
}

// The input of a shift benchmark: a of st.range(0) coefficients of
// st.range(1) bits (seed 7) with FLINT's fa, and w of a's length to shift;
// returns the length.
inline int shift_input(benchmark::State &st, dup_bz *a, fmpz_poly_t fa, dup_bz *w) {
  int len = (int)st.range(0), bits = (int)st.range(1);
  fill_bz(a, fa, len, bits, 7);
  vec_bz_init(w);
  vec_bz_resize(w, len, 0);
  return len;
}

// A library product of two operands of st.range(0) coefficients of
// st.range(1) bits, each on a heap level of its own (as a caller that keeps
// its heap from growing runs it).
template <void (*Mul)(dup_bz *, const dup_bz *, const dup_bz *)>
void BM_bz_mul(benchmark::State &st) {
  Computation c;
  int len = (int)st.range(0), bits = (int)st.range(1);
  dup_bz a, b, r;
  fmpz_poly_t fa, fb;
  fill_bz(&a, fa, len, bits, 1);
  fill_bz(&b, fb, len, bits, 2);
  mark_heap(c.h);
  for (auto _ : st) {
    vec_bz_init(&r);
    Mul(&r, &a, &b);
    benchmark::DoNotOptimize(r.data);
    restore_heap(c.h);
  }
  unmark_heap(c.h);
  st.SetItemsProcessed(st.iterations() * (int64_t)len * len);
  memory_suspend();
  fmpz_poly_clear(fa);
  fmpz_poly_clear(fb);
  memory_resume();
  c.end(st);
}

// FLINT's product Mul of the same operands, in host mode.
template <void (*Mul)(fmpz_poly_t, const fmpz_poly_t, const fmpz_poly_t)>
void BM_flint_fmpz_mul(benchmark::State &st) {
  Computation c;
  int len = (int)st.range(0), bits = (int)st.range(1);
  dup_bz a, b;
  fmpz_poly_t fa, fb, fr;
  fill_bz(&a, fa, len, bits, 1);
  fill_bz(&b, fb, len, bits, 2);
  memory_suspend();
  fmpz_poly_init(fr);
  for (auto _ : st) {
    Mul(fr, fa, fb);
    benchmark::DoNotOptimize(fr->coeffs);
  }
  st.SetItemsProcessed(st.iterations() * (int64_t)len * len);
  fmpz_poly_clear(fr);
  fmpz_poly_clear(fa);
  fmpz_poly_clear(fb);
  memory_resume();
  c.end(st);
}

// FLINT's Taylor shift by 1 Shift of st.range(0) coefficients of st.range(1)
// bits, in host mode.
template <void (*Shift)(fmpz_poly_t, const fmpz_poly_t, const fmpz_t)>
void BM_flint_shift(benchmark::State &st) {
  Computation c;
  int len = (int)st.range(0), bits = (int)st.range(1);
  dup_bz a;
  fmpz_poly_t fa, fr;
  fill_bz(&a, fa, len, bits, 7);
  memory_suspend();
  fmpz_poly_init(fr);
  fmpz_t one;
  fmpz_init_set_ui(one, 1);
  for (auto _ : st) {
    Shift(fr, fa, one);
    benchmark::DoNotOptimize(fr->coeffs);
  }
  fmpz_clear(one);
  fmpz_poly_clear(fr);
  fmpz_poly_clear(fa);
  memory_resume();
  c.end(st);
}

#endif
