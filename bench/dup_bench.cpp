// The schoolbook product and Horner evaluation of the dense univariate
// template over the exact domains, each beside FLINT's own classical routine
// on the same data: nmod_poly_mul_classical and nmod_poly_evaluate_nmod for
// zp32 (a prime below 2^30) and zp64 (below 2^63), fmpz_poly_mul_classical and
// fmpz_poly_evaluate_fmpz for bz (64- and 1000-bit coefficients; FLINT in host
// mode, as the library runs it).  intgr has no FLINT peer.  The library runs
// inside a computation, its integers on the thread's paged heap; the counter
// `heap_peak` is the heap's peak in bytes.  Arguments: length, and for bz the
// coefficient bits.
#include <benchmark/benchmark.h>
#include <flint/fmpz_poly.h>
#include <flint/nmod_poly.h>

#include <random>

#include "bz_bench.h"
#include "computation.h"
#include "poly/dup.h"
#include "runtime/sarn_state_impl.h"
#include "types/primes.h"

namespace {

// ---- Residues ----------------------------------------------------------------

template <class W>
struct Word;
// The benchmarks on residues are written once over Word<W>, which gives each domain its record
// type, modulus, product and evaluation. prime() has to run before mul and eval: they take no
// modulus argument, so the modulus must already be set for the thread.
template <>
struct Word<zp32> {
  using P = dup_zp32;
  // The modulus is read back from the thread's record, so the FLINT polynomials get the very
  // number the library reduces by.
  static uint64_t prime() {
    zp32_set_modulus((unsigned)sarn_prime_below(1u << 30));
    return sarn_ts.sarn_zp32_mod.p;
  }
  static void mul(P *r, const P *a, const P *b) { dup_zp32_mul_school(r, a, b); }
  static zp32 eval(const P *a, const zp32 *x) {
    zp32 out;
    dup_zp32_eval(&out, a, x);
    return out;
  }
};
template <>
struct Word<zp64> {
  using P = dup_zp64;
  static uint64_t prime() {
    zp64_set_modulus(sarn_prime_below(UINT64_C(1) << 63));
    return sarn_ts.sarn_zp64_mod.n;
  }
  static void mul(P *r, const P *a, const P *b) { dup_zp64_mul_school(r, a, b); }
  static zp64 eval(const P *a, const zp64 *x) {
    zp64 out;
    dup_zp64_eval(&out, a, x);
    return out;
  }
};
template <>
struct Word<intgr> {
  using P = dup_intgr;
  // There is no modulus to set here: 2^32 only bounds the random values and gives fill a modulus
  // for its FLINT polynomial.
  static uint64_t prime() { return UINT64_C(1) << 32; }
  static void mul(P *r, const P *a, const P *b) { dup_intgr_mul_school(r, a, b); }
  static intgr eval(const P *a, const intgr *x) {
    intgr out;
    dup_intgr_eval(&out, a, x);
    return out;
  }
};

// Random residues below n in the vector record and in the FLINT polynomial.
template <class W>
void fill(typename Word<W>::P *a, nmod_poly_t f, int len, uint64_t n, unsigned seed) {
  // The same seed, length and n give the same coefficients again; BM_mul_school passes seeds 1 and
  // 2 so that its two factors differ.
  std::mt19937_64 rng(seed);
  // The record must be a valid empty one before the first set_coeff, as nothing else initializes
  // it.
  a->dim = a->alloc = 0;
  a->data = nullptr;
  nmod_poly_init(f, n);
  for (int i = 0; i < len; i++) {
    uint64_t v = rng() % n;
    // For zp32 the cast loses nothing, since v < n < 2^30.
    W w = (W)v;
    // Only the branch for W is instantiated; the other two would pass a pointer of the wrong type
    // and not compile.
    if constexpr (std::is_same_v<W, zp32>) dup_zp32_set_coeff(a, i, &w);
    if constexpr (std::is_same_v<W, zp64>) dup_zp64_set_coeff(a, i, &w);
    if constexpr (std::is_same_v<W, intgr>) dup_intgr_set_coeff(a, i, &w);
    nmod_poly_set_coeff_ui(f, i, v);
  }
}

template <class W>
void BM_mul_school(benchmark::State &st) {
  Computation c;
  int len = (int)st.range(0);
  // Installs the modulus used by mul, and so comes before the timed loop.
  uint64_t n = Word<W>::prime();
  typename Word<W>::P a, b, r;
  nmod_poly_t fa, fb;
  fill<W>(&a, fa, len, n, 1);
  fill<W>(&b, fb, len, n, 2);
  // One result record serves every iteration, as r does on the FLINT side.
  r.dim = r.alloc = 0;
  r.data = nullptr;
  for (auto _ : st) {
    Word<W>::mul(&r, &a, &b);
    benchmark::DoNotOptimize(r.data);
  }
  // Items are coefficient products: length 128 counts 128 * 128 = 16384 per iteration.
  st.SetItemsProcessed(st.iterations() * (int64_t)len * len);
  nmod_poly_clear(fa);
  nmod_poly_clear(fb);
  c.end(st);
}

// The second argument selects the domain to compare with, not the size of the prime: 32 takes the
// prime below 2^30 of zp32, 64 the one below 2^63 of zp64.
void BM_flint_nmod_mul_classical(benchmark::State &st) {
  int len = (int)st.range(0);
  uint64_t n = st.range(1) == 32 ? sarn_prime_below(1u << 30) : sarn_prime_below(UINT64_C(1) << 63);
  std::mt19937_64 rng(1);
  nmod_poly_t a, b, r;
  nmod_poly_init(a, n);
  nmod_poly_init(b, n);
  nmod_poly_init(r, n);
  for (int i = 0; i < len; i++) {
    nmod_poly_set_coeff_ui(a, i, rng() % n);
    nmod_poly_set_coeff_ui(b, i, rng() % n);
  }
  for (auto _ : st) {
    nmod_poly_mul_classical(r, a, b);
    benchmark::DoNotOptimize(r->coeffs);
  }
  st.SetItemsProcessed(st.iterations() * (int64_t)len * len);
  nmod_poly_clear(a);
  nmod_poly_clear(b);
  nmod_poly_clear(r);
}

template <class W>
void BM_eval(benchmark::State &st) {
  Computation c;
  int len = (int)st.range(0);
  uint64_t n = Word<W>::prime();
  typename Word<W>::P a;
  nmod_poly_t fa;
  fill<W>(&a, fa, len, n, 3);
  // A point of nearly full size but still below n: for intgr, 2^32 / 3 + 1 = 1431655766.
  W x = (W)(n / 3 + 1);
  for (auto _ : st) benchmark::DoNotOptimize(Word<W>::eval(&a, &x));
  st.SetItemsProcessed(st.iterations() * (int64_t)len);
  nmod_poly_clear(fa);
  c.end(st);
}

void BM_flint_nmod_evaluate(benchmark::State &st) {
  int len = (int)st.range(0);
  uint64_t n = st.range(1) == 32 ? sarn_prime_below(1u << 30) : sarn_prime_below(UINT64_C(1) << 63);
  // Seed 3 with one draw per coefficient repeats what fill does in BM_eval, and x below is the
  // same point, so both sides evaluate the same polynomial at the same place. A change to either
  // must be made in both.
  std::mt19937_64 rng(3);
  nmod_poly_t a;
  nmod_poly_init(a, n);
  for (int i = 0; i < len; i++) nmod_poly_set_coeff_ui(a, i, rng() % n);
  mp_limb_t x = n / 3 + 1;
  for (auto _ : st) benchmark::DoNotOptimize(nmod_poly_evaluate_nmod(a, x));
  st.SetItemsProcessed(st.iterations() * (int64_t)len);
  nmod_poly_clear(a);
}

// ---- Integers ------------------------------------------------------------------

void BM_bz_eval(benchmark::State &st) {
  Computation c;
  int len = (int)st.range(0), bits = (int)st.range(1);
  dup_bz a;
  fmpz_poly_t fa;
  fill_bz(&a, fa, len, bits, 3);
  mpz_t x, out;
  // The point has about 13.6 bits, so each Horner step lengthens the accumulator by about that
  // much: at length 1000 the 999 steps add some 13600 bits, far more than a 64-bit coefficient
  // holds. BM_flint_fmpz_evaluate uses the same point.
  mpz_init_set_si(x, -12345);
  mpz_init(out);
  for (auto _ : st) {
    dup_bz_eval(out, &a, x);
    // The limb pointer is read afresh each time, because GMP may move the limbs when out grows.
    benchmark::DoNotOptimize(out->_mp_d);
  }
  st.SetItemsProcessed(st.iterations() * (int64_t)len);
  // fa is FLINT's, so it is released in host mode; the computation's memory is back in force
  // before c.end.
  memory_suspend();
  fmpz_poly_clear(fa);
  memory_resume();
  c.end(st);
}

// FLINT's evaluation of its choice (divide and conquer for long inputs), or
// its Horner evaluation.
template <void (*Eval)(fmpz_t, const fmpz_poly_t, const fmpz_t)>
void BM_flint_fmpz_evaluate(benchmark::State &st) {
  Computation c;
  int len = (int)st.range(0), bits = (int)st.range(1);
  dup_bz a;
  fmpz_poly_t fa;
  // Length, bits and seed are those of BM_bz_eval, which gives both the same input. The call stays
  // ahead of memory_suspend because it also fills the library record a.
  fill_bz(&a, fa, len, bits, 3);
  // Host mode lasts from here through the timed loop to the last clear, so x and out are freed in
  // the mode that allocated them.
  memory_suspend();
  fmpz_t x, out;
  fmpz_init(out);
  fmpz_init_set_si(x, -12345);
  for (auto _ : st) {
    // Eval is a template argument, so the routine is fixed at compile time and both registrations
    // share this loop.
    Eval(out, fa, x);
    benchmark::DoNotOptimize(out);
  }
  st.SetItemsProcessed(st.iterations() * (int64_t)len);
  fmpz_clear(x);
  fmpz_clear(out);
  fmpz_poly_clear(fa);
  memory_resume();
  c.end(st);
}

}  // namespace

