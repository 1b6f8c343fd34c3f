// The multi-modular RUR driver alone (rur_qq_zp32_solve) on images from a
// trace learnt once before the timing (gb_f4c_zp32_image), separating
// element the last variable, 28-bit primes: katsura-6 (D = 64) and -7
// (D = 128), images on the calling thread (prefetched by worker 0) or in the
// workers, on 1 and 8 threads.  One iteration is one whole run.  And the
// per-prime engine object (rur_eng_zp32_apply) against the RUR modulo a
// prime that builds its quotient at every call (rur_zp32_modp), one basis
// image of katsura-7 per iteration.
//
// Counters, from rur_qq_last_times (seconds): callback (images on the calling
// thread), prefetch (images in worker 0), engine (the RURs modulo p, summed
// over the workers; with images in the workers their time too), crt,
// ratrec, witness, nprimes, drawn, best_workers.  The peers of the whole
// solve (learn, search, driver) are timed by the solve benchmarks beside the
// F4 entry points.
#include <benchmark/benchmark.h>

#include <setjmp.h>
#include <string.h>

#include <string>
#include <vector>

#include "computation.h"
#include "groebner/gb_f4c.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "rur/rur_drv.h"
#include "rur/rur_modp.h"
#include "rur/rur_zp.h"
#include "types/primes.h"

namespace {

void run(benchmark::State &state, const char *file) {
  const int in_workers = (int)state.range(0), threads = (int)state.range(1);
  Computation c;
  gb_f4c_zp32 obj;
  memset(&obj, 0, sizeof obj);
  polys_zp32 learnt, sys;
  if (gb_f4c_zp32_init_file(&obj, (std::string(SARN_DATA_DIR) + "/" + file).c_str(), 0, nullptr) != 1 ||
      gb_f4c_zp32_learn(&obj, &learnt, 28) != 1) {
    state.SkipWithError(sarn_last_error_msg());
    return c.end(state);
  }
  gb_f4c_zp32_system_shape(&sys, &obj);
  set_verbose(0);
  rur_qq_set_images_in_workers(in_workers);
  rur_qq_times sum = {}, last = {};
  for (auto _ : state) {
    mark_heap(c.h);
    rur_qq out;
    rur_qq_init(&out);
    const int r = rur_qq_zp32_solve(&out, &learnt, gb_f4c_zp32_image, &obj, &sys, gb_f4c_zp32_system_image, &obj, -1,
                                    28, 100000, threads);
    if (r != 1) state.SkipWithError(sarn_last_error_msg());
    restore_heap(c.h);
    unmark_heap(c.h);
    rur_qq_last_times(&last);
    sum.t_callback += last.t_callback;
    sum.t_prefetch += last.t_prefetch;
    sum.t_engine += last.t_engine;
    sum.t_crt += last.t_crt;
    sum.t_ratrec += last.t_ratrec;
    sum.t_witness += last.t_witness;
  }
  const double n = (double)state.iterations();
  state.counters["callback"] = sum.t_callback / n;
  state.counters["prefetch"] = sum.t_prefetch / n;
  state.counters["engine"] = sum.t_engine / n;
  state.counters["crt"] = sum.t_crt / n;
  state.counters["ratrec"] = sum.t_ratrec / n;
  state.counters["witness"] = sum.t_witness / n;
  state.counters["nprimes"] = last.nprimes;
  state.counters["drawn"] = last.ndrawn;
  state.counters["best_workers"] = last.workers_best;
  rur_qq_set_images_in_workers(0);
  set_verbose(1);
  gb_f4c_zp32_clear(&obj);
  c.end(state);
}

void args(benchmark::internal::Benchmark *b) {
  b->ArgNames({"in_workers", "threads"});
  for (int w : {0, 1})
    for (int threads : {1, 8}) b->Args({w, threads});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}

// One prime: the engine prepared once, or the quotient built at every call.
void one_prime(benchmark::State &state) {
  const int prepared = (int)state.range(0);
  Computation c;
  set_verbose(0);
  gb_f4c_zp32 obj;
  memset(&obj, 0, sizeof obj);
  polys_zp32 learnt;
  if (gb_f4c_zp32_init_file(&obj, (std::string(SARN_DATA_DIR) + "/katsura7.kf").c_str(), 0, nullptr) != 1 ||
      gb_f4c_zp32_learn(&obj, &learnt, 28) != 1) {
    state.SkipWithError(sarn_last_error_msg());
    return c.end(state);
  }
  const uint32_t p = (uint32_t)sarn_prime_below(obj.learn_prime);
  std::vector<uint32_t> row(learnt.offsets.data[learnt.npolys]);
  int st = 0;
  gb_f4c_zp32_image(&obj, &p, 1, row.data(), &st);
  rur_eng_zp32 e;
  rur_eng_zp32_init(&e, &learnt, -1, 1);
  std::vector<uint32_t> vals((size_t)rur_eng_zp32_nvecs(&e) * rur_eng_zp32_stride(&e));
  std::vector<int> lens(rur_eng_zp32_nvecs(&e));
  polys_zp32 b = learnt;
  b.coeffs.data = row.data();
  for (auto _ : state) {
    if (prepared) {
      if (rur_eng_zp32_apply(&e, p, row.data(), -1, vals.data(), lens.data()) != 1) state.SkipWithError("apply");
    } else {
      mark_heap(c.h);
      zp32_set_modulus(p);
      rurparam_zp32 res;
      rurparam_zp32_init(&res);
      if (rur_zp32_modp(&res, &b, -1) != 1) state.SkipWithError("modp");
      restore_heap(c.h);
      unmark_heap(c.h);
    }
  }
  rur_eng_zp32_clear(&e);
  gb_f4c_zp32_clear(&obj);
  set_verbose(1);
  c.end(state);
}

}  // namespace

BENCHMARK_CAPTURE(run, katsura6, "katsura6.kf")->Apply(args);
BENCHMARK_CAPTURE(run, katsura7, "katsura7.kf")->Apply(args);
BENCHMARK(one_prime)->ArgName("prepared")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
