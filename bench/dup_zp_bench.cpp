// The FLINT-backed kernels of the residue polynomials beside FLINT's own
// calls on the same data: products (nmod_poly_mul), truncated products to
// the inputs' length (nmod_poly_mullow) and multipoint evaluation at as many
// points as the length (nmod_poly_evaluate_nmod_vec), modulo a prime below
// 2^30 (zp32, whose inputs are widened and results narrowed) and a prime
// below 2^63 (zp64, handed over without a copy); the interpolation
// precomputation run against FLINT's precomputed interpolation; and the
// delayed-reduction truncated product against FLINT's classical one.  Both
// sides run inside a computation (GMP's scratch on the heap), the FLINT side
// into a result it reuses.  Arguments: length, and 32 or 64 for the width;
// items are coefficients of the length.
//
// The C library's allocator is told to keep what it gets from the system:
// with its adaptive defaults, the blocks of a few hundred kilobytes that both
// sides allocate and free at every call (FLINT's results and scratch, the
// kernels' FLINT polynomials) are given back to the system and faulted in
// again for one side or the other depending on the order of the calls, which
// measures the allocator's trimming instead of the products.
#include <benchmark/benchmark.h>
#include <flint/nmod_poly.h>
#include <malloc.h>

#include <algorithm>
#include <random>
#include <vector>

#include "computation.h"
#include "poly/dup_zp.h"
#include "runtime/sarn_state_impl.h"
#include "types/primes.h"

