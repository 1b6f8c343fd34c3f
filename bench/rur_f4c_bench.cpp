// The whole real solving of a system over Q from its kf file, as a user
// runs it: the F4 object, rur_qq_zp32_system_f4c (learning, separating-element
// search, the move of the element to the last variable with a second
// learning when needed, the multi-modular driver) with plan "sparse" at 28
// bits, then rur_real_solve_rur with boxes of 128 bits, on 1 and 8 threads.
// One iteration is one whole run.  bench/singular_solve.sh --anchor times the
// peers on the same systems: Singular's modStd under dp and fglm into lp over
// Q, then PARI/GP's polrootsreal of the eliminant at 128 bits.
//
// Counters (seconds unless said): learn and search (gb_f4c_zp32_system_times;
// learn is the first learning only), driver (the driver's total) with its
// parts images (the replays in the workers), engine (images and RURs modulo
// p in the workers), crt, ratrec, witness and check (rur_qq_last_times),
// boxes (rur_real_solve_rur); primes (used by the lift), drawn, D, deg_f,
// real (real solutions), workers_best.
#include <benchmark/benchmark.h>

#include <string>

#include "computation.h"
#include "groebner/gb_f4c.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_sort.h"
#include "rur/rur_drv.h"
#include "rur/rur_f4c.h"
#include "rur/rur_real.h"
#include "rur/rur_search.h"

namespace {

void run(benchmark::State &state, const char *file) {
  const int threads = (int)state.range(0);
  Computation c;
  set_verbose(0);
  const int plan = rur_sep_strategy_of_name("sparse");
  double learn = 0, search = 0, driver = 0, images = 0, engine = 0, crt = 0, ratrec = 0, witness = 0, check = 0,
         boxes = 0;
  rur_qq_times last = {};
  int nprimes = 0, real_count = 0;
  for (auto _ : state) {
    mark_heap(c.h);
    gb_f4c_zp32 obj;
    rur_qq q;
    rur_real real;
    rur_real_init(&real);
    int r = gb_f4c_zp32_init_file(&obj, (std::string(SARN_DATA_DIR) + "/" + file).c_str(), 0, nullptr);
    if (r == 1) r = rur_qq_zp32_system_f4c(&q, &obj, plan, 28, 200000, threads);
    double l = 0, s = 0;
    gb_f4c_zp32_system_times(&l, &s);
    rur_qq_last_times(&last);
    const double t0 = sarn_clock();
    if (r == 1) {
      dsc_options opts;
      dsc_options_default(&opts);
      opts.squarefree = 1;
      r = rur_real_solve_rur(&real, &q, 128, &opts, threads);
    }
    boxes += sarn_clock() - t0;
    if (r != 1) state.SkipWithError(sarn_last_error_msg());
    nprimes = q.nprimes;
    real_count = real.nsols;
    gb_f4c_zp32_clear(&obj);
    restore_heap(c.h);
    unmark_heap(c.h);
    learn += l;
    search += s;
    driver += last.t_total;
    images += last.t_images_workers;
    engine += last.t_engine;
    crt += last.t_crt;
    ratrec += last.t_ratrec;
    witness += last.t_witness;
    check += last.t_check;
  }
  const double n = (double)state.iterations();
  state.counters["learn"] = learn / n;
  state.counters["search"] = search / n;
  state.counters["driver"] = driver / n;
  state.counters["images"] = images / n;
  state.counters["engine"] = engine / n;
  state.counters["crt"] = crt / n;
  state.counters["ratrec"] = ratrec / n;
  state.counters["witness"] = witness / n;
  state.counters["check"] = check / n;
  state.counters["boxes"] = boxes / n;
  state.counters["primes"] = nprimes;
  state.counters["drawn"] = last.ndrawn;
  state.counters["D"] = last.dim;
  state.counters["deg_f"] = last.deg_f;
  state.counters["real"] = real_count;
  state.counters["workers_best"] = last.workers_best;
  c.end(state);
}

void args(benchmark::internal::Benchmark *b) {
  b->ArgNames({"threads"});
  for (int threads : {1, 8}) b->Args({threads});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}

}  // namespace

BENCHMARK_CAPTURE(run, katsura8, "katsura8.kf")->Apply(args);
BENCHMARK_CAPTURE(run, katsura9, "katsura9.kf")->Apply(args);
BENCHMARK_CAPTURE(run, katsura10, "katsura10.kf")->Apply(args);
BENCHMARK_CAPTURE(run, cyclic7, "cyclic7.kf")->Apply(args);
BENCHMARK_CAPTURE(run, eco10, "eco10.kf")->Apply(args);
BENCHMARK_CAPTURE(run, eco11, "eco11.kf")->Apply(args);
BENCHMARK_CAPTURE(run, noon6, "noon6.kf")->Apply(args);

BENCHMARK_MAIN();
