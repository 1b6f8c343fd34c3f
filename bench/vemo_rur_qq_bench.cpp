// The main road through the host interface beside the family route it
// wraps: a kf system given as host arrays, its RUR over the rationals by
// vemo_rur_qq_f4c (separating element searched by the first plan, primes
// below 2^28) and its real solutions by vemo_real_solve, against the same
// work held by the benchmark (the F4 object, rur_qq_zp32_system_f4c,
// rur_real_solve_rur on the heap, nothing copied out).  Arguments: threads,
// bits of the boxes.  Counters: real solutions, and on the family route the
// time of the handle's conversion to host memory (qq_out, measured outside
// the timed region on the same component) as a share of the solve.
#include <benchmark/benchmark.h>
#include <setjmp.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "api/vemo.h"
#include "api/vemo_impl.h"
#include "computation.h"
#include "host_system.h"
#include "groebner/gb_f4c.h"
#include "realroots/dsc.h"
#include "runtime/sarn_error.h"
#include "rur/rur_f4c.h"
#include "rur/rur_qq.h"
#include "rur/rur_real.h"
#include "types/polys.h"
#include "types/polys_text.h"

namespace {

enum { PRIME_BITS = 28, MAX_PRIMES = 200000, PLAN_SPARSE = 0, SEARCH = 0 };

void BM_main_road_vemo(benchmark::State &st, const char *file) {
  const HostSystem s(file);
  if (!s.error.empty()) return st.SkipWithError(s.error.c_str());
  const int threads = (int)st.range(0), bits = (int)st.range(1);
  vemo_set_verbose(0);
  int status = 0, nsols = -1;
  for (auto _ : st) {
    vemo_rur_qq_t *h = vemo_rur_qq_f4c(s.nvars, s.npolys, s.nterms.data(), s.exps.data(), s.p.data(), SEARCH,
                                       PLAN_SPARSE, PRIME_BITS, MAX_PRIMES, threads, &status);
    if (status != 1) {
      vemo_rur_qq_free(h);
      break;
    }
    vemo_real_t *r = vemo_real_solve(h, 0, bits, threads, &status);
    nsols = r ? r->nsols : -1;
    vemo_real_free(r);
    vemo_rur_qq_free(h);
    if (status != 1) break;
  }
  if (status != 1) return st.SkipWithError(vemo_last_error_msg());
  st.counters["real"] = nsols;
}

void BM_main_road_direct(benchmark::State &st, const char *file) {
  const HostSystem s(file);
  if (!s.error.empty()) return st.SkipWithError(s.error.c_str());
  const int threads = (int)st.range(0), bits = (int)st.range(1);
  vemo_set_verbose(0);
  Computation comp;
  sarn_error_frame f;
  BENCH_RAISE_SKIPS(f, st, comp);
  int nsols = -1, r = 1, runs = 0;
  double t_out = 0;
  for (auto _ : st) {
    mark_heap(comp.h);
    gb_f4c_zp32 obj;
    r = gb_f4c_zp32_init(&obj, s.nvars, s.npolys, s.nterms.data(), s.exps.data(), s.p.data());
    rur_qq q;
    rur_qq_init(&q);
    if (r == 1) r = rur_qq_zp32_system_f4c(&q, &obj, PLAN_SPARSE, PRIME_BITS, MAX_PRIMES, threads);
    gb_f4c_zp32_clear(&obj);
    if (r == 1) {
      rur_real real;
      rur_real_init(&real);
      dsc_options options;
      dsc_options_default(&options);
      options.squarefree = 1;
      r = rur_real_solve_rur(&real, &q, bits, &options, threads);
      nsols = real.nsols;
      rur_real_clear(&real);
      // The conversion the entry adds, timed apart on this component.
      st.PauseTiming();
      const auto t0 = std::chrono::steady_clock::now();
      vemo_rur_qq_t *h = vemo_rur_qq_adopt(&q, 1, 1);
      t_out += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      runs++;
      vemo_rur_qq_free(h);
      st.ResumeTiming();
    } else {
      rur_qq_clear(&q);
    }
    restore_heap(comp.h);
    unmark_heap(comp.h);
    if (r != 1) break;
  }
  sarn_error_clear(&f);
  comp.end(st);
  if (r != 1) return st.SkipWithError(sarn_last_error_msg());
  st.counters["real"] = nsols;
  st.counters["qq_out_ms"] = runs ? 1e3 * t_out / runs : 0;
}

void road_args(benchmark::internal::Benchmark *b) {
  for (int threads : {1, 8})
    for (int bits : {53, 128}) b->Args({threads, bits});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

#define ROAD(name, file)                                              \
  BENCHMARK_CAPTURE(BM_main_road_vemo, name, file)->Apply(road_args); \
  BENCHMARK_CAPTURE(BM_main_road_direct, name, file)->Apply(road_args)

ROAD(katsura6, "katsura6.kf");
ROAD(katsura8, "katsura8.kf");
ROAD(katsura9, "katsura9.kf");
ROAD(katsura10, "katsura10.kf");
ROAD(cyclic6, "cyclic6.kf");
ROAD(cyclic7, "cyclic7.kf");

}  // namespace

BENCHMARK_MAIN();
