// The Taylor shift P(x) -> P(x + 1) of integer polynomials on each route of
// kron_bz_shift_1 (classical in place: threshold 0; FLINT's divide and
// conquer: threshold 1; the default threshold 1024), and as a caller runs it
// under measurement (kron_shift1_fast deciding, kron_calibrate_begin/_end
// timing the fast route on a copy when a sample is due), beside FLINT's own
// fmpz_poly_taylor_shift and fmpz_poly_taylor_shift_divconquer (the
// counters of the measured shift: the ratio measured and the share of calls
// that took the fast route); then the
// product kron_bz_mul beside fmpz_poly_mul.  Every library shift starts from
// a fresh copy of the input (the shift works in place); the copy is timed too
// and costs far below a percent.  Arguments: length, coefficient bits.
#include <benchmark/benchmark.h>
#include <flint/fmpz_poly.h>

#include "bz_bench.h"
#include "computation.h"
#include "poly/kron.h"

namespace {

// Routes: the threshold kron_bz_shift_1 reads, or the measured protocol.
enum Route { CLASSICAL = 0, DIVCONQUER = 1, DEFAULT = 1024, MEASURED = -1 };

// The caller's side of a measured shift: the fast route when the measurement
// says so, else its classical shift, timed against the fast one when due.
// Returns 1 when it took the fast route.
int measured_shift(bz *c, int n) {
  if (kron_shift1_fast(n)) {
    kron_bz_shift_1(c, n);
    return 1;
  }
  kron_calibrate *m = kron_calibrate_begin(c, n, &kron_state()->shift);
  int t = sarn_kron_shift_threshold;
  sarn_kron_shift_threshold = 0;
  kron_bz_shift_1(c, n);
  sarn_kron_shift_threshold = t;
  kron_calibrate_end(m);
  return 0;
}

template <Route R>
void BM_shift(benchmark::State &st) {
  Computation c;
  dup_bz a, w;
  fmpz_poly_t fa;
  int len = shift_input(st, &a, fa, &w);
  sarn_kron_shift_threshold = R == MEASURED ? 1024 : (int)R;
  int64_t fast = 0;
  if (R == MEASURED) {
    // The first three samples are taken before the timing: the loop shows
    // the steady state, a measurement every 64th call.
    kron_forget();
    for (int i = 0; i < 3 && len > sarn_kron_shift_threshold; i++) {
      reset_bz(&w, &a);
      kron_observe(0, (int64_t)16 * len * len);
      measured_shift(w.data, len);
    }
  }
  for (auto _ : st) {
    reset_bz(&w, &a);
    if (R == MEASURED) {
      // A sign-variation count would report this much work, which lets the
      // first samples fall due.
      kron_observe(0, (int64_t)16 * len * len);
      fast += measured_shift(w.data, len);
    } else {
      kron_bz_shift_1(w.data, len);
    }
    benchmark::DoNotOptimize(w.data);
  }
  if (R == MEASURED) {
    st.counters["ratio"] = kron_state()->shift.ratio;
    st.counters["fast_share"] = (double)fast / (double)st.iterations();
  }
  sarn_kron_shift_threshold = 1024;
  memory_suspend();
  fmpz_poly_clear(fa);
  memory_resume();
  c.end(st);
}

const std::vector<std::vector<int64_t>> SHIFT_ARGS = {{500, 2000, 8000}, {64, 1000}};
const std::vector<std::vector<int64_t>> MUL_ARGS = {{100, 2000}, {64, 1000}};

}  // namespace

BENCHMARK(BM_shift<CLASSICAL>)->ArgsProduct(SHIFT_ARGS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shift<DIVCONQUER>)->ArgsProduct(SHIFT_ARGS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shift<DEFAULT>)->ArgsProduct(SHIFT_ARGS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shift<MEASURED>)->ArgsProduct(SHIFT_ARGS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_flint_shift<fmpz_poly_taylor_shift>)->ArgsProduct(SHIFT_ARGS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_flint_shift<fmpz_poly_taylor_shift_divconquer>)->ArgsProduct(SHIFT_ARGS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bz_mul<kron_bz_mul>)->ArgsProduct(MUL_ARGS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_flint_fmpz_mul<fmpz_poly_mul>)->ArgsProduct(MUL_ARGS)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