BENCHMARK(BM_mul_school<zp32>)->Arg(16)->Arg(128)->Arg(1024);
BENCHMARK(BM_mul_school<zp64>)->Arg(16)->Arg(128)->Arg(1024);
BENCHMARK(BM_mul_school<intgr>)->Arg(16)->Arg(128)->Arg(1024);
// Three lengths by two widths make six runs, to be read beside the zp32 and zp64 rows above.
BENCHMARK(BM_flint_nmod_mul_classical)->ArgsProduct({{16, 128, 1024}, {32, 64}});
BENCHMARK(BM_eval<zp32>)->Arg(1000)->Arg(10000);
BENCHMARK(BM_eval<zp64>)->Arg(1000)->Arg(10000);
BENCHMARK(BM_eval<intgr>)->Arg(1000)->Arg(10000);
BENCHMARK(BM_flint_nmod_evaluate)->ArgsProduct({{1000, 10000}, {32, 64}});
BENCHMARK(BM_bz_mul<dup_bz_mul_school>)->ArgsProduct({{16, 128}, {64, 1000}});
BENCHMARK(BM_flint_fmpz_mul<fmpz_poly_mul_classical>)->ArgsProduct({{16, 128}, {64, 1000}});
BENCHMARK(BM_bz_eval)->ArgsProduct({{100, 1000}, {64, 1000}});
BENCHMARK(BM_flint_fmpz_evaluate<fmpz_poly_evaluate_fmpz>)->ArgsProduct({{100, 1000}, {64, 1000}});
// BM_bz_eval thus has two peers on the same arguments: FLINT's own choice of method, and Horner's
// rule like its own.
BENCHMARK(BM_flint_fmpz_evaluate<fmpz_poly_evaluate_horner_fmpz>)->ArgsProduct({{100, 1000}, {64, 1000}});

BENCHMARK_MAIN();
