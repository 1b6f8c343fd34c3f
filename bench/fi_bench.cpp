// Element operations of the double and double-double intervals, per element
// over arrays of 1024 (independent operations: throughput): the accumulating
// product r = s + a*c of fi64 and fi128 (inline, and the out-of-line
// function), the fi128 sum, and the conversion of integers; beside them the
// same multiply-add in MPFI at 53 and 106 bits (a product into a
// preallocated temporary, then the sum).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <mpfi.h>

#include "poly/fi128_ops_impl.h"
#include "poly/fi64_ops_impl.h"
#include "rounding.h"

namespace {

constexpr int n = 1024;

// Endpoints of either sign with magnitudes near 1, so that every sign case
// of the product occurs.
struct Inputs {
  std::vector<double> lo, hi;
  explicit Inputs(int count, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> d(-2.0, 2.0);
    for (int i = 0; i < count; i++) {
      double a = d(rng), b = d(rng);
      lo.push_back(std::min(a, b));
      hi.push_back(std::max(a, b));
    }
  }
};

std::vector<fi64> fi64s(unsigned seed) {
  Inputs in(n, seed);
  std::vector<fi64> v(n);
  for (int i = 0; i < n; i++) v[i] = fi64{-in.lo[i], in.hi[i]};
  return v;
}

std::vector<fi128> fi128s(unsigned seed) {
  Inputs in(n, seed);
  std::vector<fi128> v(n);
  for (int i = 0; i < n; i++) v[i] = fi128{-in.lo[i], -in.lo[i] * 0x1p-60, in.hi[i], in.hi[i] * 0x1p-60};
  return v;
}

void BM_fi64_mul_acc(benchmark::State &st) {
  Rounding up(true);
  auto s = fi64s(1), a = fi64s(2), c = fi64s(3);
  std::vector<fi64> r(n);
  for (auto _ : st) {
    for (int i = 0; i < n; i++) r[i] = fi64_mul_acc(s[i], a[i], c[i]);
    benchmark::DoNotOptimize(r.data());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * n);
}
BENCHMARK(BM_fi64_mul_acc);

// Arg 0: inline; 1: the function; under upward rounding (arg 1 of the pair)
// or to nearest.
void BM_fi128_mul_acc(benchmark::State &st) {
  Rounding mode(st.range(1) != 0);
  auto s = fi128s(1), a = fi128s(2), c = fi128s(3);
  std::vector<fi128> r(n);
  for (auto _ : st) {
    if (st.range(0) == 0) {
      for (int i = 0; i < n; i++)
        fi128_mul_acc_inline(&r[i], &a[i], &c[i], dd_pair{s[i].w1, s[i].w2}, dd_pair{s[i].w3, s[i].w4});
    } else {
      for (int i = 0; i < n; i++)
        fi128_mul_acc(&r[i], &a[i], &c[i], dd_pair{s[i].w1, s[i].w2}, dd_pair{s[i].w3, s[i].w4});
    }
    benchmark::DoNotOptimize(r.data());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * n);
}
BENCHMARK(BM_fi128_mul_acc)->ArgNames({"call", "up"})->Args({0, 1})->Args({1, 1})->Args({0, 0});

void BM_fi128_add(benchmark::State &st) {
  Rounding up(true);
  auto a = fi128s(2), b = fi128s(3);
  std::vector<fi128> r(n);
  for (auto _ : st) {
    for (int i = 0; i < n; i++) r[i] = fi128_add(a[i], b[i]);
    benchmark::DoNotOptimize(r.data());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * n);
}
BENCHMARK(BM_fi128_add);

void BM_mpfi_mul_add(benchmark::State &st) {
  const int prec = (int)st.range(0);
  Inputs in(3 * n, 7);
  std::vector<__mpfi_struct> v(4 * n);
  for (int i = 0; i < 4 * n; i++) {
    mpfi_init2(&v[i], prec);
    if (i < 3 * n) mpfi_interv_d(&v[i], in.lo[i], in.hi[i]);
  }
  mpfi_t t;
  mpfi_init2(t, prec);
  __mpfi_struct *s = &v[0], *a = &v[n], *c = &v[2 * n], *r = &v[3 * n];
  for (auto _ : st) {
    for (int i = 0; i < n; i++) {
      mpfi_mul(t, &a[i], &c[i]);
      mpfi_add(&r[i], &s[i], t);
    }
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * n);
  mpfi_clear(t);
  for (auto &x : v) mpfi_clear(&x);
}
BENCHMARK(BM_mpfi_mul_add)->ArgName("prec")->Arg(53)->Arg(106);

// Conversion of integers of the given bit length (both signs).
template <class F>
void convert(benchmark::State &st, F conv) {
  Rounding up(true);
  std::mt19937_64 rng(5);
  std::vector<mpz_t> z(n);
  for (auto &x : z) {
    mpz_init(x);
    for (int b = 0; b < st.range(0); b += 32) {
      mpz_mul_2exp(x, x, 32);
      mpz_add_ui(x, x, (unsigned long)(rng() >> 32));
    }
    mpz_tdiv_r_2exp(x, x, st.range(0));
    mpz_setbit(x, st.range(0) - 1);
    if (rng() & 1) mpz_neg(x, x);
  }
  for (auto _ : st) {
    for (auto &x : z) benchmark::DoNotOptimize(conv(x));
  }
  st.SetItemsProcessed(st.iterations() * n);
  for (auto &x : z) mpz_clear(x);
}

void BM_fi64_set_z(benchmark::State &st) { convert(st, [](mpz_t x) { return fi64_set_z(x); }); }
BENCHMARK(BM_fi64_set_z)->ArgName("bits")->Arg(32)->Arg(200);
void BM_fi128_set_z(benchmark::State &st) { convert(st, [](mpz_t x) { return fi128_set_z(x); }); }
BENCHMARK(BM_fi128_set_z)->ArgName("bits")->Arg(32)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
