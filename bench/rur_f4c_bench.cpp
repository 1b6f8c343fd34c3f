// The whole real solving of a system over Q from its kf file, as a user
// runs it: the F4 object, rur_qq_zp32_system_f4c (learning, separating-element
// search, the move of the element to the last variable with a second
// learning when needed, the multi-modular driver) with plan "sparse" at 28
// bits, then rur_real_solve_rur with boxes of 128 bits, on 1 and 8 threads.
// One iteration is one whole run.  bench/singular_solve.sh --anchor times the
// peers on the same systems: Singular's modStd under dp and fglm into lp over
// Q, then PARI/GP's polrootsreal of the eliminant at 128 bits.
//
// agreement: the systems of tests/rur/data/solve_agreement.txt too large for
// the unit test (katsura-5 to -7, cyclic-6, eco-7 to -9), solved the same way at 53
// bits on 8 threads and checked against the peers' figures there: deg f = D,
// as many real solutions as real roots of the peers' eliminant, boxes
// pairwise disjoint, and every input polynomial containing 0 on every box; a
// failed check ends the case with an error.
//
// Counters (seconds unless said): learn and search (gb_f4c_zp32_system_times;
// learn is the first learning only), driver (the driver's total) with its
// parts images (the replays in the workers), engine (images and RURs modulo
// p in the workers), crt, ratrec, witness and check (rur_qq_last_times),
// boxes (rur_real_solve_rur); primes (used by the lift), drawn, D, deg_f,
// real (real solutions), workers_best.
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <mpfi.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "computation.h"
#include "groebner/gb_f4c.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_sort.h"
#include "rur/rur_drv.h"
#include "rur/rur_f4c.h"
#include "rur/rur_real.h"
#include "rur/rur_search.h"
#include "types/pol.h"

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

// The peers' D and real count of a system, or false.
bool peer_figures(const std::string &name, int *D, int *real) {
  std::ifstream in(SARN_AGREEMENT_FILE);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string n;
    int d, s;
    if (line.empty() || line[0] == '#' || !(ss >> n >> *D >> d >> s >> *real)) continue;
    if (n == name) return true;
  }
  return false;
}

// What is wrong with the real solutions of the system, or an empty text.
std::string check_boxes(const rur_real *real, const polys_bz *sys) {
  const int n = real->nvars;
  for (int a = 0; a < real->nsols; a++)
    for (int b = a + 1; b < real->nsols; b++) {
      bool apart = false;
      for (int j = 0; j < n && !apart; j++) {
        const bfi *x = &real->coordinates.data[a * n + j], *y = &real->coordinates.data[b * n + j];
        apart = mpfr_cmp(&x->right, &y->left) < 0 || mpfr_cmp(&y->right, &x->left) < 0;
      }
      if (!apart) return "boxes " + std::to_string(a) + " and " + std::to_string(b) + " meet";
    }
  for (int i = 0; i < sys->npolys; i++) {
    const int t0 = sys->offsets.data[i], nt = sys->offsets.data[i + 1] - t0;
    std::vector<double> co(nt);
    for (int t = 0; t < nt; t++) co[t] = mpz_get_d(&sys->coeffs.data[t0 + t]);
    pol_bfi p;
    pol_bfi_set_init_d(&p, n, 0, nt, co.data(), sys->exps.data + (size_t)t0 * n, 128);
    for (int s = 0; s < real->nsols; s++) {
      vec_bfi box;
      vec_bfi_init3(&box, n, 128);
      for (int j = 0; j < n; j++) mpfi_set(&box.data[j], &real->coordinates.data[s * n + j]);
      bfi v;
      mpfi_init2(&v, 128);
      pol_bfi_eval(&p, &box, &v);
      const bool zero = mpfi_has_zero(&v);
      mpfi_clear(&v);
      vec_bfi_clear(&box);
      if (!zero) return "polynomial " + std::to_string(i) + " misses 0 at solution " + std::to_string(s);
    }
    pol_bfi_clear(&p);
  }
  return "";
}

void agreement(benchmark::State &state, const char *name) {
  Computation c;
  set_verbose(0);
  int D = 0, peer_real = 0, deg = 0, nsols = 0;
  if (!peer_figures(name, &D, &peer_real)) {
    state.SkipWithError("no figures of the peers");
    return c.end(state);
  }
  for (auto _ : state) {
    mark_heap(c.h);
    gb_f4c_zp32 obj;
    rur_qq q;
    rur_real real;
    rur_real_init(&real);
    std::string wrong;
    int r = gb_f4c_zp32_init_file(&obj, (std::string(SARN_DATA_DIR) + "/" + name + ".kf").c_str(), 0, nullptr);
    if (r == 1) r = rur_qq_zp32_system_f4c(&q, &obj, rur_sep_strategy_of_name("sparse"), 28, 200000, 8);
    if (r == 1) {
      deg = q.polys.data[0].dim - 1;
      dsc_options opts;
      dsc_options_default(&opts);
      opts.squarefree = 1;
      r = rur_real_solve_rur(&real, &q, 53, &opts, 8);
    }
    if (r != 1)
      wrong = sarn_last_error_msg();
    else if (deg != D)
      wrong = "deg f " + std::to_string(deg) + ", D " + std::to_string(D);
    else if (real.nsols != peer_real)
      wrong = std::to_string(real.nsols) + " real solutions, the peers count " + std::to_string(peer_real);
    else
      wrong = check_boxes(&real, &obj.system);
    if (!wrong.empty()) state.SkipWithError(wrong.c_str());
    nsols = real.nsols;
    gb_f4c_zp32_clear(&obj);
    restore_heap(c.h);
    unmark_heap(c.h);
  }
  state.counters["D"] = D;
  state.counters["deg_f"] = deg;
  state.counters["real"] = nsols;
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

BENCHMARK_CAPTURE(agreement, katsura5, "katsura5")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(agreement, katsura6, "katsura6")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(agreement, katsura7, "katsura7")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(agreement, cyclic6, "cyclic6")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(agreement, eco7, "eco7")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(agreement, eco8, "eco8")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(agreement, eco9, "eco9")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
