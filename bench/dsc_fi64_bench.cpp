// The double-interval Descartes primitives beside their exact twins on the
// same integer polynomials, as an isolation runs them: inside the computing
// frame, the interval ones under rounding toward +inf set once for the
// benchmark.  Inputs of two kinds: 0, random signed coefficients (a count
// stops after a few passes, when the remaining coefficients have one sign);
// 1, the same magnitudes with every coefficient positive but a negative
// constant (one root in (0, 1), as a cell next to a root: the count runs
// through all d passes).
//
// BM_fi64_var_01 / BM_bz_var_01: one sign-variation count of (x+1)^d
//   P(1/(x+1)), incremental scheme, with no bound (the count runs until the
//   remaining coefficients have one sign) and with the engine's bound 2.
//   The exact count runs with the Taylor-shift settings a host leaves (its
//   fast tail and calibration included).  Counters: lower, upper and
//   unsettled of the interval count, the exact count.
// BM_fi64_var_01_des / BM_bz_var_01_des: the descending scheme, no bound.
// BM_fi64_shift_1 / BM_bz_shift_1: one complete shift by 1 on a fresh copy.
// Arguments: degree, coefficient bits, bound (-1: none), kind.
#include <benchmark/benchmark.h>
#include <flint/fmpz_poly.h>

#include "bz_bench.h"
#include "computation.h"
#include "poly/kron.h"
#include "realroots/dsc_bz.h"
#include "realroots/dsc_fi64.h"
#include "rounding.h"

namespace {

struct Input {
  dup_bz a;
  dup_fi64 P;
  fmpz_poly_t f;
  Input(int degree, int bits, int kind) {
    fill_bz(&a, f, degree + 1, bits, 11);
    if (kind == 1)
      for (int i = 0; i < a.dim; i++)
        if ((mpz_sgn(&a.data[i]) < 0) != (i == 0)) mpz_neg(&a.data[i], &a.data[i]);
    vec_fi64_init(&P);
    dsc_fi64_set_z(&P, a.data, a.dim, 53);
  }
  ~Input() {
    memory_suspend();
    fmpz_poly_clear(f);
    memory_resume();
  }
};

void exact_count(benchmark::State &st, const dup_bz *a) {
  dsc_var01_count e;
  dsc_bz_var_01(&e, a, -1, nullptr);
  st.counters["exact"] = e.lower;
}

void BM_fi64_var_01(benchmark::State &st) {
  Computation c;
  {
    Input in((int)st.range(0), (int)st.range(1), (int)st.range(3));
    int bound = (int)st.range(2);
    exact_count(st, &in.a);
    dup_fi64 scratch;
    vec_fi64_init(&scratch);
    dsc_var01_count v = {0, 0, 0, 0};
    {
      Rounding up(true);
      for (auto _ : st) {
        dsc_fi64_var_01(&v, &in.P, bound, &scratch);
        benchmark::DoNotOptimize(v.lower);
      }
    }
    st.counters["lower"] = v.lower;
    st.counters["upper"] = v.upper;
    st.counters["unsettled"] = v.unsettled;
  }
  c.end(st);
}

void BM_bz_var_01(benchmark::State &st) {
  Computation c;
  {
    Input in((int)st.range(0), (int)st.range(1), (int)st.range(3));
    int bound = (int)st.range(2);
    kron_forget();
    dup_bz scratch;
    vec_bz_init(&scratch);
    dsc_var01_count v = {0, 0, 0, 0};
    for (auto _ : st) {
      dsc_bz_var_01(&v, &in.a, bound, &scratch);
      benchmark::DoNotOptimize(v.lower);
    }
    st.counters["lower"] = v.lower;
    exact_count(st, &in.a);
  }
  c.end(st);
}

void BM_fi64_var_01_des(benchmark::State &st) {
  Computation c;
  {
    Input in((int)st.range(0), (int)st.range(1), (int)st.range(3));
    dup_fi64 scratch;
    vec_fi64_init(&scratch);
    dsc_var01_count v = {0, 0, 0, 0};
    {
      Rounding up(true);
      for (auto _ : st) {
        dsc_fi64_var_01_des(&v, &in.P, (unsigned)st.range(2), &scratch);
        benchmark::DoNotOptimize(v.lower);
      }
    }
    st.counters["lower"] = v.lower;
    st.counters["unsettled"] = v.unsettled;
  }
  c.end(st);
}

void BM_bz_var_01_des(benchmark::State &st) {
  Computation c;
  {
    Input in((int)st.range(0), (int)st.range(1), (int)st.range(3));
    dup_bz scratch;
    vec_bz_init(&scratch);
    dsc_var01_count v = {0, 0, 0, 0};
    for (auto _ : st) {
      dsc_bz_var_01_des(&v, &in.a, (unsigned)st.range(2), &scratch);
      benchmark::DoNotOptimize(v.lower);
    }
    st.counters["lower"] = v.lower;
  }
  c.end(st);
}

void BM_fi64_shift_1(benchmark::State &st) {
  Computation c;
  {
    Input in((int)st.range(0), (int)st.range(1), (int)st.range(3));
    dup_fi64 w;
    vec_fi64_init(&w);
    Rounding up(true);
    for (auto _ : st) {
      vec_fi64_set(&w, &in.P);
      dsc_fi64_shift_1(&w);
      benchmark::DoNotOptimize(w.data);
    }
  }
  c.end(st);
}

void BM_bz_shift_1(benchmark::State &st) {
  Computation c;
  {
    Input in((int)st.range(0), (int)st.range(1), (int)st.range(3));
    kron_forget();
    dup_bz w;
    vec_bz_init(&w);
    vec_bz_resize(&w, in.a.dim, 0);
    for (auto _ : st) {
      for (int i = 0; i < in.a.dim; i++) mpz_set(&w.data[i], &in.a.data[i]);
      dsc_bz_shift_1(&w);
      benchmark::DoNotOptimize(w.data);
    }
  }
  c.end(st);
}

const std::vector<std::vector<int64_t>> COUNT_ARGS = {{100, 500, 1000, 2000}, {64}, {-1, 2}, {0, 1}};
const std::vector<std::vector<int64_t>> DES_ARGS = {{100, 500, 1000, 2000}, {64}, {-1}, {1}};
const std::vector<std::vector<int64_t>> SHIFT_ARGS = {{100, 500, 1000, 2000}, {64}, {-1}, {0}};

}  // namespace

BENCHMARK(BM_fi64_var_01)->ArgsProduct(COUNT_ARGS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_bz_var_01)->ArgsProduct(COUNT_ARGS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_fi64_var_01_des)->ArgsProduct(DES_ARGS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_bz_var_01_des)->ArgsProduct(DES_ARGS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_fi64_shift_1)->ArgsProduct(SHIFT_ARGS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_bz_shift_1)->ArgsProduct(SHIFT_ARGS)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