namespace {

uint64_t use_prime(int width) {
  if (width == 32) {
    zp32_set_modulus((unsigned)sarn_prime_below(1u << 30));
    return sarn_ts.sarn_zp32_mod.p;
  }
  zp64_set_modulus(sarn_prime_below(UINT64_C(1) << 63));
  return sarn_ts.sarn_zp64_mod.n;
}

// The same random residues below n in a library record of either width and
// in a FLINT polynomial.
struct Operand {
  dup_zp32 a32;
  dup_zp64 a64;
  nmod_poly_t f;
  Operand(int len, uint64_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    vec_zp32_init(&a32);
    vec_zp64_init(&a64);
    nmod_poly_init(f, n);
    bool narrow = n < (UINT64_C(1) << 32);
    if (narrow) vec_zp32_resize(&a32, len, 0);
    vec_zp64_resize(&a64, len, 0);
    for (int i = 0; i < len; i++) {
      uint64_t v = 1 + rng() % (n - 1);
      if (narrow) a32.data[i] = (zp32)v;
      a64.data[i] = v;
      nmod_poly_set_coeff_ui(f, i, v);
    }
  }
  ~Operand() { nmod_poly_clear(f); }
};

std::vector<mp_limb_t> points(int len, uint64_t n) {
  std::vector<mp_limb_t> x(len);
  for (int i = 0; i < len; i++) x[i] = (mp_limb_t)(7 * (uint64_t)i + 3) % n;
  return x;
}

// The peer of LAZY, the delayed-reduction product truncated to the length
// (under the thread's modulus record), is FLINT's classical truncated product.
enum Op { MUL, MULLOW, EVAL, LAZY };

template <Op op>
void BM_kernel(benchmark::State &st) {
  Computation c;
  int len = (int)st.range(0), width = (int)st.range(1);
  uint64_t n = use_prime(width);
  Operand a(len, n, 1), b(len, n, 2);
  std::vector<mp_limb_t> x = points(len, n);
  std::vector<zp32> x32(x.begin(), x.end()), y32(len);
  std::vector<zp64> x64(x.begin(), x.end()), y64(len);
  dup_zp32 r32;
  dup_zp64 r64;
  vec_zp32_init(&r32);
  vec_zp64_init(&r64);
  for (auto _ : st) {
    if (width == 32) {
      if constexpr (op == MUL) dup_zp32_mul(&r32, &a.a32, &b.a32);
      if constexpr (op == MULLOW) dup_zp32_mul_trunc(&r32, &a.a32, &b.a32, len);
      if constexpr (op == EVAL) dup_zp32_eval_multi(y32.data(), &a.a32, x32.data(), len);
      if constexpr (op == LAZY) dup_zp32_mul_trunc_lazy(&r32, &a.a32, &b.a32, len, &sarn_ts.sarn_zp32_mod);
    } else {
      if constexpr (op == MUL) dup_zp64_mul(&r64, &a.a64, &b.a64);
      if constexpr (op == MULLOW) dup_zp64_mul_trunc(&r64, &a.a64, &b.a64, len);
      if constexpr (op == EVAL) dup_zp64_eval_multi(y64.data(), &a.a64, x64.data(), len);
      if constexpr (op == LAZY) dup_zp64_mul_trunc_lazy(&r64, &a.a64, &b.a64, len, &sarn_ts.sarn_zp64_mod);
    }
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * (int64_t)len);
  c.end(st);
}

template <Op op>
void BM_flint(benchmark::State &st) {
  Computation c;
  int len = (int)st.range(0), width = (int)st.range(1);
  uint64_t n = use_prime(width);
  Operand a(len, n, 1), b(len, n, 2);
  std::vector<mp_limb_t> x = points(len, n), y(len);
  nmod_poly_t r;
  nmod_poly_init(r, n);
  for (auto _ : st) {
    if constexpr (op == MUL) nmod_poly_mul(r, a.f, b.f);
    if constexpr (op == MULLOW) nmod_poly_mullow(r, a.f, b.f, len);
    if constexpr (op == EVAL) nmod_poly_evaluate_nmod_vec(y.data(), a.f, x.data(), len);
    if constexpr (op == LAZY) nmod_poly_mullow_classical(r, a.f, b.f, len);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * (int64_t)len);
  nmod_poly_clear(r);
  c.end(st);
}

// One precomputation over len points, run on a value vector.
void BM_interp_run(benchmark::State &st) {
  Computation c;
  int len = (int)st.range(0), width = (int)st.range(1);
  uint64_t n = use_prime(width);
  std::vector<mp_limb_t> x = points(len, n);
  Operand v(len, n, 4);
  std::vector<zp32> x32(x.begin(), x.end());
  std::vector<zp64> x64(x.begin(), x.end());
  dup_zp32_interp rec32;
  dup_zp64_interp rec64;
  dup_zp32 r32;
  dup_zp64 r64;
  vec_zp32_init(&r32);
  vec_zp64_init(&r64);
  if (width == 32)
    dup_zp32_interp_init(&rec32, x32.data(), len);
  else
    dup_zp64_interp_init(&rec64, x64.data(), len);
  for (auto _ : st) {
    if (width == 32)
      dup_zp32_interp_run(&r32, &rec32, v.a32.data);
    else
      dup_zp64_interp_run(&r64, &rec64, v.a64.data);
    benchmark::ClobberMemory();
  }
  if (width == 32)
    dup_zp32_interp_clear(&rec32);
  else
    dup_zp64_interp_clear(&rec64);
  st.SetItemsProcessed(st.iterations() * (int64_t)len);
  c.end(st);
}

void BM_flint_interp_precomp(benchmark::State &st) {
  Computation c;
  int len = (int)st.range(0), width = (int)st.range(1);
  uint64_t n = use_prime(width);
  std::vector<mp_limb_t> x = points(len, n), w(len), out(len);
  Operand v(len, n, 4);
  nmod_t mod = v.f->mod;
  mp_ptr *tree = _nmod_poly_tree_alloc(len);
  _nmod_poly_tree_build(tree, x.data(), len, mod);
  _nmod_poly_interpolation_weights(w.data(), tree, len, mod);
  for (auto _ : st) {
    _nmod_poly_interpolate_nmod_vec_fast_precomp(out.data(), v.f->coeffs, tree, w.data(), len, mod);
    benchmark::ClobberMemory();
  }
  _nmod_poly_tree_free(tree, len);
  st.SetItemsProcessed(st.iterations() * (int64_t)len);
  c.end(st);
}

const std::vector<std::vector<int64_t>> SIZES = {{1000, 10000, 100000}, {32, 64}};
const std::vector<std::vector<int64_t>> SCHOOL_SIZES = {{100, 1000}, {32, 64}};

// On a shared machine the fastest of several repetitions is the steadiest
// figure: run with --benchmark_repetitions=N (and
// --benchmark_enable_random_interleaving=true) and read the "_min" rows.
double fastest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

#define SARN_BENCH(f, sizes) BENCHMARK(f)->ArgsProduct(sizes)->ComputeStatistics("min", fastest)

SARN_BENCH(BM_kernel<MUL>, SIZES);
SARN_BENCH(BM_flint<MUL>, SIZES);
SARN_BENCH(BM_kernel<MULLOW>, SIZES);
SARN_BENCH(BM_flint<MULLOW>, SIZES);
SARN_BENCH(BM_kernel<EVAL>, SIZES);
SARN_BENCH(BM_flint<EVAL>, SIZES);
SARN_BENCH(BM_interp_run, SIZES);
SARN_BENCH(BM_flint_interp_precomp, SIZES);
SARN_BENCH(BM_kernel<LAZY>, SCHOOL_SIZES);
SARN_BENCH(BM_flint<LAZY>, SCHOOL_SIZES);

int main(int argc, char **argv) {
  mallopt(M_MMAP_THRESHOLD, 1 << 25);  // the largest threshold it accepts
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
