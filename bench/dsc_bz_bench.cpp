// The shift by 1 and the incremental sign-variation count of the exact
// Descartes primitives, as an isolation runs them (inside the computing
// frame, after kron_forget, with the crossover measured while they run),
// beside FLINT's fmpz_poly_taylor_shift on the same inputs.
//
// BM_dsc_shift_1: dsc_bz_shift_1 on a fresh copy of the input each time (the
//   copy is timed too and costs far below a percent).  Before the timing, a
//   few calls take the first measurements (a count's reported work makes
//   them due), so the loop shows the steady state.  Counters: the measured
//   ratio and the share of calls on the fast route.
// BM_dsc_var_01: dsc_bz_var_01 with no bound (the count runs until its tail
//   has one sign), after the same warm-up of the shift and one count that
//   reports its classical work; a due measurement of the shift is taken
//   outside the timing, as the engine's next change of frame takes it.
//   Counters: the share of a full classical count's additions done by the
//   counts that ended classically (observed), the share of counts that ended
//   classically, and the count.
// BM_dsc_shift_t: see there.
// BM_flint_taylor_shift: fmpz_poly_taylor_shift in host mode (FLINT picks
//   the method); BM_flint_taylor_shift_divconquer: its divide-and-conquer
//   method alone.
// Arguments: length, coefficient bits.
#include <benchmark/benchmark.h>
#include <flint/fmpz_poly.h>

#include "bz_bench.h"
#include "computation.h"
#include "poly/kron.h"
#include "realroots/dsc_bz.h"

namespace {

// Fresh calibration, then the first samples of the shift route.
void warm_up(dup_bz *w, const dup_bz *a) {
  kron_forget();
  for (int i = 0; i < 3 && a->dim > sarn_kron_shift_threshold; i++) {
    reset_bz(w, a);
    kron_observe(0, (int64_t)16 * a->dim * a->dim);
    dsc_bz_shift_1(w);
  }
}

void BM_dsc_shift_1(benchmark::State &st) {
  Computation c;
  dup_bz a, w;
  fmpz_poly_t fa;
  int len = shift_input(st, &a, fa, &w);
  warm_up(&w, &a);
  int64_t fast = 0;
  for (auto _ : st) {
    reset_bz(&w, &a);
    // The work a count reports between two shifts lets samples fall due.
    kron_observe(0, (int64_t)16 * len * len);
    fast += kron_shift1_fast(len);
    dsc_bz_shift_1(&w);
    benchmark::DoNotOptimize(w.data);
  }
  st.counters["ratio"] = kron_state()->shift.ratio;
  st.counters["fast_share"] = (double)fast / (double)st.iterations();
  memory_suspend();
  fmpz_poly_clear(fa);
  memory_resume();
  c.end(st);
}

void BM_dsc_var_01(benchmark::State &st) {
  Computation c;
  dup_bz a, w, scratch;
  fmpz_poly_t fa;
  int len = shift_input(st, &a, fa, &w);
  vec_bz_init(&scratch);
  warm_up(&w, &a);
  // The warm-up's made-up work out, one count's real work in.
  kron_run_state *R = kron_state();
  R->done_work = R->full_work = 0;
  dsc_var01_count v = {0, 0, 0, 0};
  dsc_bz_var_01(&v, &a, -1, &scratch);
  int64_t done0 = R->done_work, full0 = R->full_work;
  for (auto _ : st) {
    if (R->shift.due) {
      // In an isolation the next change of frame takes the due measurement.
      st.PauseTiming();
      reset_bz(&w, &a);
      dsc_bz_shift_1(&w);
      st.ResumeTiming();
    }
    dsc_bz_var_01(&v, &a, -1, &scratch);
    benchmark::DoNotOptimize(v.lower);
  }
  double full = (double)(R->full_work - full0);
  st.counters["observed"] = full > 0 ? (double)(R->done_work - done0) / full : 0;
  // Each count that ended classically reported a full count's work.
  st.counters["classical_share"] = full / ((double)len * (len - 1) / 2) / (double)st.iterations();
  st.counters["count"] = v.lower;
  memory_suspend();
  fmpz_poly_clear(fa);
  memory_resume();
  c.end(st);
}

// BM_dsc_shift_t<ROUTE>: P(x + t) with t = 2^(b-1) + 1 (b = the third
//   argument, in bits) by dsc_bz_shift (ROUTE 0) and by the classical
//   triangle with products (dsc_bz_shift_horner, ROUTE 1): the changes of
//   frame of cells made from the input.
template <int ROUTE>
void BM_dsc_shift_t(benchmark::State &st) {
  Computation c;
  dup_bz a, w;
  fmpz_poly_t fa;
  shift_input(st, &a, fa, &w);
  kron_forget();
  mpz_t t;
  mpz_init(t);
  mpz_setbit(t, (mp_bitcnt_t)st.range(2) - 1);
  mpz_add_ui(t, t, 1);
  for (auto _ : st) {
    reset_bz(&w, &a);
    if (ROUTE == 0)
      dsc_bz_shift(&w, t);
    else
      dsc_bz_shift_horner(&w, t);
    benchmark::DoNotOptimize(w.data);
  }
  mpz_clear(t);
  memory_suspend();
  fmpz_poly_clear(fa);
  memory_resume();
  c.end(st);
}

void BM_flint_taylor_shift(benchmark::State &st) { BM_flint_shift<fmpz_poly_taylor_shift>(st); }
void BM_flint_taylor_shift_divconquer(benchmark::State &st) {
  BM_flint_shift<fmpz_poly_taylor_shift_divconquer>(st);
}

const std::vector<std::vector<int64_t>> ARGS = {{500, 1000, 2000, 8000}, {64, 1000, 4000}};

}  // namespace

BENCHMARK(BM_dsc_shift_1)->ArgsProduct(ARGS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dsc_var_01)->ArgsProduct(ARGS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_flint_taylor_shift)->ArgsProduct(ARGS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_flint_taylor_shift_divconquer)->ArgsProduct(ARGS)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_dsc_shift_t<0>)->ArgsProduct({{500, 1000}, {64, 8000}, {4, 12, 16}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dsc_shift_t<1>)->ArgsProduct({{500, 1000}, {64, 8000}, {4, 12, 16}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
