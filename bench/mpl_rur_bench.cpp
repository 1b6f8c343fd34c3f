// The cost of the Maple plug-in's main road over the host interface: a kf
// system of bench/data built term by term as a system handle (outside the
// timing), then vk_rur_sys (separating element searched by the first plan,
// primes below 2^28) and vk_real_solve_rur at 53 bits, every box read back
// through vk_real_coord and vk_get_z as Maple reads it, the handles freed;
// against vemo_rur_qq_f4c and vemo_real_solve on the same integers, the
// boxes read from the handle.  The plug-in is opened as Maple opens it
// (dlopen of torvel_mpl.so) on the project's stand-in of maplec; the direct
// calls reach the core library through the plug-in's handle, so both use
// the one copy of the library.  Arguments: threads, then 0 direct or 1 the
// wrapper; the overhead is the ratio of the two times.
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <mpfi.h>
#include <mpfr.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "api/vemo.h"
#include "mpl_plugin.h"
#include "types/polys.h"
#include "types/polys_text.h"

namespace {

// A kf system held as a host holds it, with its system handle in the
// plug-in.
struct System {
  int nvars = 0, npolys = 0, sys = 0;
  std::vector<int> nterms, exps;
  std::vector<__mpz_struct> c;
  std::vector<mpz_srcptr> p;
  std::string error;
};

// Integer handle z receives x through Maple's conversion.
void set_z(int z, mpz_srcptr x) {
  FN(vk_set_z);
  char *s = mpz_get_str(nullptr, 10, x);
  ALGEB args[2] = {maplec_integer(kv, std::to_string(z).c_str()), maplec_integer(kv, s)};
  ALGEB r = nullptr;
  maplec_call(kv, p_vk_set_z, 2, args, &r);
  free(s);
}

// Reads the file with the library's reader (its integers on the library's
// heap, copied out as text into ordinary GMP integers), then builds the
// system handle term by term.
void read_system(System *s, const char *file) {
  FN(vemo_gmp_alloc_push);
  FN(vemo_gmp_alloc_pop);
  FN(polys_bz_read_kf);
  FN(polys_bz_clear);
  FN(polys_names_clear);
  std::vector<std::string> text;
  p_vemo_gmp_alloc_push();
  polys_bz sys;
  polys_names names = {0, nullptr};
  int ch = -1;
  char msg[256] = "";
  if (!p_polys_bz_read_kf(&sys, &names, &ch, (std::string(SARN_DATA_DIR) + "/" + file).c_str(), msg, sizeof msg)) {
    s->error = msg;
  } else {
    s->nvars = sys.nvars;
    s->npolys = sys.npolys;
    const int T = sys.offsets.data[sys.npolys];
    for (int i = 0; i < sys.npolys; i++) s->nterms.push_back(sys.offsets.data[i + 1] - sys.offsets.data[i]);
    s->exps.assign(sys.exps.data, sys.exps.data + (size_t)T * (size_t)sys.nvars);
    for (int t = 0; t < T; t++) {
      std::string buf(mpz_sizeinbase(&sys.coeffs.data[t], 10) + 2, '\0');
      mpz_get_str(buf.data(), 10, &sys.coeffs.data[t]);  // into our buffer: no GMP allocation
      text.push_back(buf.c_str());
    }
  }
  p_polys_bz_clear(&sys);
  p_polys_names_clear(&names);
  p_vemo_gmp_alloc_pop();
  if (!s->error.empty()) return;
  s->c.resize(text.size());
  for (size_t t = 0; t < text.size(); t++) mpz_init_set_str(&s->c[t], text[t].c_str(), 10);
  for (auto &x : s->c) s->p.push_back(&x);
  FN(vk_new_sys);
  FN(vk_sys_newpoly);
  FN(vk_sys_push);
  FN(vk_sys_exp);
  FN(vk_new_z);
  FN(vk_free);
  s->sys = p_vk_new_sys(s->nvars);
  const int z = p_vk_new_z();
  size_t t = 0;
  for (int i = 0; i < s->npolys; i++) {
    p_vk_sys_newpoly(s->sys);
    for (int k = 0; k < s->nterms[(size_t)i]; k++, t++) {
      set_z(z, &s->c[t]);
      p_vk_sys_push(s->sys, z);
      for (int v = 0; v < s->nvars; v++) {
        const int e = s->exps[t * (size_t)s->nvars + (size_t)v];
        if (e) p_vk_sys_exp(s->sys, v, e);
      }
    }
  }
  p_vk_free(z);
}

enum { BITS = 53, PRIME_BITS = 28, MAX_PRIMES = 200000, PLAN = 0 };

void BM_main_road(benchmark::State &state, const char *file) {
  open_plugin();
  const int threads = (int)state.range(0);
  const bool wrapper = state.range(1) != 0;
  FN(vemo_set_verbose);
  FN(vemo_rur_qq_f4c);
  FN(vemo_rur_qq_free);
  FN(vemo_real_solve);
  FN(vemo_real_free);
  FN(vk_rur_sys);
  FN(vk_real_solve_rur);
  FN(vk_real_nsols);
  FN(vk_real_nvars);
  FN(vk_real_coord);
  FN(vk_new_z);
  FN(vk_free);
  p_vemo_set_verbose(0);
  System s;
  read_system(&s, file);
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  int nsols = -1;
  long sink = 0;
  for (auto _ : state) {
    if (wrapper) {
      const int h = p_vk_rur_sys(s.sys, 0, PLAN, PRIME_BITS, MAX_PRIMES, threads);
      const int r = h > 0 ? p_vk_real_solve_rur(h, 0, BITS, threads) : -1;
      if (r < 1) {
        state.SkipWithError("the main road failed");
        break;
      }
      nsols = p_vk_real_nsols(r);
      const int nv = p_vk_real_nvars(r), z = p_vk_new_z();
      for (int i = 0; i < nsols; i++)
        for (int j = 0; j < nv; j++)
          for (int hi = 0; hi < 2; hi++) sink += p_vk_real_coord(z, r, i, j, hi);
      p_vk_free(z);
      p_vk_free(r);
      p_vk_free(h);
    } else {
      int st = 0;
      vemo_rur_qq_t *h = p_vemo_rur_qq_f4c(s.nvars, s.npolys, s.nterms.data(), s.exps.data(), s.p.data(), 0, PLAN,
                                           PRIME_BITS, MAX_PRIMES, threads, &st);
      vemo_real_t *r = st == 1 ? p_vemo_real_solve(h, 0, BITS, threads, &st) : nullptr;
      if (st != 1 || !r) {
        p_vemo_real_free(r);
        p_vemo_rur_qq_free(h);
        state.SkipWithError("the main road failed");
        break;
      }
      nsols = r->nsols;
      for (size_t k = 0; k < (size_t)r->nsols * (size_t)r->nvars; k++)
        sink += mpfr_get_exp(&r->coords[k].left) + mpfr_get_exp(&r->coords[k].right);
      p_vemo_real_free(r);
      p_vemo_rur_qq_free(h);
    }
  }
  benchmark::DoNotOptimize(sink);
  p_vk_free(s.sys);
  for (auto &x : s.c) mpz_clear(&x);
  state.counters["real"] = nsols;
}

// Direct, then the wrapper, at 1 and 8 threads.
void args(benchmark::internal::Benchmark *b) {
  for (int64_t t : {1, 8}) b->Args({t, 0})->Args({t, 1});
}
BENCHMARK_CAPTURE(BM_main_road, katsura6, "katsura6.kf")->Apply(args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_main_road, katsura7, "katsura7.kf")->Apply(args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_main_road, cyclic5, "cyclic5.kf")->Apply(args)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
