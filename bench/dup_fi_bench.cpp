// Horner evaluation of integer polynomials in the three interval domains,
// per coefficient: dup_fi64_eval under rounding toward +inf, dup_fi128_eval
// under rounding toward +inf and to nearest, and dup_bfi_eval (MPFI) at 53
// and 106 bits, the precisions of fi64 and fi128.  The coefficients are
// random 50-bit integers of either sign (exact in every domain), the point a
// narrow interval around 0.7 with dyadic ends; beside them the same Horner
// loop written directly in MPFI.  Arguments: the length (degree + 1), and the
// rounding mode or the precision.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "computation.h"
#include "poly/dup.h"
#include "rounding.h"

namespace {

constexpr double x_lo = 0.69921875, x_hi = 0.700439453125;  // 179/256, 2869/4096

// The coefficients of one polynomial, the same for every domain.
std::vector<long> coefficients(int len) {
  std::mt19937_64 rng(17);
  std::vector<long> c(len);
  for (long &v : c) {
    v = (long)(rng() >> 14) | (1L << 49);
    if (rng() & 1) v = -v;
  }
  return c;
}

void BM_fi64_eval(benchmark::State &st) {
  Computation c;
  int len = (int)st.range(0);
  dup_fi64 a;
  vec_fi64_init(&a);
  std::vector<long> co = coefficients(len);
  for (int i = 0; i < len; i++) {
    fi64 v{-(double)co[i], (double)co[i]};
    dup_fi64_set_coeff(&a, i, &v);
  }
  fi64 x{-x_lo, x_hi}, out;
  {
    Rounding up(true);
    for (auto _ : st) {
      dup_fi64_eval(&out, &a, &x);
      benchmark::DoNotOptimize(out);
    }
  }
  st.SetItemsProcessed(st.iterations() * (int64_t)len);
  c.end(st);
}

// Second argument: 1 under rounding toward +inf, 0 to nearest.
void BM_fi128_eval(benchmark::State &st) {
  Computation c;
  int len = (int)st.range(0);
  dup_fi128 a;
  vec_fi128_init(&a);
  std::vector<long> co = coefficients(len);
  for (int i = 0; i < len; i++) {
    fi128 v{-(double)co[i], 0.0, (double)co[i], 0.0};
    dup_fi128_set_coeff(&a, i, &v);
  }
  fi128 x{-x_lo, 0.0, x_hi, 0.0}, out;
  {
    Rounding mode(st.range(1) != 0);
    for (auto _ : st) {
      dup_fi128_eval(&out, &a, &x);
      benchmark::DoNotOptimize(out);
    }
  }
  st.SetItemsProcessed(st.iterations() * (int64_t)len);
  c.end(st);
}

// Second argument: the precision of the coefficients, the point and the
// output.
void BM_bfi_eval(benchmark::State &st) {
  Computation c;
  int len = (int)st.range(0), prec = (int)st.range(1);
  dup_bfi a;
  vec_bfi_init3(&a, len, prec);
  std::vector<long> co = coefficients(len);
  for (int i = 0; i < len; i++) mpfi_set_si(&a.data[i], co[i]);
  mpfi_t x, out;
  mpfi_init2(x, prec);
  mpfi_init2(out, prec);
  mpfi_interv_d(x, x_lo, x_hi);
  for (auto _ : st) {
    dup_bfi_eval(out, &a, x);
    benchmark::DoNotOptimize(out->left._mpfr_d);
  }
  st.SetItemsProcessed(st.iterations() * (int64_t)len);
  c.end(st);
}

// The same Horner loop written directly in MPFI (product into a temporary,
// then the sum), beside the library's evaluation.
void BM_mpfi_horner(benchmark::State &st) {
  Computation c;
  int len = (int)st.range(0), prec = (int)st.range(1);
  std::vector<long> co = coefficients(len);
  std::vector<__mpfi_struct> a(len);
  for (int i = 0; i < len; i++) {
    mpfi_init2(&a[i], prec);
    mpfi_set_si(&a[i], co[i]);
  }
  mpfi_t x, out, t;
  mpfi_init2(x, prec);
  mpfi_init2(out, prec);
  mpfi_init2(t, prec);
  mpfi_interv_d(x, x_lo, x_hi);
  for (auto _ : st) {
    mpfi_set(out, &a[len - 1]);
    for (int i = len - 2; i >= 0; i--) {
      mpfi_mul(t, out, x);
      mpfi_add(out, &a[i], t);
    }
    benchmark::DoNotOptimize(out->left._mpfr_d);
  }
  st.SetItemsProcessed(st.iterations() * (int64_t)len);
  c.end(st);
}

}  // namespace

BENCHMARK(BM_fi64_eval)->ArgName("len")->Arg(101)->Arg(1001);
BENCHMARK(BM_fi128_eval)->ArgNames({"len", "up"})->ArgsProduct({{101, 1001}, {1, 0}});
BENCHMARK(BM_bfi_eval)->ArgNames({"len", "prec"})->ArgsProduct({{101, 1001}, {53, 106}});
BENCHMARK(BM_mpfi_horner)->ArgNames({"len", "prec"})->ArgsProduct({{101, 1001}, {53, 106}});

BENCHMARK_MAIN();
