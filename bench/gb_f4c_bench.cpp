// The F4 system object on katsura-8/9 and cyclic-6/7 (bench/data): learning
// at 30 bits (modulo 1073741789, validated at the prime below; also on
// katsura-10, eco-11 and noon-7), replays of
// its trace at the 100 primes below the learning prime, and the basis modulo
// one prime without a trace.  The processor build of the row reduction is
// chosen once per process: run with SARN_SIMD=none, SARN_SIMD=avx2 and
// without the variable for the three builds.  bench/singular_std.sh times a
// peer on the same systems.
//
// learn/<file>: one iteration is gb_f4c_zp32_learn; counters (seconds):
//   learn (the learning run), check (its self-check replay), validate (the
//   validation at the prime below, which follows the learning run step by
//   step), trace_MiB.
// replay/<file>/budget:<MiB>: one iteration is one prime, through
//   gb_f4c_zp32_apply_trace (budget 2048: the matrices stored in the trace
//   and copied; 0: rebuilt); counters: the median seconds of a replay and of
//   its phases from f4_apply_flat_zp32's statistics (copy: copying or
//   rebuilding the matrices, matrix: rows, leads and supports, row and
//   final: the two phases of the row reduction), stored_MiB.
// modp/<file>: one iteration is gb_f4c_zp32_modp at 1073741789.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "computation.h"
#include "groebner/f4_apply.h"
#include "groebner/gb_f4c.h"
#include "groebner/gb_f4c_impl.h"
#include "runtime/sarn_sort.h"
#include "types/primes.h"

namespace {

constexpr int BITS = 30;
constexpr int PRIMES = 100;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool load(benchmark::State &state, gb_f4c_zp32 *obj, const char *file) {
  const std::string path = std::string(SARN_DATA_DIR) + "/" + file;
  if (gb_f4c_zp32_init_file(obj, path.c_str(), 0, nullptr) != 1) {
    state.SkipWithError(sarn_last_error_msg());
    return false;
  }
  return true;
}

void learn(benchmark::State &state, const char *file) {
  Computation c;
  gb_f4c_zp32 obj;
  if (!load(state, &obj, file)) return c.end(state);
  double learn = 0, check = 0, validate = 0;
  for (auto _ : state) {
    polys_zp32 sup;
    mark_heap(c.h);
    if (gb_f4c_zp32_learn(&obj, &sup, BITS) != 1) state.SkipWithError(sarn_last_error_msg());
    restore_heap(c.h);
    unmark_heap(c.h);
    f4_stats st;
    gb_f4c_zp32_last_stats(&st);
    // The learning run's total holds the validation at the prime below.
    const double v = f4c_thread_times()->validation;
    learn += st.total - v;
    check += st.self_check;
    // What is left of the call: the validation, the support.
    validate += gb_f4c_zp32_learn_seconds() - (st.total - v) - st.self_check;
  }
  const double n = (double)state.iterations();
  state.counters["learn"] = learn / n;
  state.counters["check"] = check / n;
  state.counters["validate"] = validate / n;
  state.counters["learn_prime"] = obj.learn_prime;
  if (obj.trace) state.counters["trace_MiB"] = f4c_trace_mib(obj.trace);
  gb_f4c_zp32_clear(&obj);
  c.end(state);
}

void replay(benchmark::State &state, const char *file, uint64_t budget) {
  Computation c;
  gb_f4c_zp32 obj;
  if (!load(state, &obj, file)) return c.end(state);
  polys_zp32 sup;
  if (gb_f4c_zp32_learn(&obj, &sup, BITS) != 1) {
    state.SkipWithError(sarn_last_error_msg());
    return c.end(state);
  }
  f4_options opt;
  gb_f4c_zp32_options(&opt, 1);
  const f4_trace *tr = obj.trace;
  f4_trace *own = nullptr;
  if (budget != opt.trace_budget) {
    f4_options o = opt;
    o.trace_budget = budget;
    f4_gb_free_zp32(f4_learn_zp32(obj.input, obj.learn_prime, &o, &own, nullptr));
    tr = own;
  }
  std::vector<uint64_t> drawn(PRIMES);
  sarn_primes_draw(drawn.data(), PRIMES, obj.learn_prime, nullptr);
  std::vector<uint32_t> image(obj.basis_image_size + 1);
  std::vector<double> seconds;
  size_t i = 0;
  for (auto _ : state) {
    const double t0 = sarn_clock();
    const int status = gb_f4c_zp32_apply_trace(tr, obj.input, (uint32_t)drawn[i++ % PRIMES], image.data(), &opt);
    seconds.push_back(sarn_clock() - t0);
    if (status != 0) state.SkipWithError("a prime was refused");
  }
  // The phases, from a second pass with statistics.
  std::vector<double> copy, matrix, row, final_phase;
  for (uint64_t p : drawn) {
    f4_stats st;
    int status;
    mark_heap(c.h);
    f4_apply_flat_zp32(tr, obj.input, (uint32_t)p, image.data(), &status, &opt, &st);
    restore_heap(c.h);
    unmark_heap(c.h);
    copy.push_back(st.symbolic);
    matrix.push_back(st.matrix);
    row.push_back(st.la_seconds[0]);
    final_phase.push_back(st.la_seconds[1]);
  }
  state.counters["median"] = median(seconds);
  state.counters["copy"] = median(copy);
  state.counters["matrix"] = median(matrix);
  state.counters["row"] = median(row);
  state.counters["final"] = median(final_phase);
  state.counters["stored_MiB"] = (double)tr->stored_bytes / (1 << 20);
  f4_trace_free_zp32(own);
  gb_f4c_zp32_clear(&obj);
  c.end(state);
}

void modp(benchmark::State &state, const char *file) {
  Computation c;
  gb_f4c_zp32 obj;
  if (!load(state, &obj, file)) return c.end(state);
  const uint32_t p = (uint32_t)sarn_prime_below((uint64_t)1 << BITS);
  for (auto _ : state) {
    polys_zp32 basis;
    mark_heap(c.h);
    if (gb_f4c_zp32_modp(&basis, &obj, p) != 1) state.SkipWithError(sarn_last_error_msg());
    restore_heap(c.h);
    unmark_heap(c.h);
  }
  gb_f4c_zp32_clear(&obj);
  c.end(state);
}

void register_all() {
  for (const char *f : {"katsura10.kf", "eco11.kf", "noon7.kf"})
    benchmark::RegisterBenchmark((std::string("learn/") + f).c_str(), [f](benchmark::State &s) { learn(s, f); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
  for (const char *f : {"katsura8.kf", "katsura9.kf", "cyclic6.kf", "cyclic7.kf"}) {
    benchmark::RegisterBenchmark((std::string("learn/") + f).c_str(), [f](benchmark::State &s) { learn(s, f); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
    for (uint64_t budget : {2048, 0})
      benchmark::RegisterBenchmark((std::string("replay/") + f + "/budget:" + std::to_string(budget)).c_str(),
                                   [f, budget](benchmark::State &s) { replay(s, f, budget); })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(PRIMES);
    benchmark::RegisterBenchmark((std::string("modp/") + f).c_str(), [f](benchmark::State &s) { modp(s, f); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
  }
}

}  // namespace

int main(int argc, char **argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
